#include "App/OperatorWindowHost.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "App/AppShell.hpp"
#include "App/MixerWindow.hpp"
#include "App/WindowFrame.hpp"
#include "App/WindowKeys.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Views/OperatorWindow/DetailWindowView.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

namespace {

Qt::WindowFlags flagsOf(const DetailWindowPresenter::WindowSpec& spec) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (spec.titled) flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (spec.closable) flags |= Qt::WindowCloseButtonHint;
    if (spec.minimisable) flags |= Qt::WindowMinimizeButtonHint;
    if (spec.resizable) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

}  // namespace

OperatorHostWindow::OperatorHostWindow(DspAppState& state, const DetailWindowPresenter::WindowSpec& spec,
                               std::weak_ptr<DetailWindowCloseObserver> observer)
    : QWidget(nullptr, flagsOf(spec)), observer_(std::move(observer)), remembers_(spec.resizable),
      reviewMode_(state.launch().isReviewMode()) {
    setObjectName(QStringLiteral("operator"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(spec.title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DetailWindowView(state, std::nullopt, this));
    makeCloseWindowAction(*this);
    makeQuitAction(*this, state);
    const QSize content(spec.contentWidth, spec.contentHeight);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (spec.resizable) {
        // Within the screen (a small one, or a large display scale), never below the minimum.
        const QSize room = screen != nullptr ? MixerWindow::roomFor(screen->availableGeometry().size()) : content;
        resize(MixerWindow::openingSize(content, minimumSizeHint(), room));
    } else {
        setFixedSize(content);
    }
    if (remembers_) keepWindowFrame(*this, kFrameKey, reviewMode_);
    if (remembers_ && restoreWindowFrame(*this, kFrameKey, reviewMode_)) return;
    if (spec.centred && screen != nullptr) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(), size());
        frame.moveCenter(area.center());
        move(frame.left(), std::max(frame.top(), area.top()));
    }
}

OperatorHostWindow::~OperatorHostWindow() {
    if (remembers_) rememberWindowFrame(*this, kFrameKey, reviewMode_);
}

void OperatorHostWindow::closeEvent(QCloseEvent* event) {
    if (auto observer = observer_.lock()) observer->windowWillClose();
    QWidget::closeEvent(event);
}

QtDetailWindowPresenter::QtDetailWindowPresenter(DspAppState& state, AppShell& shell) : state_(state), shell_(&shell) {}

std::shared_ptr<void> QtDetailWindowPresenter::createWindow(const WindowSpec& spec,
                                                            std::weak_ptr<DetailWindowCloseObserver> observer) {
    AppShell::reloadTextScale();
    auto* window = new OperatorHostWindow(state_, spec, std::move(observer));
    if (shell_) shell_->adoptOperatorWindow(window);
    return std::make_shared<QPointer<QWidget>>(window);
}

QWidget* QtDetailWindowPresenter::windowOf(const std::shared_ptr<void>& handle) {
    if (!handle) return nullptr;
    return static_cast<QPointer<QWidget>*>(handle.get())->data();
}

void QtDetailWindowPresenter::bringToFront(const std::shared_ptr<void>& handle) {
    QWidget* window = windowOf(handle);
    if (window == nullptr) return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QtProfileImportChooser::QtProfileImportChooser(AppShell& shell) : shell_(&shell) {}

void QtProfileImportChooser::choose(const ProfileImportRequest& request, Completion completion) {
    QWidget* parent = shell_ ? shell_->mixerWindow() : nullptr;
    ViewServices::current().dialogs->openFilesAndFolders(
        parent, DialogService::OpenFilesAndFolders{request.title, request.message, request.startFolder}, std::move(completion));
}

}  // namespace veltro
