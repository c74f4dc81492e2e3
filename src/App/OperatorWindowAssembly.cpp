/*
 * Builds the widget tree of the Operator window from one DspAppState. The presenter is made first,
 * on the controller parts it works with; the content bundle then carries the shared sources, the
 * texts and reports taken from the status, and five page factories. The factories are lambdas that
 * look up their collaborators in the state when they are called, not when the window is assembled.
 * Presenter and content are moved into the view, so the caller gets a single pointer to place in a
 * window.
 */
#include "App/OperatorWindowAssembly.hpp"

#include <memory>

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
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Routing/OutputRoutingView.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Widgets/LiveViews/Core/AdaptiveEQUndo.hpp"
#include "Views/Widgets/LiveViews/StatusBanners.hpp"

namespace veltro {

OperatorWindowView* assembleOperatorWindowView(DspAppState& state, std::optional<OperatorTab> initialTab, QWidget* parent) {
    // Faces is filled by position, and master() serves two neighbouring members, so the order of
    // these arguments matters.
    auto presenter = std::make_unique<OperatorWindowPresenter>(
        OperatorWindowPresenter::Faces{state.status(), state.processing(), state.master(), state.master(), state.profiles(),
                                       state.operatorWindow()},
        initialTab, operatorwindow::kOperatorToolbarTexts);
    // The page lambdas keep this raw pointer, so the state must outlive the returned view.
    DspAppState* s = &state;
    // The undo at the end of this bundle is made during assembly, not in a lambda: the
    // environment's executor must already be set here.
    OperatorWindowView::Content content{
        state.volumeMonitor(),
        state.master(),
        state.meters(),
        DspAppState::sharedUpdateChecker(),
        errorBannerTexts(state.status()),
        unreadableWorkingSetReport(state.status()),
        unreadableSettingsReport(state.status()),
        state.environment().noAudioSession,
        {
            [s] { return new OutputRoutingView({{s->buses()}, s->status(), s->meters()}, routing::kRoutingTexts); },
            [s]() -> QWidget* {
                // The three pointers are dereferenced when the page is built, so they must be set
                // by then.
                const ControllerEnvironment& env = s->environment();
                return new ParametricEQView({s->status(), s->buses(), s->meters(), *env.executor, *env.settings, *env.presets},
                                            eqeditor::kParametricEQPageTexts);
            },
            [s]() -> QWidget* {
                // The measurement session is requested anew whenever this factory runs, not shared
                // through the captured state.
                return new RoomCorrectionView({s->status(), s->buses(), s->environment(), s->makeMeasurementSession()},
                                              roomwizard::WizardStep{operatorwindow::kMeasureInitialStep},
                                              roomwizard::kRoomWizardTexts);
            },
            [s]() -> QWidget* { return new ProfilesView(s->profiles(), ProfilesPresenter::messagesOf(s->status())); },
            [s]() -> QWidget* {
                // The update checker is the same shared one that the window's content receives
                // above.
                return new SettingsView({{s->status(), s->buses(), s->master(), s->volumeMonitor(), s->profiles(), s->settings()},
                                         s->processing(),
                                         s->nowPlayingFollower().nowPlaying,
                                         DspAppState::sharedUpdateChecker()},
                                        settings::kSettingsTexts);
            },
        },
        std::make_unique<AdaptiveEQUndo>(state.nowPlayingFollower(), *state.environment().executor)};
    return new OperatorWindowView(std::move(presenter), std::move(content), parent);
}

}  // namespace veltro
