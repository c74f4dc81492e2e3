#include "App/AppShell.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "App/AfterFirstFrame.hpp"
#include "App/MixerWindow.hpp"
#include "App/OperatorWindowHost.hpp"
#include "App/ProgramEnd.hpp"
#include "App/TrayHost.hpp"
#include "App/TrayPanelFaces.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Models/FontScale.hpp"
#include "Models/PlaybackState.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Widgets/Kit/ComboBoxAccessible.hpp"
#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"
#include "Views/Support/ApplicationAccessible.hpp"
#include "Views/Support/FocusKeeper.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/TextScaleChange.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// The longest the tray waits for the window shown at launch to be drawn.
constexpr std::chrono::milliseconds kTrayWaitLimit{2000};

// `frame` moved inside `area`; where it is larger, its top-left corner stays on the area.
QRect movedInside(QRect frame, const QRect& area) {
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    return frame;
}

}  // namespace

AppShell::AppShell(DspAppState& state, std::unique_ptr<TrayHost> tray)
    : state_(state), tray_(std::move(tray)), wheelGuard_(std::make_unique<FocusWheelGuard>()),
      focusKeeper_(std::make_unique<FocusKeeper>()) {
    nameComboBoxesByTheirLabel();
    installApplicationAccessible();
    // Knows the keys held from the first one on, so that no question takes the press that opened it.
    QuestionInput::watch();
}

AppShell::~AppShell() {
    // Windows go before the controller they watch.
    popup_.reset();
    delete mixer_.data();
    delete operator_.data();
}

void AppShell::start(bool launchedForWindow) {
    // A new font size reaches the open windows at once.
    if (ViewServices::installed() && ViewServices::current().settings != nullptr)
        watch(this, [] { reloadTextScale(); }, ViewServices::current().settings->changed);
    if (launchedForWindow || state_.launch().isReviewMode()) {
        // The window comes first; whether the desktop has a tray (which may ask its session bus),
        // and the icon, wait until it is drawn. Meanwhile closing it does not end the program.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        showMixerWindow();
        auto* later = new AfterFirstFrame(this, [this] { openTray(); });
        // A window the desktop keeps from being drawn (started minimised) does not hold the tray back.
        QTimer::singleShot(kTrayWaitLimit, later, [later] { later->noWindow(); });
        return;
    }
    openTray();
    if (!hasTray_) showMixerWindow();
}

void AppShell::openTray() {
    hasTray_ = tray_ && tray_->isAvailable();
    QGuiApplication::setQuitOnLastWindowClosed(!hasTray_);
    if (!hasTray_) {
        // The window was closed before the tray was known: with none, that was the last window.
        if (!mixer_ || !mixer_->isVisible()) quitApplication();
        return;
    }
    updateTraySymbol();
    watch(this, [this] { updateTraySymbol(); }, state_.status().isProcessing.changed, state_.stalls().stalledBuses.changed,
          state_.status().playbackState.changed);
    tray_->show([this] { togglePanel(); });
    // The icon draws no text, so nothing has read the system's fonts yet: the list is read once the
    // icon is up, rather than by the first window opened from it (about 15 ms of its opening, and
    // about 1 MiB held).
    QTimer::singleShot(0, this, [] { (void)QFontDatabase::families(); });
}

void AppShell::updateTraySymbol() {
    const bool processing = state_.status().isProcessing.get();
    const PlaybackState& playback = state_.status().playbackState.get();
    const bool troubled = processing && playback.troubled();
    const bool stalled = !state_.stalls().stalledBuses.get().empty() || troubled;
    const std::string symbol = traySymbolName(stalled, processing);
    const std::string toolTip =
        trayToolTip(stalled, processing, troubled ? std::string(playback.kindText()) + ": " + playback.reason : std::string());
    if (toolTip != trayToolTip_) {
        trayToolTip_ = toolTip;
        tray_->setToolTip(toolTip);
    }
    if (symbol == traySymbol_) return;
    traySymbol_ = symbol;
    tray_->setSymbol(symbol);
}

void AppShell::reloadTextScale() {
    const Settings* settings = ViewServices::installed() ? ViewServices::current().settings : nullptr;
    if (settings == nullptr) return;
    TextScaleChange::apply(currentFontScale(*settings));
}

void AppShell::showMixerWindow() {
    if (!mixer_) {
        reloadTextScale();
        mixer_ = new MixerWindow(state_);
    }
    mixer_->setWindowState(mixer_->windowState() & ~Qt::WindowMinimized);
    mixer_->show();
    mixer_->raise();
    mixer_->activateWindow();
}

std::unique_ptr<OperatorWindowFactory> AppShell::makeOperatorWindowFactory() {
    return std::make_unique<QtOperatorWindowFactory>(state_, *this);
}

std::unique_ptr<ProfileImportChooser> AppShell::makeProfileImportChooser() {
    return std::make_unique<QtProfileImportChooser>(*this);
}

void AppShell::quitApplication() { endWithoutAsking(); }

void AppShell::togglePanel() {
    if (popup_ && popup_->isVisible()) {
        popup_->hide();
        return;
    }
    reloadTextScale();
    if (popup_ && panelTextScale_ != ViewTheme::textScale()) {
        popup_.reset();
        panel_ = nullptr;
    }
    if (!popup_) {
        panelTextScale_ = ViewTheme::textScale();
        popup_ = std::make_unique<QWidget>(nullptr, Qt::Popup);
        popup_->setObjectName(QStringLiteral("trayPanel"));
        // Read by assistive technology as a window of its own, named by the panel's title.
        popup_->setAccessibleName(qtext(traypanel::kTitle));
        auto* layout = new QVBoxLayout(popup_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // As tall as the panel, also when a question in it comes and goes.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        panel_ = new TrayPanelView(trayPanelParts(state_), this, support::kDesktopTexts,
                                   popup_.get());
        popup_->installEventFilter(this);
        panel_->setEnabled(!state_.launch().isReviewMode());
        layout->addWidget(panel_);
    }
    popup_->adjustSize();
    placePopup();
    popup_->show();
    // The panel's rows settle their size once shown.
    placePopup();
    popup_->activateWindow();
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_.get() && event->type() == QEvent::Resize && popup_->isVisible()) keepPopupOnScreen();
    return QObject::eventFilter(watched, event);
}

void AppShell::keepPopupOnScreen() {
    // Beside a known icon it is placed afresh; at the pointer it stays where it is as far as the screen lets it.
    if (tray_ && tray_->geometry().isValid()) {
        placePopup();
        return;
    }
    QScreen* screen = popup_->screen();
    if (screen == nullptr) return;
    const QRect frame = movedInside(popup_->geometry(), screen->availableGeometry());
    if (frame.topLeft() != popup_->pos()) popup_->move(frame.topLeft());
}

// Beside the icon, inside the screen's free area; at the pointer where the tray does not say where it is.
void AppShell::placePopup() {
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    const QPoint anchor = icon.isValid() ? QPoint(icon.left(), icon.bottom() + 1) : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(icon.isValid() ? icon.center() : anchor);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QSize size = popup_->size();
    QRect frame(anchor, size);
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Above the icon when it sits at the bottom of the screen.
        if (icon.isValid() && frame.bottom() > area.bottom()) frame.moveBottom(icon.top() - 1);
        frame = movedInside(frame, area);
    }
    popup_->move(frame.topLeft());
}

}  // namespace veltro
