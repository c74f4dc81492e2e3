/*
 * Derives the sheet's texts and lists from plain model values, without widgets or state kept
 * between calls. Number formatting is left to shared helpers; the code here picks the helper and
 * precision, and reports an absent device or distance as null or an empty optional.
 */
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"

#include <string>
#include <string_view>

#include "Models/EQBand.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::mixerpages {

// The result points into `devices`, so it is good only while that vector lives unchanged.
const AudioOutputDevice* listedDevice(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices) {
    for (const auto& device : devices)
        if (device.uid == bus.deviceUID) return &device;
    return nullptr;
}

std::string detailWindowTitle(const std::string* busName) {
    // An empty name is treated like a missing bus, so the title never starts with a bare dash;
    // "Sub" gives "Sub — Bus Detail".
    if (busName == nullptr || busName->empty()) return kDetailFallbackTitle;
    return *busName + " \u2014 " + kDetailFallbackTitle;
}

std::string detailDeviceLine(std::string_view label, std::uint32_t channels, double sampleRate) {
    std::string line(label);
    line += " \u2014 ";
    line += numtext::integer(static_cast<long long>(channels));
    line += "ch @ ";
    line += support::wholeNumber(sampleRate);
    line += "Hz";
    return line;
}

CrossoverConfig switchedOnCrossover() {
    CrossoverConfig crossover;
    crossover.type = CrossoverConfig::FilterType::lowPass;
    crossover.frequency = 80.0f;
    crossover.order = 4;
    return crossover;
}

std::string frequencyReadout(float hz) { return support::frequencyText(static_cast<double>(hz)); }

std::vector<BandSummary> bandSummaries(const std::optional<PEQBandText>& userBands) {
    const EQBands none;
    const EQBands& bands = userBands ? userBands->shownBands() : none;
    std::vector<BandSummary> out;
    out.reserve(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const EQBand& band = bands[i];
        // A type no picker offers (text read leniently from a file) has no label: a dash.
        const std::string_view label = eqBandTypeLabel(band.type);
        // The initialisers follow BandSummary's field order; the first five are all strings, so
        // swapping two would still compile. Band 0 shows position 1, and a gain of exactly 0
        // counts as at or above zero.
        out.push_back(BandSummary{
            numtext::integer(static_cast<long long>(i + 1)),
            label.empty() ? std::string("\u2014") : std::string(label),
            frequencyReadout(band.frequency),
            support::qualityText(static_cast<double>(band.q)),
            support::gainText(static_cast<double>(band.gain)),
            band.gain >= 0.0f,
        });
    }
    return out;
}

std::string delayReadout(double ms) { return support::delayText(ms); }

std::optional<std::string> delayDistance(double ms, const Settings& settings) {
    // Written as a negated comparison so that NaN also yields no distance; `ms <= 0.0` would let
    // it through.
    if (!(ms > 0.0)) return std::nullopt;
    return UserPreferences::formatDelayDistance(ms, settings);
}

std::string thresholdReadout(float db) { return support::levelText(static_cast<double>(db)); }

// No decimals here, since the cap slider moves in whole dB while the threshold slider moves in
// tenths.
std::string capReadout(float db) { return support::levelText(static_cast<double>(db), 0); }

std::vector<SlopeSegment> slopeSegments() {
    std::vector<SlopeSegment> segments;
    // Segments keep the order of kOrders, so a segment's index is also its order's index there.
    for (const std::int64_t order : CrossoverConfig::kOrders)
        segments.push_back({std::to_string(CrossoverConfig::slopeDbPerOctave(order)) + " dB", order});
    return segments;
}

}  // namespace veltro::mixerpages
