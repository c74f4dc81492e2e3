/*
 * Builds the text in one pass: router-wide values first, then one segment per bus, each opened by
 * " | ". Values are read from the router and its buses while the string grows, not from a common
 * snapshot.
 */
#include "Audio/Router/RouterStatusLine.hpp"

#include <cmath>

#include "Audio/Router/AudioRouter.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

std::string db(float linear) {
    // The negated test also catches NaN, and it keeps zero and negative levels out of log10. The
    // floor of 1e-6 is -120 dB; a level of 0.5 gives about -6.0.
    if (!(linear > 1e-6f)) return "-inf";
    return numtext::fixed(20.0 * std::log10(static_cast<double>(linear)), 1);
}

}  // namespace

std::string routerStatusLine(AudioRouter& router, double elapsedSeconds) {
    std::string s = numtext::fixed(elapsedSeconds, 0) + "s buses=" +
                    numtext::integer(static_cast<long long>(router.outputBuses().size())) + " target=" +
                    numtext::fixed(router.latencyTargetMs(), 1) + "ms" +
                    (router.acquisitionComplete() ? "" : " (acquiring)");
    if (const auto drops = router.analysisDroppedChunks(); drops > 0) {
        s += " meterDroppedChunks=" + numtext::integer(static_cast<long long>(drops));
    }
    for (const auto& bus : router.outputBuses()) {
        const auto io = bus->ioDiagnostics();
        // The factor of 1000 turns the lock's seconds into the printed milliseconds.
        const double measured = bus->latencyLock().measured().value() * 1000.0;
        s += " | " + bus->config().name + ": latency=" + numtext::fixed(measured, 2) +
             "ms underruns=" + numtext::integer(io.underrunSamples) + " peak=" + db(bus->dsp().peakLevel(0)) + "/" +
             db(bus->dsp().peakLevel(1)) + "dBFS glitches: " + router.glitchCounters(*bus).text();
    }
    return s;
}

}  // namespace veltro
