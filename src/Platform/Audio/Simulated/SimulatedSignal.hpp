#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltro {

// What the simulated machine plays: a signal addressed by absolute frame index, so
// that any block can be rendered on its own (random access, no running state).
// render() is real-time safe: it allocates nothing and takes no lock.
struct SimulatedSignalSpec {
    enum class Kind { Silence, Sine, Noise, Sweep, Wav };

    Kind kind = Kind::Silence;
    double amplitude = 0.5;                 // peak, linear; WAV: gain (1 = as recorded)
    double frequency = 1000.0;              // sine; sweep start
    std::optional<double> rightFrequency;   // sine: another frequency for channel 1 and up
    double endFrequency = 20000.0;          // sweep end (logarithmic)
    double durationSeconds = 1.0;           // sweep length; the sweep repeats
    std::uint64_t seed = 1;                 // noise; each channel has its own sequence
    std::string path;                       // WAV (any file libsndfile reads)
    bool loop = true;                       // WAV: repeat, else silence after the end
};

class SimulatedSignal {
public:
    // Builds a signal; for Kind::Wav the file is read whole here. Absent with a
    // reason in `error` when the file cannot be read.
    static std::shared_ptr<const SimulatedSignal> make(const SimulatedSignalSpec& spec, std::string* error = nullptr);

    // Frames [firstFrame, firstFrame + frames) at `rate`, interleaved with `channels` channels.
    void render(std::int64_t firstFrame, float* out, std::uint32_t frames, std::uint32_t channels,
                double rate) const;
    // One sample (channel c) at frame n.
    float sample(std::int64_t frame, std::uint32_t channel, double rate) const;

    const SimulatedSignalSpec& spec() const { return spec_; }
    // WAV only: the file's rate and channel count.
    double fileRate() const { return fileRate_; }
    std::uint32_t fileChannels() const { return fileChannels_; }

private:
    explicit SimulatedSignal(SimulatedSignalSpec spec) : spec_(std::move(spec)) {}

    SimulatedSignalSpec spec_;
    std::vector<float> wav_;  // interleaved
    std::int64_t wavFrames_ = 0;
    std::uint32_t fileChannels_ = 0;
    double fileRate_ = 0;
};

}  // namespace veltro
