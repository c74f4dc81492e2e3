/*
 * Checks the logic behind the settings page without any widgets: number ranges, the smoothing
 * factor, the export folder and the endpoint text. Each test builds a SettingsPresenter over the
 * parts of a test controller and a shared settings store, then acts through the page or writes to
 * the store directly. Several checks depend on whether a value was written before or after the
 * page was made, because the page reacts to later changes but leaves what it finds alone.
 */
#include "Views/Settings/Core/SettingsPresenter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Models/UserPreferences.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

namespace SettingsKey = UserPreferences::Key;

// The fixture member must come first: it makes the controller that state refers to and owns the
// settings that the last member refers to.
class SettingsPresenterTest : public ::testing::Test {
protected:
    SettingsPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    SettingsPresenter::Faces faces() {
        return {state.status(), state.buses(), state.master(), state.volumeMonitor(), state.profiles(), state.settings()};
    }

    ControllerFixture fixture;
    DspAppState& state;
    Settings& settings = fixture.settings;
};

TEST_F(SettingsPresenterTest, LatencyNumbersOutsideTheirRangeAreReplacedByTheDefaultWhoeverWritesThem) {
    settings.setDouble(SettingsKey::latencyTargetMs, 5.0);
    SettingsPresenter page(faces(), settings, fixture.executor);
    EXPECT_EQ(settings.getDouble(SettingsKey::latencyTargetMs), 5.0) << "a number stored before the page stays";

    struct Case {
        const settings::NumberRow& row;
        double typed;
        double stored;
    };
    // Both limits of a range are allowed: 10 and 1000 for the target, 0.5 and 20 for the margin. A
    // number outside is replaced by the default and not moved to the nearest limit, so 9.99
    // becomes 40 and not 10.
    const Case cases[] = {
        {settings::kLatencyTarget, 10.0, 10.0},   {settings::kLatencyTarget, 1000.0, 1000.0},
        {settings::kLatencyTarget, 9.99, 40.0},   {settings::kLatencyTarget, 1001.0, 40.0},
        {settings::kLatencyMargin, 0.5, 0.5},     {settings::kLatencyMargin, 20.0, 20.0},
        {settings::kLatencyMargin, 0.49, 3.5},    {settings::kLatencyMargin, 25.0, 3.5},
    };
    for (const Case& c : cases) {
        page.commitNumber(c.row, c.typed);
        EXPECT_EQ(settings.getDouble(c.row.key), c.stored) << c.row.label << " " << c.typed;
    }

    // This write goes round commitNumber(), so the page has to notice the change in the store and
    // correct it there.
    settings.setDouble(SettingsKey::latencyMarginMs, 0.1);  // another writer
    EXPECT_EQ(settings.getDouble(SettingsKey::latencyMarginMs), 3.5);
    // Infinity lies above the upper limit and is replaced like any other number out of range.
    settings.setDouble(SettingsKey::latencyTargetMs, std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings.getDouble(SettingsKey::latencyTargetMs), 40.0);
}

// The number typed equals the number stored, so the commit brings no new value. The range still
// has to be applied, or 5.0 would stay for good.
TEST_F(SettingsPresenterTest, CommittingTheStoredOutOfRangeNumberReplacesIt) {
    settings.setDouble(SettingsKey::latencyTargetMs, 5.0);
    SettingsPresenter page(faces(), settings, fixture.executor);
    page.commitNumber(settings::kLatencyTarget, 5.0);
    EXPECT_EQ(settings.getDouble(SettingsKey::latencyTargetMs), 40.0);
}

TEST_F(SettingsPresenterTest, OnlyAChangedSmoothingFactorReachesTheAnalyser) {
    settings.setDouble(SettingsKey::spectrumSmoothingAlpha, 0.3);
    // The analyser's 0.5 differs on purpose from the stored 0.3: had making the page sent the
    // stored factor, the first check would read 0.3.
    state.settings().setSpectrumSmoothing(0.5);
    const auto analyser = [&] { return state.router().spectrumAnalyzer().smoothingAlpha(); };
    SettingsPresenter page(faces(), settings, fixture.executor);
    EXPECT_FLOAT_EQ(analyser(), 0.5f) << "making the page sends nothing";
    settings.setDouble(SettingsKey::spectrumSmoothingAlpha, 0.8);
    EXPECT_FLOAT_EQ(analyser(), 0.8f);
    // Removing the key counts as a change as well, and the analyser then gets the default.
    settings.remove(SettingsKey::spectrumSmoothingAlpha);
    EXPECT_FLOAT_EQ(analyser(), static_cast<float>(UserPreferences::Default::spectrumSmoothingAlpha));
}

TEST_F(SettingsPresenterTest, TheExportFolderIsChosenOnceAtATimeAndAFailureStaysUntilAChoiceOrClear) {
    const std::filesystem::path root = fixture.folders.path();
    std::filesystem::create_directories(root / "Exports");
    SettingsPresenter page(faces(), settings, fixture.executor);
    EXPECT_EQ(page.exportFolder(), "");

    ASSERT_TRUE(page.beginChoosingExportFolder());
    EXPECT_FALSE(page.beginChoosingExportFolder()) << "one choice at a time";
    // Only "Exports" was created, so this folder does not exist. The failed choice still ends,
    // which lets the next one begin, and the folder stays unset.
    page.exportFolderChosen(root / "missing");
    EXPECT_FALSE(page.isChoosingExportFolder());
    ASSERT_TRUE(page.exportError());
    EXPECT_EQ(page.exportFolder(), "");

    ASSERT_TRUE(page.beginChoosingExportFolder());
    // No path means the choice was cancelled. It ends the choice but keeps the earlier error,
    // which only the successful choice below removes.
    page.exportFolderChosen(std::nullopt);
    EXPECT_TRUE(page.exportError()) << "a cancelled choice changes nothing";

    ASSERT_TRUE(page.beginChoosingExportFolder());
    page.exportFolderChosen(root / "Exports");
    EXPECT_EQ(page.exportError(), std::nullopt);
    // The canonical path is expected because the temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(page.exportFolder(), std::filesystem::canonical(root / "Exports").string());
    EXPECT_TRUE(settings.getString(MeasurementExporter::bookmarkKey));

    page.clearExportFolder();
    EXPECT_EQ(page.exportFolder(), "");
    EXPECT_FALSE(settings.getString(MeasurementExporter::bookmarkKey));
}

TEST_F(SettingsPresenterTest, TheEndpointIsCopiedOnlyOnceAPortIsKnown) {
    SettingsPresenter page(faces(), settings, fixture.executor);
    // Port 0 stands for a port not yet known, so there is no address to copy.
    TestWrite::set(state.status().controlServerPort, 0);
    EXPECT_EQ(page.endpointToCopy(), std::nullopt);
    TestWrite::set(state.status().controlServerPort, 8765);
    EXPECT_EQ(page.endpointToCopy(), std::optional<std::string>(settings::endpointAddress(8765)));
    EXPECT_EQ(page.endpoint(), settings::endpointAddress(8765));
}

// The reference is named where the running copy finds it: installed and compressed, or beside the
// program in a build folder.
TEST(SettingsTexts, TheAPIReferenceIsNamedWhereThisCopyFindsIt) {
    // The compressed file gets the hint about zless, the plain one below does not; both texts end
    // with the place in the source.
    EXPECT_EQ(settings::apiReferenceNote(38, "/usr/share/doc/veltro-dsp/API.md.gz"),
              "38 endpoints available. The full reference is /usr/share/doc/veltro-dsp/API.md.gz (read it with zless), "
              "and is docs/API.md in the source.");
    EXPECT_EQ(settings::apiReferenceNote(38, "/home/me/veltro/build/src/App/API.md"),
              "38 endpoints available. The full reference is /home/me/veltro/build/src/App/API.md, and is docs/API.md "
              "in the source.");
}

}  // namespace
}  // namespace veltro::testing
