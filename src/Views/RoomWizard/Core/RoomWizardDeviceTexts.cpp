/*
 * Turns device selections and microphone levels into what the wizard's widgets show: picker rows,
 * short texts, a verdict and the meter's drawing. The functions keep no state, so the same
 * arguments give the same result. The two device pickers share one row search. The level functions
 * work from one set of dB limits, and the drawing takes its fill length and colour from two of
 * them.
 */
#include "Views/RoomWizard/Core/RoomWizardDeviceTexts.hpp"

#include <algorithm>
#include <cmath>

#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::roomwizard {

namespace {

// 1 + the first matching row, or -1; 0 when nothing is selected.
template <typename Selected, typename Rows, typename Matches>
int placeholderPickerRow(const std::optional<Selected>& selected, const Rows& rows, Matches matches) {
    if (!selected) return 0;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return matches(row, *selected); });
    // Row 0 is the placeholder, so list positions shift by one: with A, B, C listed and B
    // selected, the offset is 1 and the picker shows row 2.
    return found == rows.end() ? -1 : 1 + static_cast<int>(found - rows.begin());
}

}  // namespace

std::string busStatusText(bool isEnabled, const RoomWizardDeviceTexts& texts) {
    return isEnabled ? texts.configuredDSP : texts.disabledBus;
}

// Widened to 64 bits before adding, so the largest index, 4294967295, reads "Channel 4294967296"
// instead of wrapping to 0.
std::string channelRowText(std::uint32_t index) { return "Channel " + std::to_string(std::uint64_t{index} + 1); }

int busPickerRow(const std::optional<Uuid>& selected, const std::vector<OutputBusConfig>& buses) {
    return placeholderPickerRow(selected, buses, [](const OutputBusConfig& bus, const Uuid& id) { return bus.id == id; });
}

int microphonePickerRow(const std::optional<AudioInputDevice>& selected, const std::vector<AudioInputDevice>& devices) {
    return placeholderPickerRow(selected, devices,
                                [](const AudioInputDevice& row, const AudioInputDevice& device) { return row == device; });
}

int channelPickerRow(int selected, std::uint32_t channelCount) {
    // The sign is tested before the cast, because -1 as an unsigned number would be 4294967295.
    // With two channels, 0 and 1 are kept and 2 gives -1.
    return selected >= 0 && static_cast<std::uint32_t>(selected) < channelCount ? selected : -1;
}

std::string levelReadout(float levelDb) {
    return levelDb > kFloorDb ? support::gainText(static_cast<double>(levelDb)) : std::string("-inf dB");
}

LevelVerdict levelVerdict(float levelDb) {
    // A NaN has to be caught here: it fails every comparison below and would come out as "Good
    // level".
    if (std::isnan(levelDb) || levelDb < kFloorDb) return {"No signal detected", "mic.slash", ColorRole::Secondary};
    if (levelDb < kTargetLowDb) return {"Too quiet -- increase microphone gain", "arrow.up", ColorRole::Orange};
    if (levelDb > kClipRiskDb)
        return {"Too loud -- decrease gain to avoid clipping", "exclamationmark.triangle.fill", ColorRole::Red};
    // Must follow the clipping test, since -3 dB exceeds both limits. The limits are exclusive: -6
    // dB is still hot and -12 dB is still good.
    if (levelDb > kTargetHighDb) return {"Level is a bit hot but acceptable", "checkmark.circle", ColorRole::Yellow};
    return {"Good level", "checkmark.circle.fill", ColorRole::Green};
}

double levelMeterFraction(float levelDb) {
    if (std::isnan(levelDb)) return 0.0;
    if (levelDb >= 0.0f) return 1.0;
    // Raising the level to the floor first keeps the result from going negative. For -30 dB this
    // is (-30 + 60) / 60 = 0.5 and for -12 dB it is 0.8, the two ends of the target zone.
    return static_cast<double>((std::max(levelDb, kFloorDb) - kFloorDb) / -kFloorDb);
}

ColorRole levelMeterColor(float levelDb) {
    if (levelDb > kClipRiskDb) return ColorRole::Red;
    if (levelDb > kTargetHighDb) return ColorRole::Yellow;
    if (levelDb > kTargetLowDb) return ColorRole::Green;
    return ColorRole::Blue;
}

DrawPlan levelMeterPlan(float levelDb, double width, double height) {
    DrawPlan plan;
    plan.roundedRect({0.0, 0.0, width, height}, kMeterRadius, PlanFill{PlanColor::explicitValue(kMeterTrack), std::nullopt},
                     std::nullopt, true);
    plan.roundedRect({0.0, 0.0, width * levelMeterFraction(levelDb), height}, kMeterRadius,
                     PlanFill{PlanColor::named(levelMeterColor(levelDb)), std::nullopt}, std::nullopt, true);
    // The line lies inside the zone: its centre half a pixel in from each edge.
    const double zoneX = width * kTargetZoneStart;
    // In a box 200 wide the zone starts at 100 and is 60 wide, so the outline's rectangle starts
    // at 100.5 and is 59 wide. The clamps below keep a very small box from giving a negative size.
    const double zoneWidth = width * kTargetZoneEnd - zoneX;
    PlanPath zone;
    zone.addRect({zoneX + 0.5, 0.5, std::max(zoneWidth - 1.0, 0.0), std::max(height - 1.0, 0.0)});
    plan.shape(std::move(zone), std::nullopt, PlanStroke{PlanColor::named(ColorRole::Green, kTargetZoneOpacity), 1.0});
    return plan;
}

bool monitorButtonStops(const MeasurementPhase& phase) {
    return phase.phaseCase() == MeasurementPhase::Case::calibratingLevels;
}

ColorRole calibrationStatusColor(const MicCalibrationState& state) {
    return state.isPassed() ? ColorRole::Green : ColorRole::Secondary;
}

}  // namespace veltro::roomwizard
