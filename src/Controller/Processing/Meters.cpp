// The tick's meters and the console's read-outs.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Network/Documents/TimingRecords.hpp"
#include "Profiles/Profile.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

namespace {

constexpr float kPeakFloor = 0.0001f;
constexpr float kSilenceDb = -120.0f;

}  // namespace

void Meters::readMeters() {
    // No outputs: no bus renders or plays, as the last read already said.
    if (ctx_.router->outputBuses().empty() && renderingBuses.empty() && peakLevels.empty() && !ctx_.isProcessing.get())
        return;
    const auto nowNanos = [this] { return static_cast<std::uint64_t>(ctx_.env.clock->monotonicNanos()); };
    std::set<Uuid> rendering;
    for (const auto& bus : ctx_.router->outputBuses())
        if (bus->isRunning() && bus->heartbeat().isRendering(nowNanos())) rendering.insert(bus->config().id);
    renderingBuses = std::move(rendering);

    std::map<Uuid, std::pair<float, float>> peaks;
    for (const auto& bus : ctx_.router->outputBuses()) {
        // What the device plays: after the limiter and the cap, which may hold it far below the
        // engine's own output.
        float left = bus->playedPeak(0);
        float right = bus->playedPeak(bus->channels() == 1 ? 0 : 1);
        if (!bus->isRunning() || !bus->heartbeat().isRendering(nowNanos())) left = right = 0.0f;
        peaks.insert_or_assign(bus->config().id, std::make_pair(left, right));
    }
    peakLevels = std::move(peaks);

    if (ctx_.isProcessing.get()) {
        spectrumBands = ctx_.router->spectrumAnalyzer().bands();
        const LoudnessMeter::Readings readings = ctx_.router->loudnessMeter().readings();
        loudnessMomentary = readings.momentary;
        loudnessShortTerm = readings.shortTerm;
        loudnessIntegrated = readings.integrated;
        loudnessRange = readings.loudnessRange;
        float loudest = 0.0f;
        for (const auto& [id, peak] : peakLevels) loudest = std::max({loudest, peak.first, peak.second});
        loudnessTruePeak = loudest > kPeakFloor ? 20.0f * std::log10(loudest) : kSilenceDb;
    }
}

void Meters::refreshConsoleReadouts(SnapshotInputs which) {
    if (ctx_.apiServer) ctx_.apiServer->refreshReadSnapshots(which);
    // Levels that stayed keep their readings and take the new time stamp alone.
    if (ctx_.router->spectrumLevelsEqual(consoleSpectrum))
        consoleSpectrum.ts = ctx_.router->spectrumTimestamp();
    else
        consoleSpectrum = ctx_.router->spectrumReadings();
    measurementUnread_ = true;
    readConsoleTimingEveryTenth();
}

void Meters::restampConsoleReadouts() {
    const double ts = ctx_.router->spectrumTimestamp();
    if (ctx_.apiServer) ctx_.apiServer->restampSpectrum(ts);
    consoleSpectrum.ts = ts;
    readConsoleTimingEveryTenth();
}

// A restamp publishes no measurement: the text is read again only after a refresh.
void Meters::readConsoleTimingEveryTenth() {
    ++consoleTimingTick_;
    if (consoleTimingTick_ % 10 != 1 || !ctx_.apiServer || !measurementUnread_) return;
    measurementUnread_ = false;
    readConsoleTiming(ctx_.apiServer->readMeasurement());
}

// The text read last is decoded once: the same text again applies the same outcome.
void Meters::readConsoleTiming(const std::string& measurement) {
    if (!timingRead_ || timingRead_->text != measurement) {
        TimingRecords records = TimingRecords::read(measurement);
        timingRead_ = TimingRead{measurement, std::move(records.timing), records.sampleRate};
    }
    if (timingRead_->timing) consoleTiming = *timingRead_->timing;
    if (timingRead_->sampleRate) consoleSampleRate.set(*timingRead_->sampleRate);
}

void Meters::updateSimulatedMeters(const std::vector<OutputBusConfig>& buses) {
    const double t = ctx_.env.clock->wallSeconds() - kReferenceDateUnixSeconds;
    std::map<Uuid, std::pair<float, float>> levels;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        const auto left = static_cast<float>(0.2 + 0.15 * std::sin(3.0 * t + static_cast<double>(i)));
        const float right = 0.8f * left;
        levels[buses[i].id] = {left, right};
    }
    peakLevels = std::move(levels);
}

Meters::Meters(ControllerContext& context) : ctx_(context), routerView_(*context.router) {}

SpectrumReadings Meters::spectrumSnapshot() const { return ctx_.router->spectrumReadings(); }

}  // namespace veltro
