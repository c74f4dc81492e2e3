// The master meters fed through the router at high capture rates, in virtual
// time: they must see every captured sample, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Meters/LoudnessMeter.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "support/RouterTestRig.hpp"

using namespace veltro;
using veltro::testing::RouterRig;

// Runs once per rate with a fresh rig whose default output offers only that rate, and taps the
// capture callback so a second meter can be fed the very samples the router received. Both meters
// then have to agree, so a chunk lost or reordered on the way to the router's meter shows up as a
// different reading.
TEST(RouterMeters, LoudnessThroughTheRouterMatchesTheProgrammeAtHighRates) {
    for (const double rate : {96000.0, 192000.0}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        RouterRig rig;
        SimulatedDeviceSpec system;
        system.uid = "sim:fast-output";
        system.nominalRate = rate;
        system.availableRates = {{rate, rate}};
        rig.hardware.setDefaultOutputDevice(rig.hardware.addDevice(system));
        // A fast repeating sweep: its loudness over any window depends on where the window falls.
        SimulatedSignalSpec sweep;
        sweep.kind = SimulatedSignalSpec::Kind::Sweep;
        sweep.amplitude = 0.5;
        sweep.frequency = 20.0;
        sweep.endFrequency = 20000.0;
        sweep.durationSeconds = 0.7;
        rig.hardware.setCaptureSignal(SimulatedSignal::make(sweep));
        const auto device = rig.addDevice("out");

        AudioRouter router(rig.hardware);
        router.start({RouterRig::bus("A", device)});
        ASSERT_EQ(router.capture().captureSampleRate(), rate);
        const auto channels = router.capture().captureChannelCount();

        // Everything the capture delivers, as it enters the route step.
        std::vector<float> programme;
        // Room for 4 s against the 3 s run keeps the vector from reallocating inside the callback;
        // for stereo at 96 kHz that is 768,000 samples.
        programme.reserve(static_cast<std::size_t>(rate * 4.0) * channels);
        auto route = router.capture().onAudioCaptured;
        // Installed after start, when the router's own handler is there to be saved. The copy
        // comes before the forward because the handler gets a writable buffer.
        router.capture().onAudioCaptured = [&](float* buffer, std::uint32_t frames, std::uint32_t ch,
                                               const AudioTimeStamp& ts, const CaptureChunkTiming& timing) {
            programme.insert(programme.end(), buffer, buffer + static_cast<std::size_t>(frames) * ch);
            route(buffer, frames, ch, ts, timing);
        };
        rig.run(router, 3.0);

        LoudnessMeter direct(rate);
        direct.processInterleaved(programme.data(), static_cast<std::int64_t>(programme.size() / channels),
                                  channels);
        const auto expected = direct.readings();
        const auto measured = router.loudnessMeter().readings();
        EXPECT_NEAR(measured.momentary, expected.momentary, 0.05f);
        EXPECT_NEAR(measured.shortTerm, expected.shortTerm, 0.05f);
        EXPECT_NEAR(measured.integrated, expected.integrated, 0.05f);
        EXPECT_EQ(router.analysisDroppedChunks(), 0);
        EXPECT_GE(router.analysisRingCapacity(), static_cast<std::int64_t>(2 * 0.05 * rate) * channels);
        // The hook holds references to programme and route, which are destroyed before the router,
        // so capture has to stop within this scope.
        router.stop();
    }
}
