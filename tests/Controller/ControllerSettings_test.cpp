/*
 * Checks how controller settings pass between typed accessors and the fixture's settings store. A
 * test builds the controller through ControllerFixture, puts raw values into f.settings or calls a
 * setter on s.settings(), then compares the getter, the store or the spectrum analyzer with
 * expected values. Reading and writing treat a bad number differently: a latency target of 5 reads
 * as the default 40, but is stored as 10 when written. The last two tests turn to the autostart
 * entry behind launch at login and to a failure to write it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "ControllerTestFixture.hpp"
#include "Models/UserPreferences.hpp"

using namespace veltro;
using namespace veltro::testing;
namespace Key = UserPreferences::Key;

namespace {
const double kNaNDouble = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
}  // namespace

// A latency value outside its range gives the default, not the nearest bound: 5.0 and 1000.5 both
// read as 40, while 10.0 and 1000.0 are accepted. Getters must not repair the store, so the raw
// value is compared again after the read.
TEST(ControllerSettings, StoredValuesReadWithTheirRangesAndNeverRewritten) {
    struct Case {
        std::string_view key;
        std::optional<SettingValue> stored;
        double expected;  // Booleans as 0 and 1
    };
    // Integers and doubles convert into each other, but text is not parsed: "120" gives 40. A
    // stored buffer size of 0 gives the default 256, although snapIoBufferFrames(0) is 64. The
    // flags differ too: 2 is true for autoStartOnLaunch, while tapDriftCompensation accepts 1 but
    // falls back to its default on 2.
    const Case cases[] = {
        {Key::latencyTargetMs, std::nullopt, 40.0},
        {Key::latencyTargetMs, SettingValue{5.0}, 40.0},
        {Key::latencyTargetMs, SettingValue{10.0}, 10.0},
        {Key::latencyTargetMs, SettingValue{1000.0}, 1000.0},
        {Key::latencyTargetMs, SettingValue{1000.5}, 40.0},
        {Key::latencyTargetMs, SettingValue{std::int64_t{120}}, 120.0},
        {Key::latencyTargetMs, SettingValue{kNaNDouble}, 40.0},
        {Key::latencyTargetMs, SettingValue{std::string("120")}, 40.0},
        {Key::ioBufferFrames, std::nullopt, 256},
        {Key::ioBufferFrames, SettingValue{std::int64_t{300}}, 256},
        {Key::ioBufferFrames, SettingValue{std::int64_t{1024}}, 1024},
        {Key::ioBufferFrames, SettingValue{512.0}, 512},
        {Key::ioBufferFrames, SettingValue{128.9}, 128},  // the integer reading truncates
        {Key::ioBufferFrames, SettingValue{std::int64_t{0}}, 256},
        {Key::latencyMarginMs, std::nullopt, 3.5},
        {Key::latencyMarginMs, SettingValue{0.4}, 3.5},
        {Key::latencyMarginMs, SettingValue{0.5}, 0.5},
        {Key::latencyMarginMs, SettingValue{20.0}, 20.0},
        {Key::latencyMarginMs, SettingValue{true}, 1.0},
        {Key::tapDriftCompensation, std::nullopt, 0},
        {Key::tapDriftCompensation, SettingValue{true}, 1},
        {Key::tapDriftCompensation, SettingValue{std::int64_t{1}}, 1},
        {Key::tapDriftCompensation, SettingValue{std::int64_t{2}}, 0},
        {Key::tapDriftCompensation, SettingValue{std::string("yes")}, 0},
        {Key::autoRecoverStalledDevices, std::nullopt, 1},
        {Key::autoRecoverStalledDevices, SettingValue{false}, 0},
        {Key::autoRecoverStalledDevices, SettingValue{0.0}, 0},
        {Key::autoRecoverStalledDevices, SettingValue{std::string("false")}, 1},
        {Key::autoRecoverStalledDevices, SettingValue{0.5}, 1},
        {Key::autoStartOnLaunch, std::nullopt, 0},
        {Key::autoStartOnLaunch, SettingValue{true}, 1},
        {Key::autoStartOnLaunch, SettingValue{std::int64_t{2}}, 1},
        {Key::autoStartOnLaunch, SettingValue{std::string("true")}, 0},
    };
    ControllerFixture f;
    // One controller serves the whole table, so the getters must follow the store at call time
    // rather than keep values from construction.
    DspAppState& s = f.makeController();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        // Clears the previous row's value, so that a nullopt row really reads a missing key.
        f.settings.remove(c.key);
        if (c.stored) f.settings.set(c.key, *c.stored);
        double read = 0;
        if (c.key == Key::latencyTargetMs) read = s.settings().latencyTargetMs();
        if (c.key == Key::ioBufferFrames) read = static_cast<double>(s.settings().ioBufferFrames());
        if (c.key == Key::latencyMarginMs) read = s.settings().latencyMarginMs();
        if (c.key == Key::tapDriftCompensation) read = s.settings().tapDriftCompensation() ? 1 : 0;
        if (c.key == Key::autoRecoverStalledDevices) read = s.settings().autoRecoverStalledDevices() ? 1 : 0;
        if (c.key == Key::autoStartOnLaunch) read = s.settings().autoStartOnLaunch() ? 1 : 0;
        EXPECT_EQ(read, c.expected);
        const auto after = f.settings.value(c.key);
        // NaN is unequal to itself, so the plain comparison below would fail even on an untouched
        // NaN.
        if (c.key == Key::latencyTargetMs && c.stored && std::holds_alternative<double>(*c.stored) &&
            std::isnan(std::get<double>(*c.stored))) {
            EXPECT_TRUE(std::isnan(std::get<double>(after.value())));
        } else {
            EXPECT_EQ(after, c.stored);
        }
    }
}

TEST(ControllerSettings, WritesClampSnapAndStoreTheirType) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // NaN must end at the lower bound. A clamp built only on "below 10" and "above 1000" would let
    // it through, as both tests are false for NaN.
    const std::pair<double, double> targets[] = {{5, 10}, {10, 10}, {1000, 1000}, {4000, 1000}, {kNaNDouble, 10},
                                                 {-std::numeric_limits<double>::infinity(), 10}};
    for (auto [in, stored] : targets) {
        s.settings().setLatencyTargetMs(in);
        EXPECT_EQ(f.settings.getDouble(Key::latencyTargetMs), stored) << in;
        EXPECT_EQ(s.settings().latencyTargetMs(), stored);
    }
    const std::pair<double, double> margins[] = {{0.4, 0.5}, {25, 20}, {3.5, 3.5}, {kNaNDouble, 0.5}};
    for (auto [in, stored] : margins) {
        s.settings().setLatencyMarginMs(in);
        EXPECT_EQ(f.settings.getDouble(Key::latencyMarginMs), stored) << in;
    }
    s.settings().setIoBufferFrames(300);
    // Variant equality also compares the type held, so 256 stored as a double would fail. Likewise
    // the flags below must be stored as bool, not as 0 or 1.
    EXPECT_EQ(f.settings.value(Key::ioBufferFrames), SettingValue{std::int64_t{256}});
    s.settings().setTapDriftCompensation(true);
    s.settings().setAutoRecoverStalledDevices(false);
    s.settings().setAutoStartOnLaunch(true);
    EXPECT_EQ(f.settings.value(Key::tapDriftCompensation), SettingValue{true});
    EXPECT_EQ(f.settings.value(Key::autoRecoverStalledDevices), SettingValue{false});
    EXPECT_EQ(f.settings.value(Key::autoStartOnLaunch), SettingValue{true});
}

TEST(ControllerSettings, BufferSizeSnapping) {
    // The nearest power of two from 64 to 1024 wins, and ties go down: 96 is 32 away from both 64
    // and 128 and gives 64, while 97 gives 128. The distance needs care at kMin, because 64 - kMin
    // does not fit in int64.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {kMin, 64}, {-1, 64},   {0, 64},    {63, 64},    {64, 64},     {96, 64},    {97, 128},
        {192, 128}, {300, 256}, {384, 256}, {768, 512},  {1024, 1024}, {2048, 1024}, {kMax, 1024},
    };
    for (auto [in, out] : cases) EXPECT_EQ(ControllerSettings::snapIoBufferFrames(in), out) << in;
}

TEST(ControllerSettings, SpectrumSmoothing) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // Unlike the latency getters, this path clamps an out-of-range number, to 0..0.99; a missing
    // value or text gives 0.6. Since 1e300 is beyond float, the clamp has to come before the
    // narrowing.
    const std::pair<std::optional<SettingValue>, float> stored[] = {
        {std::nullopt, 0.6f},
        {SettingValue{1.5}, 0.99f},
        {SettingValue{-1.0}, 0.0f},
        {SettingValue{0.3}, 0.3f},
        {SettingValue{std::int64_t{0}}, 0.0f},
        {SettingValue{1e300}, 0.99f},
        {SettingValue{std::string("0.2")}, 0.6f},
    };
    for (const auto& [value, alpha] : stored) {
        f.settings.remove(Key::spectrumSmoothingAlpha);
        if (value) f.settings.set(Key::spectrumSmoothingAlpha, *value);
        DspAppStateTestAccess::applyStoredSpectrumSmoothing(s);
        EXPECT_EQ(s.router().spectrumAnalyzer().smoothingAlpha(), alpha);
    }
    // With the key gone, the final check can show that setSpectrumSmoothing changes the analyzer
    // without storing anything.
    f.settings.remove(Key::spectrumSmoothingAlpha);
    s.settings().setSpectrumSmoothing(1.0);
    EXPECT_EQ(s.router().spectrumAnalyzer().smoothingAlpha(), 0.99f);
    s.settings().setSpectrumSmoothing(kNaNDouble);
    EXPECT_EQ(s.router().spectrumAnalyzer().smoothingAlpha(), 0.99f);
    s.settings().setSpectrumSmoothing(-3.0);
    EXPECT_EQ(s.router().spectrumAnalyzer().smoothingAlpha(), 0.0f);
    EXPECT_FALSE(f.settings.contains(Key::spectrumSmoothingAlpha));
}

TEST(ControllerSettings, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    const auto entry = f.autostartDirectory() / "veltro-dsp.desktop";
    s.settings().setLaunchAtLogin(true);
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The quotes belong to the expected text: they keep an executable path with spaces together as
    // one argument.
    EXPECT_NE(text.find("Exec=\"" + paths::executablePath().string() + "\""), std::string::npos) << text;
    s.settings().setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(f.controllerLog(LogLevel::Error).empty());
}

TEST(ControllerSettings, LaunchAtLoginFailureIsOnlyLogged) {
    ControllerFixture f;
    // A regular file sits where a parent directory is needed, so the autostart directory cannot be
    // created, whatever the user's permissions. The temporary stream closes at the end of this
    // statement.
    std::ofstream(f.folders.path() / "not-a-folder") << "x";
    auto env = f.environment();
    env.autostartDirectory = f.folders.path() / "not-a-folder" / "autostart";
    DspAppState& s = f.makeController(env);
    int notifications = 0;
    auto connection = s.status().errorMessage.changed.connect([&](const auto&) { ++notifications; });
    auto connection2 = s.buses().outputBusConfigs.changed.connect([&](const auto&) { ++notifications; });
    int settingChanges = 0;
    auto connection3 = f.settings.changed.connect([&](const std::string&) { ++settingChanges; });

    // Drops what building the controller logged, so the count below covers the setter alone:
    // exactly one record of any level.
    f.log.sink().clear();
    s.settings().setLaunchAtLogin(true);
    const auto lines = f.controllerLog(LogLevel::Error, "Launch at login: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Launch at login: ", 0), 0u);
    EXPECT_EQ(f.log.sink().records().size(), 1u);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(settingChanges, 0);
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
}
