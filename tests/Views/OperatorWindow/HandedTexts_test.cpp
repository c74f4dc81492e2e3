// A page shows the texts it is handed, in its own widgets and in those it builds.
#include <QAbstractButton>
#include <QLabel>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Views/OperatorWindow/OperatorToolbar.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {
namespace {

// What a label or a button shows.
QString shownText(QWidget* widget) {
    // Both getters return the string as it was set, markup and mnemonic ampersand included, so the
    // expected words have to be written the same way.
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    // Another kind of widget, or null, gives an empty string, which matches none of the expected
    // words, so a changed widget type fails the comparison.
    return {};
}

using HandedTextsTest = ControllerViewTest;

TEST_F(HandedTextsTest, APageShowsItsHandedTextsDownToTheWidgetsItBuilds) {
    // Copies that differ from the constants where the cases look; they outlive every page below.
    settings::SettingsTexts settings = settings::kSettingsTexts;
    // The three changed settings texts end up in different parts of the page: a button, the
    // heading of the metadata block and a row of the About section.
    settings.importProfiles = "Bring profiles in";
    settings.lastMetadata = "Most recent track";
    settings.engineName = "Our engine";
    operatorwindow::OperatorToolbarTexts toolbar = operatorwindow::kOperatorToolbarTexts;
    toolbar.stopped = "Idle";
    roomwizard::RoomWizardDeviceTexts devices = roomwizard::kRoomWizardDeviceTexts;
    devices.outputHeading = "Speaker to measure";
    roomwizard::RoomWizardMeasureTexts measure = roomwizard::kRoomWizardMeasureTexts;
    measure.measure = "Sweep";
    roomwizard::RoomWizardCorrectionTexts correction = roomwizard::kRoomWizardCorrectionTexts;
    correction.compute = "Design filter";
    // The members stand in the order device, measure, review, correction. The review texts stay
    // the constants, as no case looks at that step.
    const roomwizard::RoomWizardTexts wizard{devices, measure, roomwizard::kRoomWizardReviewTexts, correction};
    // Built ahead of the cases because the toolbar page only refers to it; as a local declared
    // earlier, it outlives the page.
    OperatorWindowPresenter toolbarPresenter(
        {state().status(), state().processing(), state().master(), state().master(), state().profiles(),
         state().operatorWindow()},
        std::nullopt, toolbar);

    // make is a function and not a finished page, so that a page is built when its case runs and
    // its failures carry the case's name.
    struct Case {
        const char* page;
        std::function<std::unique_ptr<QWidget>()> make;
        std::vector<std::pair<const char*, const char*>> shown;  // object name, its words
    };
    // The wizard is opened at its device step, yet the measure and correction buttons are looked
    // up too, so the widgets of those later steps have to exist without being navigated to.
    const Case cases[] = {
        {"Settings: its button, the metadata block and the About rows",
         [&] {
             return std::make_unique<SettingsView>(
                 SettingsView::Faces{{state().status(), state().buses(), state().master(), state().volumeMonitor(),
                                      state().profiles(), state().settings()},
                                     state().processing(),
                                     state().nowPlayingFollower().nowPlaying,
                                     DspAppState::sharedUpdateChecker()},
                 settings);
         },
         {{"importProfiles", "Bring profiles in"}, {"metadataHeading", "Most recent track"}, {"aboutValue-Engine", "Our engine"}}},
        {"Operator toolbar: the status pill",
         [&] {
             // The toolbar gets no texts of its own: its words arrive through the presenter, so
             // this case covers the path from handed texts to toolbarLook to label. "Idle" is the
             // stopped wording, so processing must be off.
             return std::make_unique<OperatorToolbar>(toolbarPresenter, state().meters());
         },
         {{"statusText", "Idle"}}},
        {"Room wizard: a device step, the measuring step's button and a correction step",
         [&] { return std::make_unique<RoomCorrectionView>(wizardFaces(state()), WizardStep::devices, wizard); },
         {{"outputHeading", "Speaker to measure"}, {"measureButton", "Sweep"}, {"computeCorrectionButton", "Design filter"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The page is owned by this iteration and destroyed at its end, so the object names of one
        // page cannot be found in the next.
        std::unique_ptr<QWidget> page = c.make();
        page->resize(900, 700);
        page->show();
        // Pending events are handled before the lookups, so that work the page puts off until it
        // is shown is done by then.
        pump();
        for (const auto& [name, words] : c.shown) {
            QWidget* widget = byName(page.get(), QString::fromLatin1(name));
            // A missing widget ends the test here with its object name, before an empty text could
            // be reported as a wrong one.
            ASSERT_NE(widget, nullptr) << name;
            // The expected words are plain ASCII; a handed text with other characters would need
            // fromUtf8 here.
            EXPECT_EQ(shownText(widget), QString::fromLatin1(words)) << name;
        }
    }
}

}  // namespace
}  // namespace veltro::testing
