#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltro {

// The audio a bus did not play while a measurement signal played: the samples its
// output had no audio for and the blocks it refused, gathered poll by poll with the
// signal's position at each poll. Empty when the signal played whole.
struct PlaybackDropouts {
    // What went missing between two polls; `atSeconds` is where the signal stood at the
    // earlier one (the gap lies within one poll after it).
    struct Gap {
        double atSeconds = 0.0;
        std::int64_t samples = 0;        // samples of each channel the output did not play
        std::int64_t refusedBlocks = 0;  // whole blocks refused as larger than the work block
        bool operator==(const Gap&) const = default;
    };
    std::vector<Gap> gaps;
    int channels = 1;             // the samples counted are spread over, to tell the missing time
    double sampleRate = 48000.0;  // of the bus's device
    bool losing = false;          // the last poll lost audio

    bool empty() const { return gaps.empty(); }
    // One poll's loss: a new gap, or more of the last one when the poll before lost audio
    // too (one gap spans the polls it lasts); a poll that lost nothing closes the gap.
    void poll(double atSeconds, std::int64_t samples, std::int64_t refusedBlocks);
    std::int64_t missingSamples() const;
    std::int64_t refusedBlocks() const;
    // The missing samples as time at the bus's rate, in milliseconds.
    double missingMilliseconds() const;
    // "7518 samples (78.3 ms) were missing in 12 places of the signal, at 1.02, 2.40, ... s."
    // with at most `listed` places named; empty when nothing was missing.
    std::string text(std::size_t listed = 8) const;
    // "; gaps at 1.02, 2.40 s of the signal" (at most `listed` named); empty when nothing was missing.
    std::string placesText(std::size_t listed = 8) const;

private:
    std::string places(std::size_t listed) const;  // "1.02, 2.40 s and 3 more"
};

}  // namespace veltro
