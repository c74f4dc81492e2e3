/*
 * Puts the Operator view into a top-level window and gives the controller a handle to it. The
 * factory builds the window, registers it with the shell and returns a handle that merely watches
 * it, because the window deletes itself on closing. Construction follows a fixed order: content,
 * minimum size, opening size, then the stored frame or a centred place. Closing tells the observer
 * first, and the destructor stores the last frame. The import chooser finds a parent window and
 * passes the request on to the dialog service.
 */
#include "App/OperatorWindowHost.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "App/AppShell.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "App/MixerWindow.hpp"
#include "App/WindowFrame.hpp"
#include "App/WindowKeys.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

namespace {

// The window as the controller keeps it; it goes with the window.
class QtOperatorWindowHandle final : public OperatorWindowHandle {
public:
    explicit QtOperatorWindowHandle(QWidget* window) : window_(window) {}
    QWidget* window() const { return window_.data(); }

private:
    // Turns null by itself when Qt deletes the window, so a handle kept too long names nothing
    // instead of a dead widget.
    QPointer<QWidget> window_;
};

// CustomizeWindowHint switches off the default title bar hints, so the title and each button
// appear only when the spec asks for them.
Qt::WindowFlags flagsOf(const OperatorWindowFactory::WindowSpec& spec) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (spec.titled) flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (spec.closable) flags |= Qt::WindowCloseButtonHint;
    if (spec.minimisable) flags |= Qt::WindowMinimizeButtonHint;
    if (spec.resizable) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

}  // namespace

OperatorHostWindow::OperatorHostWindow(DspAppState& state, const OperatorWindowFactory::WindowSpec& spec,
                               std::weak_ptr<OperatorWindowCloseObserver> observer)
    : QWidget(nullptr, flagsOf(spec)), observer_(std::move(observer)), remembers_(spec.resizable),
      reviewMode_(state.launch().isReviewMode()) {
    setObjectName(QStringLiteral("operator"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(spec.title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view goes in before any sizing, because minimumOn() reads minimumSizeHint(), which
    // depends on the layout's content.
    layout->addWidget(assembleOperatorWindowView(state, std::nullopt, this));
    makeCloseWindowAction(*this);
    makeQuitAction(*this, state);
    const QSize content(spec.contentWidth, spec.contentHeight);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (spec.resizable) {
        // This sets the minimum at once as well as on later changes, so minimumSize() is already
        // valid for the opening size below.
        keepLeastSizeOnScreen(*this, [this](QSize available) { return minimumOn(available); });
        // Within the screen (a small one, or a large display scale), never below the minimum.
        const QSize room = screen != nullptr ? roomOnScreen(screen->availableGeometry().size()) : content;
        resize(MixerWindow::openingSize(content, minimumSize(), room));
    } else {
        setFixedSize(content);
    }
    // Watching starts before the restore, yet the restore schedules no save: the keeper ignores
    // moves and resizes while the window is hidden.
    if (remembers_) keepWindowFrame(*this, kFrameKey, reviewMode_);
    if (remembers_ && restoreWindowFrame(*this, kFrameKey, reviewMode_)) return;
    if (spec.centred && screen != nullptr) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(), size());
        frame.moveCenter(area.center());
        // A window taller than the free area keeps its top edge on it: with the area from y 30 and
        // 700 high, a height of 900 centres at -70, and the maximum makes that 30.
        move(frame.left(), std::max(frame.top(), area.top()));
    }
}

QSize OperatorHostWindow::minimumOn(QSize available) const {
    return leastSizeOn(QSize(operatorwindow::kMinimumWidth, operatorwindow::kMinimumHeight), QSize(kFloorWidth, kFloorHeight),
                       minimumSizeHint(), available);
}

OperatorHostWindow::~OperatorHostWindow() {
    // Stored directly, since the delayed save still pending is cancelled when the keeper, a child
    // of this window, is destroyed.
    if (remembers_) rememberWindowFrame(*this, kFrameKey, reviewMode_);
}

void OperatorHostWindow::closeEvent(QCloseEvent* event) {
    // The observer is held weakly and may be gone before the window.
    if (auto observer = observer_.lock()) observer->windowWillClose();
    QWidget::closeEvent(event);
}

QtOperatorWindowFactory::QtOperatorWindowFactory(DspAppState& state, AppShell& shell) : state_(state), shell_(&shell) {}

std::shared_ptr<OperatorWindowHandle> QtOperatorWindowFactory::createWindow(const WindowSpec& spec,
                                                                           std::weak_ptr<OperatorWindowCloseObserver> observer) {
    // The window's constructor already measures its content, so the text scale is reloaded before
    // it.
    AppShell::reloadTextScale();
    auto* window = new OperatorHostWindow(state_, spec, std::move(observer));
    if (shell_) shell_->adoptOperatorWindow(window);
    return std::make_shared<QtOperatorWindowHandle>(window);
}

QWidget* QtOperatorWindowFactory::windowOf(const std::shared_ptr<OperatorWindowHandle>& handle) {
    // A null handle and one of another type both give null here.
    const auto* made = dynamic_cast<const QtOperatorWindowHandle*>(handle.get());
    return made != nullptr ? made->window() : nullptr;
}

void QtOperatorWindowFactory::bringToFront(const std::shared_ptr<OperatorWindowHandle>& handle) {
    QWidget* window = windowOf(handle);
    if (window == nullptr) return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QtProfileImportChooser::QtProfileImportChooser(AppShell& shell) : shell_(&shell) {}

void QtProfileImportChooser::choose(const ProfileImportRequest& request, Completion completion) {
    // Over the window the import was started from (the Operator window or the mixer).
    QWidget* parent = QApplication::activeWindow();
    // A popup closes when focus moves on, so it cannot carry the dialog; the mixer window stands
    // in, or no parent once the shell is gone.
    if (parent == nullptr || parent->windowType() == Qt::Popup) parent = shell_ ? shell_->mixerWindow() : nullptr;
    ViewServices::current().dialogs->openFilesAndFolders(
        parent, DialogService::OpenFilesAndFolders{request.title, request.message, request.startFolder}, std::move(completion));
}

}  // namespace veltro
