/*
 * Pure functions that turn plain values into what the panel shows: level texts, snapped levels,
 * the section list and the picker's items. Nothing is kept between calls, so each result rests on
 * the arguments alone. The two level texts share the slider's minimum as their floor,
 * panelSections asks rowHasDivider about each bus, and profilePickerSelection asks isActiveTag
 * about the items in turn.
 */
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"

#include <cmath>

#include "Profiles/ProfileManager.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::traypanel {

std::string webConsoleAddress(std::uint16_t port) {
    return port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(port) + "/console/";
}

std::string webConsoleUnavailableReason(bool ready, const std::optional<std::string>& problem) {
    if (ready) return {};
    return problem ? *problem : std::string(kWebConsoleNotYet);
}

// Doubling puts half decibels on whole numbers, so -6.3 becomes -12.6, rounds to -13 and comes
// back as -6.5.
float snapToHalfDb(float db) { return std::round(2.0f * db) / 2.0f; }

float chosenLevel(double reported, float held) {
    const auto level = static_cast<float>(reported);
    // Compared in single precision, because the held level is a float and would rarely equal a
    // double exactly. With -7.3 held, a report of -7.3 stays as it is, while -7.29 becomes -7.5.
    return level == held ? held : snapToHalfDb(level);
}

std::string masterLevelText(bool muted, float db) {
    if (muted) return kMuted;
    if (db <= kSliderMinimumDb) return "-\u221e dB";
    return support::levelText(static_cast<double>(db));
}

std::string busLevelText(bool muted, float db) {
    if (muted) return kMuted;
    if (db <= kSliderMinimumDb) return "-\u221e";
    return support::levelNumber(static_cast<double>(db));
}

float followedRowLevel(float rowDb, float configDb) {
    // The distance is measured from the level the row kept, so small moves add up: a row at -6.0
    // ignores -6.04 but follows once the bus reaches -6.06.
    return std::fabs(configDb - rowDb) > kRowFollowThresholdDb ? configDb : rowDb;
}

bool rowHasDivider(const std::vector<Uuid>& busIds, std::size_t index) {
    // Ids are compared, not positions: in the list A, B, A only B gets a line. The range check
    // comes first and also keeps back() from being called on an empty list.
    return index < busIds.size() && !(busIds[index] == busIds.back());
}

std::vector<Section> panelSections(const PanelConditions& c) {
    // Each optional section brings the divider below it, so leaving one out never puts two
    // dividers side by side.
    std::vector<Section> s{Section::Header, Section::Divider};
    if (c.noAudioSession) s.insert(s.end(), {Section::NoAudioSessionBanner, Section::Divider});
    if (c.unreadableWorkingSet) s.insert(s.end(), {Section::UnreadableWorkingSetBanner, Section::Divider});
    if (c.unreadableSettings) s.insert(s.end(), {Section::UnreadableSettingsBanner, Section::Divider});
    if (c.stalled) s.insert(s.end(), {Section::StallBanner, Section::Divider});
    if (c.hasError) s.insert(s.end(), {Section::ErrorBanner, Section::Divider});
    if (c.panic) s.insert(s.end(), {Section::PanicBar, Section::Divider});
    s.insert(s.end(), {Section::Master, Section::Divider});
    if (c.processing) s.insert(s.end(), {Section::Spectrum, Section::Divider});
    if (c.busIds.empty()) s.push_back(Section::NoBuses);
    for (std::size_t i = 0; i < c.busIds.size(); ++i) {
        s.push_back(Section::BusRow);
        // The last row goes without its inset line because the full divider before the web console
        // link follows it. Two different buses give BusRow, RowDivider, BusRow, Divider.
        if (rowHasDivider(c.busIds, i)) s.push_back(Section::RowDivider);
    }
    s.insert(s.end(), {Section::Divider, Section::WebConsole, Section::Footer});
    return s;
}

std::vector<PickerItem> profilePickerItems(const std::vector<std::string>& names) {
    std::vector<PickerItem> items{{kProfilePlaceholder, ""}};
    for (const std::string& name : names) items.push_back({name, name});
    return items;
}

// With no active name only the empty tag matches; with one, the empty tag never does. The early
// return also guarantees that activeName holds a value when it is dereferenced below.
bool isActiveTag(const std::string& tag, const std::optional<std::string>& activeName) {
    // The empty tag is "No profile"; a profile's tag compares by the store's one name rule.
    if (tag.empty() || !activeName) return tag.empty() && !activeName;
    return ProfileManager::sameName(tag, *activeName);
}

std::optional<std::size_t> profilePickerSelection(const std::vector<PickerItem>& items,
                                                  const std::optional<std::string>& activeName) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (isActiveTag(items[i].tag, activeName)) return i;
    return std::nullopt;
}

}  // namespace veltro::traypanel
