/*
 * Builds the mixer window around one content view, with a menu whose actions reach the controller
 * either through the content's presenter or through the state. The constructor order matters:
 * content first, since the actions call into it, then the menu, whose height counts towards the
 * least size, then the placing, which reads that size. The frame is watched from placing onwards
 * and stored once more on destruction. The state is held by reference and must outlive the window.
 */
#include "App/MixerWindow.hpp"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "App/MixerWindowFaces.hpp"
#include "App/OperatorPreview.hpp"
#include "App/WindowFrame.hpp"
#include "App/WindowKeys.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/MixerWindow/Core/MixerContainerPresenter.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {

// Hands each showing of the content to the operator preview.
class ShowHook final : public QObject {
public:
    ShowHook(DspAppState& state, QWidget* content) : QObject(content), state_(state), content_(content) {
        // The content is also this object's parent, so the filter lives exactly as long as the
        // widget it watches and needs no owner elsewhere.
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == content_ && event->type() == QEvent::Show) OperatorPreview::capture(state_, content_);
        // False passes the event on, so the content still handles its own showing.
        return false;
    }

private:
    DspAppState& state_;
    QWidget* content_;
};

}  // namespace

MixerWindow::MixerWindow(DspAppState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setObjectName(QStringLiteral("mixer"));
    setWindowTitle(QString::fromUtf8(kTitle));
    // Closing destroys the window, so the destructor is also the path that stores the frame of a
    // closed window.
    setAttribute(Qt::WA_DeleteOnClose);

    content_ = MixerWindowFaces::makeContainer(state, this);
    setCentralWidget(content_);
    // Review mode disables the page only; the menu bar is outside the content and is not disabled
    // with it.
    content_->setEnabled(!state.launch().isReviewMode());
    new ShowHook(state, content_);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("DSP"));
    panic_ = menu->addAction(QStringLiteral("Panic (Mute All)"));
    panic_->setShortcut(QKeySequence(QString::fromUtf8(support::kPanic)));
    panic_->setShortcutContext(Qt::WindowShortcut);
    panic_->setObjectName(QStringLiteral("panicAction"));
    markWindowWideAction(panic_);
    // Goes through the content's own transport presenter, the same object the page holds, rather
    // than through a second path to the controller.
    connect(panic_, &QAction::triggered, this, [this] { content_->presenter().toolbar().transport().panic(); });
    webConsole_ = menu->addAction(QStringLiteral("Open web console"));
    connect(webConsole_, &QAction::triggered, this,
            [this] {
                // The port the API listens on; nothing to open while a free port is still being chosen.
                const std::string address = traypanel::webConsoleAddress(state_.status().controlServerPort.get());
                if (!address.empty()) (void)ViewServices::current().urlOpener->open(address);
            });
    // Disabled, saying why, while the listener is not up: the port may be someone else's.
    menu->setToolTipsVisible(true);
    // An empty reason means the console can be opened; any other text both disables the action and
    // becomes its tooltip, so the two cannot disagree.
    const auto followConsole = [this] {
        const std::string reason = traypanel::webConsoleUnavailableReason(state_.status().controlServerReady.get(),
                                                                          state_.status().controlServerProblem.get());
        webConsole_->setEnabled(reason.empty());
        setPlainToolTip(webConsole_, qtext(reason));
    };
    watch(this, followConsole, state_.status().controlServerReady.changed, state_.status().controlServerProblem.changed);
    // The watch covers later changes; this call sets the action for the state the window opens in.
    followConsole();
    toggleProcessing_ = menu->addAction(QStringLiteral("Toggle Processing"));
    toggleProcessing_->setShortcut(QKeySequence(QString::fromUtf8(support::kToggleProcessing)));
    toggleProcessing_->setShortcutContext(Qt::WindowShortcut);
    toggleProcessing_->setObjectName(QStringLiteral("toggleProcessingAction"));
    markWindowWideAction(toggleProcessing_);
    connect(toggleProcessing_, &QAction::triggered, this,
            [this] { content_->presenter().toolbar().transport().toggleProcessing(); });
    openOperator_ = menu->addAction(QStringLiteral("Operator Window"));
    openOperator_->setShortcut(QKeySequence(QString::fromUtf8(support::kOpenOperatorWindow)));
    openOperator_->setShortcutContext(Qt::WindowShortcut);
    connect(openOperator_, &QAction::triggered, this, [this] { state_.operatorWindow().showOperatorWindow(); });
    menu->addSeparator();
    closeWindow_ = makeCloseWindowAction(*this);
    menu->addAction(closeWindow_);
    quit_ = makeQuitAction(*this, state);
    menu->addAction(quit_);

    // Must come after the menu is filled, because minimumOn() asks the menu bar for its height,
    // and before placeOnScreen(), which uses minimumSize() as its lower bound.
    keepLeastSizeOnScreen(*this, [this](QSize available) { return minimumOn(available); });
    placeOnScreen();
}

// The widget part of the window still exists while this body runs, so its geometry can be read
// here.
MixerWindow::~MixerWindow() { rememberFrame(); }

QSize MixerWindow::openingSize(QSize wanted, QSize minimum, QSize available) {
    // The minimum is applied last and so wins over the screen. With 1280 × 900 wanted and a 600 ×
    // 400 minimum, 1024 × 700 available gives 1024 × 700, but 500 × 300 available gives 600 × 400.
    return wanted.boundedTo(available).expandedTo(minimum);
}

QSize MixerWindow::minimumOn(QSize available) const {
    // The view's minimum covers the page alone, so the menu bar's height is added: a 24 pixel bar
    // turns 680 into 704.
    const QSize content(MixerContainerView::kMinimumWidth,
                        MixerContainerView::kMinimumHeight + menuBar()->sizeHint().height());
    return leastSizeOn(content, QSize(kMinimumWidth, kMinimumHeight), minimumSizeHint(), available);
}

// Where the user left it; else large enough for the whole mixer page when the screen allows.
void MixerWindow::placeOnScreen() {
    // Comes before the early return, so that later moves are followed whether or not a stored
    // frame was found.
    keepWindowFrame(*this, kFrameKey, state_.launch().isReviewMode());
    if (restoreWindowFrame(*this, kFrameKey, state_.launch().isReviewMode())) return;
    const QScreen* display = screen();
    const QSize wanted = QSize(kDefaultWidth, kDefaultHeight).expandedTo(sizeHint());
    // Without a screen there is nothing to fit into or centre on, so only the lower bound applies.
    if (display == nullptr) {
        resize(wanted.expandedTo(minimumSize()));
        return;
    }
    const QRect area = display->availableGeometry();
    resize(openingSize(wanted, minimumSize(), roomOnScreen(area.size())));
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    // A window taller than the free area would be centred with its top above the screen. With the
    // area starting at 0 and 700 high, a 760 high window would start near -30; it is moved down to
    // 0 and runs over the bottom instead.
    move(frame.topLeft().y() < area.top() ? QPoint(frame.left(), area.top()) : frame.topLeft());
}

void MixerWindow::rememberFrame() { rememberWindowFrame(*this, kFrameKey, state_.launch().isReviewMode()); }

}  // namespace veltro
