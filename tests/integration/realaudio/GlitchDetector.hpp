#pragma once
// Counts what a listener hears as a glitch in the recording of a pure sine of
// known frequency: within the span where the signal is present (20 ms trimmed
// at both ends), zero-crossing intervals off the expected period, dropouts,
// sample steps the sine cannot make and spikes of the sine's own recurrence
// x[n-1] + x[n+1] - 2cos(w)x[n], which is 0 for a clean sine.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PipeWireProbe.hpp"

namespace veltro::testing {

struct GlitchCounts {
    std::size_t begin = 0;  // analysed span, in frames of the recording
    std::size_t end = 0;
    double peak = 0;
    double frequency = 0;     // from the mean zero-crossing interval
    std::int64_t badPeriods = 0;
    std::int64_t dropouts = 0;
    std::int64_t clicks = 0;
    std::int64_t spikes = 0;
    std::int64_t firstGlitchFrame = -1;  // where the first one lies
    std::int64_t events = 0;  // glitches heard apart: findings more than 20 ms from the previous one start a new one

    bool present() const { return end > begin; }
    std::int64_t total() const { return badPeriods + dropouts + clicks + spikes; }
    bool glitchy() const { return !present() || total() > 0; }
    std::string text() const {
        if (!present()) return "no signal";
        return std::to_string(events) + " glitches (bad periods " + std::to_string(badPeriods) + ", dropouts " + std::to_string(dropouts) + ", clicks " +
               std::to_string(clicks) + ", spikes " + std::to_string(spikes) + "), peak " +
               std::to_string(20.0 * std::log10(peak)) + " dBFS, " + std::to_string(frequency) + " Hz" +
               (firstGlitchFrame >= 0 ? ", first at frame " + std::to_string(firstGlitchFrame) : "");
    }
};

// `recording` holds `channels` interleaved channels; `channel` is analysed.
inline GlitchCounts countGlitches(const std::vector<float>& recording, std::uint32_t channels, std::uint32_t channel,
                                  double frequency, double rate) {
    GlitchCounts g;
    const std::size_t frames = recording.size() / channels;
    auto x = [&](std::size_t i) { return static_cast<double>(recording[i * channels + channel]); };
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(x(i)));
    if (peak <= 1e-4) return g;
    const double threshold = 0.25 * peak;
    std::size_t first = frames, last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::fabs(x(i)) >= threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    const auto trim = static_cast<std::size_t>(std::lround(0.02 * rate));
    if (first >= frames || last < first + 2 * trim + 4) return g;
    g.begin = first + trim;
    g.end = last - trim;
    g.peak = 0;
    for (std::size_t i = g.begin; i < g.end; ++i) g.peak = std::max(g.peak, std::fabs(x(i)));
    std::vector<std::size_t> findings;
    auto note = [&](std::size_t at) {
        if (g.firstGlitchFrame < 0) g.firstGlitchFrame = static_cast<std::int64_t>(at);
        findings.push_back(at);
    };

    const double w = 2.0 * M_PI * frequency / rate;
    const double period = rate / frequency;
    // Rising zero crossings, interpolated.
    double previousCrossing = -1;
    double crossingSpan = 0;
    std::int64_t intervals = 0;
    for (std::size_t i = g.begin + 1; i < g.end; ++i) {
        const double a = x(i - 1), b = x(i);
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (previousCrossing >= 0) {
                const double interval = at - previousCrossing;
                crossingSpan += interval;
                ++intervals;
                if (std::fabs(interval - period) > 0.5) {
                    ++g.badPeriods;
                    note(i);
                }
            }
            previousCrossing = at;
        }
    }
    g.frequency = intervals > 0 ? rate * static_cast<double>(intervals) / crossingSpan : 0;

    const auto dropoutFrames = static_cast<std::size_t>(std::ceil(0.002 * rate));
    std::size_t quiet = 0;
    for (std::size_t i = g.begin; i < g.end; ++i) {
        if (std::fabs(x(i)) < 0.05 * g.peak) {
            if (++quiet == dropoutFrames) {
                ++g.dropouts;
                note(i);
            }
        } else {
            quiet = 0;
        }
    }

    const double largestStep = 1.5 * 2.0 * g.peak * std::sin(w / 2.0);
    const double twoCos = 2.0 * std::cos(w);
    for (std::size_t i = g.begin + 1; i < g.end; ++i) {
        if (std::fabs(x(i) - x(i - 1)) > largestStep) {
            ++g.clicks;
            note(i);
        }
        if (i + 1 < g.end && std::fabs(x(i - 1) + x(i + 1) - twoCos * x(i)) > 0.05 * g.peak) {
            ++g.spikes;
            note(i);
        }
    }
    std::sort(findings.begin(), findings.end());
    const auto apart = static_cast<std::size_t>(0.02 * rate);
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (i == 0 || findings[i] - findings[i - 1] > apart) ++g.events;
    return g;
}

// A sine of `frequency` Hz and `amplitude`, the same on both channels.
inline std::vector<float> stereoSine(double frequency, double amplitude, double seconds, double rate) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

// One take: `seconds` of a sine played at the same moment into the default
// sink (through the programme, which plays on `programSink`) and straight into
// `controlSink`, both monitors recorded. `pump` does the main thread's work
// for a moment; every wait is bounded.
struct SineTake {
    bool recorded = false;  // false: the probe's streams did not start or fill in time
    GlitchCounts program;
    GlitchCounts control;
    // Cycles the graph ran without one of the probe's own players or
    // recorders: the measurement itself lost audio.
    std::uint64_t probeLostCycles = 0;
    // Which of the probe's streams lost them.
    std::string probeLosses;
    // The latest any of the probe's streams woke up after its cycle began, in seconds.
    double probeLatestWakeUp = 0.0;
};

// The probe's streams ask for a quantum of `latencyFrames`; `playing` runs
// when the players start and again once both recordings are full.
inline SineTake playSineTake(const std::string& programSink, const std::string& controlSink, double frequency,
                             double amplitude, double seconds, std::uint32_t latencyFrames,
                             const std::function<void()>& pump, const std::function<void(bool done)>& playing = {}) {
    constexpr double rate = PipeWireProbe::kRate;
    auto waitUntil = [&](const std::function<bool()>& done, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
        }
        return true;
    };
    const auto sine = stereoSine(frequency, amplitude, seconds, rate);
    PipeWireProbe probe(latencyFrames);
    auto& heardProgram = probe.record(programSink, seconds + 1.5);
    auto& heardControl = probe.record(controlSink, seconds + 1.5);
    auto& playProgram = probe.player("", sine);
    auto& playControl = probe.player(controlSink, sine);
    SineTake take;
    if (!waitUntil([&] { return playProgram.streaming() && playControl.streaming() && heardProgram.frames() > 4800 &&
                                heardControl.frames() > 4800; },
                   std::chrono::seconds(10)))
        return take;
    PipeWireProbe::start(playProgram);
    PipeWireProbe::start(playControl);
    if (playing) playing(false);
    const auto frames = static_cast<std::uint64_t>((seconds + 1.5) * rate) - 1;
    const auto timeout = std::chrono::seconds(static_cast<long>(seconds * 2 + 20));
    if (!waitUntil([&] { return heardProgram.frames() >= frames && heardControl.frames() >= frames; }, timeout))
        return take;
    if (playing) playing(true);
    take.recorded = true;
    take.probeLostCycles =
        heardProgram.lostCycles() + heardControl.lostCycles() + playProgram.lostCycles() + playControl.lostCycles();
    const auto losses = [](const char* name, const PipeWireProbe::Stream& s) {
        return s.lostCycles() == 0 ? std::string()
                                   : std::string(" ") + name + " " + std::to_string(s.lostCycles()) + " (" +
                                         std::to_string(s.emptyCycles()) + " without audio)";
    };
    take.probeLatestWakeUp = std::max({heardProgram.latestWakeUp(), heardControl.latestWakeUp(),
                                        playProgram.latestWakeUp(), playControl.latestWakeUp()});
    take.probeLosses = losses("program player", playProgram) + losses("program recorder", heardProgram) +
                       losses("control player", playControl) + losses("control recorder", heardControl);
    take.program = countGlitches(heardProgram.samples(), 2, 0, frequency, rate);
    take.control = countGlitches(heardControl.samples(), 2, 0, frequency, rate);
    return take;
}

}  // namespace veltro::testing
