#include "Views/OperatorWindow/OperatorWindowView.hpp"

#include <QEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerReadModel.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/OperatorWindow/KeyboardVolumeControl.hpp"
#include "Views/Widgets/Controls/NoAudioSessionBanner.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"
#include "Views/Widgets/Controls/RoleShapes.hpp"
#include "Views/Widgets/Controls/SymbolIcon.hpp"
#include "Views/Widgets/LiveViews/StatusBanners.hpp"
#include "Views/OperatorWindow/UpdateNotificationView.hpp"
#include "Views/Settings/Core/KeyboardVolumeTexts.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Settings/Core/UpdateTexts.hpp"
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/OperatorWindow/OperatorToolbar.hpp"
#include "Views/Routing/OutputRoutingView.hpp"
#include "Views/EQEditor/ParametricEQView.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {


constexpr int kTabSymbolSize = 16;

QWidget* tabPage(int index, DspAppState& state) {
    switch (index) {
        case 0: return new OutputRoutingView({{state.buses()}, state.status(), state.readModel()}, routing::kRoutingTexts);
        case 1: {
            const ControllerEnvironment& env = state.environment();
            return new ParametricEQView({state.status(), state.buses(), state.meters(), state.readModel(),
                                         *env.executor, *env.settings, *env.presets},
                                        eqeditor::kParametricEQPageTexts);
        }
        case 2: return new RoomCorrectionView({state.status(), state.buses(), state.environment(), state.makeMeasurementSession()},
                                          roomwizard::WizardStep{operatorwindow::kMeasureInitialStep},
                                          roomwizard::kRoomWizardTexts);
        case 3: return new ProfilesView(state.profiles(), ProfilesPresenter::messagesOf(state.status()));
        default:
            return new SettingsView({{state.status(), state.buses(), state.master(), state.volumeMonitor(), state.profiles(),
                                      state.settings()},
                                     state.processing(),
                                     state.nowPlayingFollower().nowPlaying,
                                     DspAppState::sharedUpdateChecker()},
                                    settings::kSettingsTexts);
    }
}

}  // namespace

OperatorWindowView::OperatorWindowView(DspAppState& state, std::optional<OperatorTab> initialTab, QWidget* parent)
    : QWidget(parent),
      state_(state),
      toolbar_(new OperatorToolbar({state.status(), state.processing(), state.master(), state.profiles(), state.meters()},
                                   operatorwindow::kOperatorToolbarTexts)),
      keyboardVolume_(new KeyboardVolumeControl(state.master(), state.volumeMonitor(), settings::kKeyboardVolumeTexts)),
      banner_(new ErrorBanner(errorBannerTexts(state.status()))),
      tabs_(new QTabWidget) {
    setObjectName(QStringLiteral("operatorWindowView"));
    keyboardVolume_->setObjectName(QStringLiteral("keyboardVolume"));
    setMinimumSize(operatorwindow::kMinimumWidth, operatorwindow::kMinimumHeight);
    if (initialTab) state_.operatorWindow().selectOperatorTab(*initialTab);

    tabs_->setObjectName(QStringLiteral("operatorTabs"));
    markFocusPane(tabs_);
    tabs_->setDocumentMode(true);
    for (int i = 0; i < static_cast<int>(operatorwindow::kTabs.size()); ++i) {
        tabs_->addTab(tabPage(i, state_), QString());
        setPlainTabText(tabs_, i, qtext(operatorwindow::kTabs[static_cast<std::size_t>(i)].title));
    }
    tabs_->setIconSize(QSize(kTabSymbolSize, kTabSymbolSize));
    restyleTabs();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(toolbar_);
    auto* divider = new DividerLine;
    divider->setObjectName(QStringLiteral("toolbarDivider"));
    stack->addWidget(divider);
    // As in the mixer window: the devices offered are not real, for as long as the program runs.
    if (state_.environment().noAudioSession) stack->addWidget(new NoAudioSessionBanner(support::kDesktopTexts));
    stack->addWidget(keyboardVolume_);
    stack->addWidget(new UnreadableWorkingSetBanner(unreadableWorkingSetReport(state_.status())));
    stack->addWidget(banner_);
    stack->addWidget(tabs_, 1);

    // The user's choice goes to the controller; the controller's value comes back through syncTab.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { selectTab(index); });
    watch(this, [this] { syncTab(); }, state_.operatorWindow().selectedOperatorTab.changed);
    syncTab();

    for (int i = 0; i < static_cast<int>(operatorwindow::kTabs.size()); ++i) {
        auto* shortcut = new QShortcut(QKeySequence(qtext(support::kOperatorTabs[i])), this);
        shortcut->setObjectName(QStringLiteral("tabShortcut%1").arg(i + 1));
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] { selectTab(i); });
    }
    const auto add = [this](const char* sequence, const char* name, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(qtext(sequence)), this);
        shortcut->setObjectName(qtext(name));
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Both also while stopped, when the A/B button is hidden; a refused A/B shows as the error text.
    add(support::kOperatorSpeakerControls, "abShortcut", [this] { (void)state_.master().toggleABCompare(); });
    add(support::kOperatorMasterMute, "muteShortcut", [this] { state_.master().toggleMasterMute(); });
    add(support::kOperatorToggleProcessing, "startStopShortcut", [this] { toolbar_->startStopButton()->click(); });

    presentUpdateNoticeWhileAvailable(this, DspAppState::sharedUpdateChecker(), settings::kUpdateTexts);
}

void OperatorWindowView::restyleTabs() {
    const QColor color = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    for (int i = 0; i < static_cast<int>(operatorwindow::kTabs.size()); ++i)
        tabs_->setTabIcon(i, SymbolIcon(qtext(operatorwindow::kTabs[static_cast<std::size_t>(i)].symbol), color, kTabSymbolSize).icon());
}

void OperatorWindowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyleTabs();
}

void OperatorWindowView::selectTab(int index) {
    const std::optional<OperatorTab> tab = operatorwindow::tabAt(index);
    if (!tab || state_.operatorWindow().selectedOperatorTab.get() == *tab) return;
    state_.operatorWindow().selectOperatorTab(*tab);
    syncTab();
}

void OperatorWindowView::syncTab() {
    const int index = operatorwindow::tabIndex(state_.operatorWindow().selectedOperatorTab.get());
    // An index outside the table leaves the shown tab as it is.
    if (operatorwindow::tabEntry(index) && tabs_->currentIndex() != index) applyFromModel(tabs_, [index](QTabWidget* tabs) { tabs->setCurrentIndex(index); });
}

}  // namespace veltro
