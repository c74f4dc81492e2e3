/*
 * Turns a bus's stored settings into the texts and rows of its detail view. These are free
 * functions that keep nothing between calls except number formats, which are static and built on
 * first use. Absent input gives a fallback title, an empty list or no value.
 */
#include "Views/MixerPages/Core/BusDetailRules.hpp"

#include "Models/EQBandUI.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro::mixerpages {

// The first match wins. The pointer leads into `devices`, so it holds only while that vector lives
// unchanged; null means the bus's device is not in the list.
const AudioOutputDevice* listedDevice(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices) {
    for (const auto& device : devices)
        if (device.uid == bus.deviceUID) return &device;
    return nullptr;
}

std::string detailWindowTitle(const std::string* busName) {
    // A missing bus and a bus without a name get the same title.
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

// A fourth-order low-pass at 80 Hz; the remaining fields keep their defaults.
CrossoverConfig switchedOnCrossover() {
    CrossoverConfig crossover;
    crossover.type = CrossoverConfig::FilterType::lowPass;
    crossover.frequency = 80.0f;
    crossover.order = 4;
    return crossover;
}

std::string frequencyReadout(float hz) { return support::wholeNumber(hz) + " Hz"; }

std::vector<BandSummary> bandSummaries(const std::optional<PEQText>& peqJSON) {
    static const NumberFormat qFormat("Q %.2f");
    static const NumberFormat gainFormat("%+.1f dB");
    // Without stored text an empty JSON array is parsed, so no bands come out.
    const auto bands = EQBandUI::fromJSON(peqJSON ? std::string_view(peqJSON->text()) : std::string_view("[]"));
    const auto& labels = EQBandUI::typeLabels();
    std::vector<BandSummary> out;
    out.reserve(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const EQBandUI& band = bands[i];
        const auto label = labels.find(band.type);
        // Rows are numbered from 1 in stored order. A type without a label shows its raw name, and
        // a gain of exactly 0 counts as a boost in the last field, matching its "+" sign.
        out.push_back(BandSummary{
            numtext::integer(static_cast<long long>(i + 1)),
            label != labels.end() ? label->second : band.type,
            frequencyReadout(band.frequency),
            qFormat(band.q),
            gainFormat(band.gainDb),
            band.gainDb >= 0.0f,
        });
    }
    return out;
}

std::string delayReadout(double ms) {
    static const NumberFormat format("%.2f ms");
    return format(ms);
}

std::optional<std::string> delayDistance(double ms, const Settings& settings) {
    // Written as a negated test so that NaN gives no distance, just as zero and negative delays
    // do.
    if (!(ms > 0.0)) return std::nullopt;
    return UserPreferences::formatDelayDistance(ms, settings);
}

std::string thresholdReadout(float db) {
    static const NumberFormat format("%.1f dB");
    return format(db);
}

std::string capReadout(float db) { return support::wholeNumber(db) + " dB"; }

}  // namespace veltro::mixerpages
