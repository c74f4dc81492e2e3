/*
 * Pins what the wizard's device step shows: the microphone level as text, verdict and drawn meter,
 * the selected rows of the pickers, and the fixed texts and colours. The functions under test take
 * plain values, so no controller or audio device is needed. The meter is checked at two levels:
 * first its fraction and colour alone, then the draw plan built from them, whose shapes
 * horizontalExtent measures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "Views/RoomWizard/Core/RoomWizardDeviceTexts.hpp"

namespace veltro::roomwizard {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RoomWizardDeviceTextsTest, LevelReadoutVerdictAndFillFollowTheScale) {
    struct Case {
        float level;
        const char* readout;
        const char* verdict;
        const char* icon;
        ColorRole verdictColor;
        // Filled share of the meter, (level + 60) / 60 held between 0 and 1: -12 dB gives 48 / 60
        // = 0.8.
        double fill;
        ColorRole fillColor;
    };
    // Readout, verdict and fill colour change at different levels. At -60 the readout is already
    // -inf while the verdict is still too quiet, and -30 is a good level whose fill is still blue.
    // -0.04 rounds to zero but keeps its minus sign.
    const Case cases[] = {
        {kNaN, "-inf dB", "No signal detected", "mic.slash", ColorRole::Secondary, 0.0, ColorRole::Blue},
        {-kInf, "-inf dB", "No signal detected", "mic.slash", ColorRole::Secondary, 0.0, ColorRole::Blue},
        {-100.0f, "-inf dB", "No signal detected", "mic.slash", ColorRole::Secondary, 0.0, ColorRole::Blue},
        {-60.0f, "-inf dB", "Too quiet -- increase microphone gain", "arrow.up", ColorRole::Orange, 0.0, ColorRole::Blue},
        {-59.9f, "-59.9 dB", "Too quiet -- increase microphone gain", "arrow.up", ColorRole::Orange, 0.1 / 60.0,
         ColorRole::Blue},
        {-30.0f, "-30.0 dB", "Good level", "checkmark.circle.fill", ColorRole::Green, 0.5, ColorRole::Blue},
        {-12.0f, "-12.0 dB", "Good level", "checkmark.circle.fill", ColorRole::Green, 0.8, ColorRole::Green},
        {-6.0f, "-6.0 dB", "Level is a bit hot but acceptable", "checkmark.circle", ColorRole::Yellow, 0.9,
         ColorRole::Yellow},
        {-0.04f, "-0.0 dB", "Too loud -- decrease gain to avoid clipping", "exclamationmark.triangle.fill",
         ColorRole::Red, 59.96 / 60.0, ColorRole::Red},
        {0.0f, "+0.0 dB", "Too loud -- decrease gain to avoid clipping", "exclamationmark.triangle.fill",
         ColorRole::Red, 1.0, ColorRole::Red},
        {1.5f, "+1.5 dB", "Too loud -- decrease gain to avoid clipping", "exclamationmark.triangle.fill",
         ColorRole::Red, 1.0, ColorRole::Red},
        {kInf, "+inf dB", "Too loud -- decrease gain to avoid clipping", "exclamationmark.triangle.fill",
         ColorRole::Red, 1.0, ColorRole::Red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(levelReadout(c.level), c.readout);
        EXPECT_EQ(levelVerdict(c.level), (LevelVerdict{c.verdict, c.icon, c.verdictColor}));
        // The tolerance is needed because a level such as -59.9 has no exact float, so its
        // fraction misses 0.1 / 60 slightly.
        EXPECT_NEAR(levelMeterFraction(c.level), c.fill, 1e-5);
        EXPECT_EQ(levelMeterColor(c.level), c.fillColor);
    }
}

// The horizontal extent of a shape's path.
std::pair<double, double> horizontalExtent(const PlanShape& shape) {
    // The extent starts inverted, so the first point sets both ends; a path without points returns
    // +inf and -inf.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const PlanPath::Element& e : shape.path.elements()) {
        if (e.op == PlanPath::Op::Close) continue;
        // A cubic's control points count too, so the result bounds the curve and is its true width
        // only where no control point reaches past it.
        const std::vector<PointF> points =
            e.op == PlanPath::Op::Cubic ? std::vector<PointF>{e.p1, e.p2, e.p3} : std::vector<PointF>{e.p1};
        for (const PointF& p : points) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
    }
    return {lo, hi};
}

TEST(RoomWizardDeviceTextsTest, MeterDrawsTrackFillAndTargetZoneBackToFront) {
    struct Case {
        float level;
        double fillRight;
    };
    // At a width of 200, -30 dB fills 0.5 * 200 = 100. NaN and infinity are in the table because
    // neither may reach a coordinate, which allFinite checks.
    for (const Case& c : {Case{-30.0f, 100.0}, Case{kNaN, 0.0}, Case{-100.0f, 0.0}, Case{kInf, 200.0}}) {
        SCOPED_TRACE(c.level);
        const DrawPlan plan = levelMeterPlan(c.level, 200.0, 12.0);
        ASSERT_EQ(plan.size(), 3u);
        EXPECT_TRUE(plan.allFinite());
        const auto& track = std::get<PlanShape>(plan.primitives()[0]);
        ASSERT_TRUE(track.fill);
        EXPECT_EQ(track.fill->color, PlanColor::explicitValue(Rgba{31, 31, 31, 255}));
        EXPECT_EQ(horizontalExtent(track), std::make_pair(0.0, 200.0));

        const auto& fill = std::get<PlanShape>(plan.primitives()[1]);
        ASSERT_TRUE(fill.fill);
        EXPECT_EQ(fill.fill->color, PlanColor::named(levelMeterColor(c.level)));
        EXPECT_NEAR(horizontalExtent(fill).second, c.fillRight, 1e-9);

        const auto& zone = std::get<PlanShape>(plan.primitives()[2]);
        EXPECT_FALSE(zone.fill);
        ASSERT_TRUE(zone.stroke);
        EXPECT_EQ(zone.stroke->color, PlanColor::named(ColorRole::Green, 0.5));
        EXPECT_EQ(zone.stroke->width, 1.0);
        // The zone spans 100 to 160, the fractions of -30 and -12 dB. A 1-px stroke is centred on
        // its path, so the path is inset by half a pixel to keep the line inside.
        EXPECT_EQ(horizontalExtent(zone), std::make_pair(100.5, 159.5)) << "the 1-px line inside 0.5 W … 0.8 W";
    }
}

TEST(RoomWizardDeviceTextsTest, PickersShowThePlaceholderTheMatchingRowOrNoRow) {
    std::vector<OutputBusConfig> buses = {OutputBusConfig("Mains", "a"), OutputBusConfig("Sub", "b")};
    EXPECT_EQ(busPickerRow(std::nullopt, buses), 0);
    // Row 0 is the placeholder, so the bus at index 1 is row 2; -1 means no row is selected.
    EXPECT_EQ(busPickerRow(buses[1].id, buses), 2);
    EXPECT_EQ(busPickerRow(Uuid::random(), buses), -1) << "a removed bus stays stored and shows no row";
    EXPECT_EQ(busPickerRow(std::nullopt, {}), 0);

    const AudioInputDevice mic{7, "usb:mic", "Mic", 2, 48000.0, 0};
    AudioInputDevice renamed = mic;
    renamed.name = "Mic (2)";
    AudioInputDevice otherRate = mic;
    otherRate.sampleRate = 44100.0;
    const std::vector<AudioInputDevice> devices = {AudioInputDevice{3, "x", "X", 1, 48000.0, 0}, mic};
    EXPECT_EQ(microphonePickerRow(std::nullopt, devices), 0);
    EXPECT_EQ(microphonePickerRow(mic, devices), 2);
    // Devices are matched by their values and not by number alone, so a stored microphone whose
    // name or rate has changed since shows no row.
    EXPECT_EQ(microphonePickerRow(renamed, devices), -1) << "same device number, other values";
    EXPECT_EQ(microphonePickerRow(otherRate, devices), -1);
    EXPECT_EQ(microphonePickerRow(mic, {}), -1);

    struct Channel {
        int selected;
        std::uint32_t count;
        int row;
    };
    // Channels have no placeholder, so channel 0 is row 0, and an index below zero or at the count
    // gives -1.
    for (const Channel& c : {Channel{0, 2, 0}, Channel{1, 2, 1}, Channel{2, 2, -1}, Channel{0, 0, -1}, Channel{-1, 2, -1}})
        EXPECT_EQ(channelPickerRow(c.selected, c.count), c.row) << c.selected << " of " << c.count;
}

TEST(RoomWizardDeviceTextsTest, RowTextsButtonsAndCalibrationColour) {
    EXPECT_EQ(busStatusText(true), "Configured DSP");
    EXPECT_EQ(busStatusText(false), "Disabled");
    EXPECT_EQ(channelRowText(0), "Channel 1");
    EXPECT_EQ(channelRowText(11), "Channel 12");
    // The characters as printed, byte for byte.
    EXPECT_EQ(std::string(kRoomWizardDeviceTexts.loadCalibration), "Load UMIK calibration\xE2\x80\xA6");
    // 23 counts bytes: 20 for the plain letters and spaces, and 3 for the apostrophe in UTF-8.
    EXPECT_EQ(std::string(kRoomWizardDeviceTexts.outputNote).substr(0, 23), "Signals use this bus\xE2\x80\x99");
    // The literals are split because a hex escape takes in each hex digit that follows: unsplit,
    // the 3 and the 8 would be read as part of \xB1 and \x93.
    EXPECT_NE(std::string(kRoomWizardDeviceTexts.pinkHelp).find("\xC2\xB1" "3 dB from 100 Hz\xE2\x80\x93" "8 kHz"), std::string::npos);

    EXPECT_TRUE(monitorButtonStops(MeasurementPhase::calibratingLevels()));
    for (const MeasurementPhase& phase : {MeasurementPhase::idle(), MeasurementPhase::playingSweep(0.5),
                                          MeasurementPhase::error("No input device selected")})
        EXPECT_FALSE(monitorButtonStops(phase)) << phase.displayName();

    EXPECT_EQ(calibrationStatusColor(MicCalibrationState::passedFile("mic.txt")), ColorRole::Green);
    EXPECT_EQ(calibrationStatusColor(MicCalibrationState::passedPink(0.6f)), ColorRole::Green);
    // A failed calibration shares the neutral colour of a missing one; only a passed one stands
    // out.
    EXPECT_EQ(calibrationStatusColor(MicCalibrationState::failed("bad")), ColorRole::Secondary);
    EXPECT_EQ(calibrationStatusColor(MicCalibrationState::missing()), ColorRole::Secondary);
}

}  // namespace
}  // namespace veltro::roomwizard
