/*
 * Collects the audio lost during a measurement signal into gaps and words them for a report.
 * Successive calls to poll, in signal order, build the list; the totals are summed from it anew on
 * each call, and both text methods return early on an empty list before places formats the
 * positions.
 */
#include "Measurement/Analysis/PlaybackDropouts.hpp"

#include <algorithm>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

void PlaybackDropouts::poll(double atSeconds, std::int64_t samples, std::int64_t refused) {
    // Negative counts become zero, so they neither open a gap nor lower a total.
    samples = std::max<std::int64_t>(samples, 0);
    refused = std::max<std::int64_t>(refused, 0);
    const bool lost = samples > 0 || refused > 0;
    // A merged gap keeps the position of its first poll; the empty check guards back() should the
    // public list be cleared while losing is still set.
    if (lost && losing && !gaps.empty()) {
        gaps.back().samples += samples;
        gaps.back().refusedBlocks += refused;
    } else if (lost) {
        gaps.push_back(Gap{atSeconds, samples, refused});
    }
    losing = lost;
}

std::int64_t PlaybackDropouts::missingSamples() const {
    std::int64_t n = 0;
    for (const Gap& g : gaps) n += g.samples;
    return n;
}

std::int64_t PlaybackDropouts::refusedBlocks() const {
    std::int64_t n = 0;
    for (const Gap& g : gaps) n += g.refusedBlocks;
    return n;
}

double PlaybackDropouts::missingMilliseconds() const {
    // Written as a negated comparison so that a NaN rate also gives 0.
    if (channels < 1 || !(sampleRate > 0.0)) return 0.0;
    // With 2 channels at 48000 Hz, 7518 samples are 3759 per channel, or 78.3 ms.
    return static_cast<double>(missingSamples()) / channels / sampleRate * 1000.0;
}

std::string PlaybackDropouts::text(std::size_t listed) const {
    if (gaps.empty()) return {};
    const std::int64_t samples = missingSamples();
    const std::int64_t refused = refusedBlocks();
    std::string what;
    if (samples > 0)
        what = numtext::integer(samples) + (samples == 1 ? " sample (" : " samples (") +
               numtext::fixed(missingMilliseconds(), 1) + " ms)";
    if (refused > 0) {
        if (!what.empty()) what += " and ";
        what += numtext::integer(refused) + (refused == 1 ? " refused block" : " refused blocks");
    }
    const bool one = gaps.size() == 1;
    // One sample plus one refused block add up to 2 and take "were".
    std::string out = what + (samples + refused == 1 ? " was" : " were") + " missing in " +
                      (one ? std::string("one place") : numtext::integer(static_cast<long long>(gaps.size())) + " places") +
                      " of the signal, at ";
    return out + places(listed) + ".";
}

std::string PlaybackDropouts::placesText(std::size_t listed) const {
    if (gaps.empty()) return {};
    return (gaps.size() == 1 ? "; a gap at " : "; gaps at ") + places(listed) + " of the signal";
}

std::string PlaybackDropouts::places(std::size_t listed) const {
    std::string out;
    // At least one place is named even when `listed` is 0; 12 gaps with `listed` 8 end in "and 4
    // more".
    const std::size_t shown = std::min(gaps.size(), std::max<std::size_t>(listed, 1));
    for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + numtext::fixed(gaps[i].atSeconds, 2);
    out += " s";
    if (shown < gaps.size()) out += " and " + numtext::integer(static_cast<long long>(gaps.size() - shown)) + " more";
    return out;
}

}  // namespace veltro
