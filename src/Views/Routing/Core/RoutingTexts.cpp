/*
 * Turns buses, devices and correction filters into the lines and small choices the Routing tab
 * shows. The functions work from their arguments and keep no state but a constant number format.
 * The longer texts build on shorter ones: offeredDevices takes each row's detail from deviceLine,
 * and correctionFilterState extends correctionFilterLine.
 */
#include "Views/Routing/Core/RoutingTexts.hpp"

#include <set>

#include "DSP/DspEngineWrapper.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::routing {

std::optional<EditorTarget> editorTarget(const std::vector<OutputBusConfig>& buses, const std::optional<Uuid>& selected) {
    if (!selected) return std::nullopt;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (buses[i].id == *selected) return EditorTarget{*selected, i};
    }
    return std::nullopt;
}

std::vector<OfferedDevice> offeredDevices(const std::vector<OutputBusConfig>& buses,
                                          const std::vector<AudioOutputDevice>& devices) {
    // Collapses a UID shared by several buses, and turns the check of each device into a lookup
    // instead of a walk over the buses.
    std::set<std::string, std::less<>> used;
    for (const OutputBusConfig& bus : buses) used.insert(bus.deviceUID);
    std::vector<OfferedDevice> offered;
    for (const AudioOutputDevice& device : devices) {
        if (used.count(device.uid) != 0) continue;
        offered.push_back(OfferedDevice{device, device.label(devices), deviceLine(device)});
    }
    return offered;
}

std::string deviceLine(const AudioOutputDevice& device) {
    return numtext::integer(device.channelCount) + "ch @ " + support::wholeNumber(device.sampleRate) + "Hz";
}

std::string volumeText(float db) {
    // The bound itself counts as the bottom: -60 reads as minus infinity, while -59.5 goes on to
    // gainText.
    if (static_cast<double>(db) <= kVolumeLower) return "-\u221E dB";
    return support::gainText(static_cast<double>(db));
}

std::string delayText(std::optional<double> ms) { return support::delayText(ms.value_or(0.0)); }

std::optional<std::string> distanceLine(std::optional<double> ms, const Settings& settings) {
    const double d = ms.value_or(0.0);
    // Written as a negation so that NaN, which fails every comparison, also gives no line.
    if (!(d > 0.0)) return std::nullopt;
    return UserPreferences::formatDelayDistance(d, settings) + " physical distance";
}

std::string correctionFilterLine(const BusCorrectionFIR& filter) {
    static const NumberFormat delay("%.1f");
    // The delay comes in seconds and is shown in milliseconds: 0.0107 s reads "10.7 ms".
    return numtext::integer(static_cast<long long>(filter.taps)) + " taps at " + support::wholeNumber(filter.sampleRate) +
           " Hz" + (filter.channels == 2 ? " (left and right)" : "") + ", delays every output " +
           delay(DspEngineWrapper::filterDelaySeconds(filter.timeZero(), filter.sampleRate) * 1000.0) + " ms";
}

std::string correctionFilterState(const BusCorrectionFIR& filter, bool playing, const std::optional<std::string>& missing) {
    // A reason for a missing filter wins over playing, and none of the filter's figures are then
    // shown.
    if (missing) return "Missing: " + *missing;
    return correctionFilterLine(filter) + (playing ? "" : " (not playing)");
}

EnabledToggle enabledToggle(bool controllerTakesChange, const RoutingTexts& texts) {
    if (controllerTakesChange) return {true, texts.enabledToolTip};
    return EnabledToggle{false, texts.enabledLockedToolTip};
}

}  // namespace veltro::routing
