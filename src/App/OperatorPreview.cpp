#include "App/OperatorPreview.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "App/OperatorPreviewFactories.hpp"
#include "App/OperatorPreviewScreens.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetCapture.hpp"

namespace veltro {

namespace {

// The entry's content size, on a real display no larger than the screen leaves a window (its frame
// taken off): each screen is photographed as it fits that display.
QSize contentSize(const preview::PreviewScreen& entry) {
    QSize size(entry.size.width, entry.size.height);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || QGuiApplication::platformName() == QStringLiteral("offscreen")) return size;
    constexpr int kFrameRoom = 40;
    const QSize available = screen->availableSize() - QSize(0, kFrameRoom);
    return size.boundedTo(available);
}

// The preview window's content: holds one screen, filling it or centred at the screen's own size.
class PreviewHost final : public QWidget {
public:
    PreviewHost(const preview::PreviewScreen& entry, preview::BuiltScreen screen)
        : screen_(screen.widget), placement_(screen.placement), base_(contentSize(entry)) {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowTransparentForInput |
                       Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QString::fromUtf8(preview::kWindowTitle));
        setFixedSize(base_);
        ViewTheme::applyAppearance(this, Appearance::Dark);
        screen_->setAttribute(Qt::WA_TransparentForMouseEvents);
        screen_->setParent(this);
        ViewTheme::applyAppearance(screen_, Appearance::Dark);
        place();
        if (placement_ == preview::Placement::Centred) screen_->installEventFilter(this);
    }

    // Lays the screen out and puts it where its placement says. A screen shown at its own size gets
    // a window it fits in, however its size settles once shown.
    void place() {
        screen_->ensurePolished();
        if (screen_->layout() != nullptr) screen_->layout()->activate();
        if (placement_ == preview::Placement::Centred)
            setFixedSize(base_.expandedTo(screen_->sizeHint()).expandedTo(screen_->minimumSize()));
        const QSize wanted = placement_ == preview::Placement::Fill ? size() : screen_->sizeHint();
        const QSize bounded = wanted.expandedTo(screen_->minimumSize()).boundedTo(screen_->maximumSize());
        screen_->setGeometry((width() - bounded.width()) / 2, (height() - bounded.height()) / 2, bounded.width(),
                             bounded.height());
    }

protected:
    // The screen's size settles once it is shown: the window follows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == screen_ && event->type() == QEvent::LayoutRequest) place();
        return false;
    }

private:
    QWidget* screen_;
    preview::Placement placement_;
    QSize base_;  // the entry's content size
};

// One capture run. Owns itself: it ends (and is deleted) after the notes file, or after a failure.
class CaptureRun final {
public:
    static void start(DspAppState& state, QWidget* startedBy, std::filesystem::path folder) {
        auto* run = new CaptureRun(state, startedBy, std::move(folder));
        run->begin();
    }

    ~CaptureRun() {
        if (wait_ != 0) executor_.cancel(wait_);
        for (const preview::BuiltScreen& screen : built_) delete screen.widget;
    }

private:
    CaptureRun(DspAppState& state, QWidget* startedBy, std::filesystem::path folder)
        : state_(state), executor_(*ViewServices::current().executor), folder_(std::move(folder)) {
        if (startedBy != nullptr)
            QObject::connect(startedBy, &QObject::destroyed, &guard_, [this] { fail(preview::kCancelled); });
    }
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    void begin() {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (ec) {
            fail("Cannot create the folder \"" + folder_.string() + "\": " + ec.message());
            return;
        }
        // The list and its views are made once, before the first window.
        const std::optional<Uuid> selected = state_.buses().selectedBusId.get();
        screens_ = preview::previewScreens(selected.has_value());
        for (const preview::PreviewScreen& entry : screens_) built_.push_back(preview::buildScreen(state_, entry, selected));
        showNext();
    }

    void showNext() {
        if (next_ == screens_.size()) {
            std::string error;
            if (!writeFileAtomically(folder_ / preview::kNotesFile, preview::kNotes, &error, FileAccess::UserUmask)) {
                fail("Cannot save \"" + std::string(preview::kNotesFile) + "\": " + error);
                return;
            }
            delete this;
            return;
        }
        const preview::PreviewScreen& entry = screens_[next_];
        if (entry.kind == preview::ScreenKind::OperatorWindow) state_.operatorWindow().selectOperatorTab(static_cast<OperatorTab>(entry.argument));
        preview::BuiltScreen& screen = built_[next_];
        window_.reset(new PreviewHost(entry, screen));
        screen.widget = nullptr;  // the window holds it now
        if (const QScreen* display = QGuiApplication::primaryScreen())
            window_->move(display->availableGeometry().center() - window_->rect().center());
        window_->show();
        window_->place();
        if (const QScreen* display = QGuiApplication::primaryScreen())
            window_->move(display->availableGeometry().center() - window_->rect().center());
        wait_ = executor_.postAfter(preview::kSettle, [this] {
            wait_ = 0;
            photograph();
        });
    }

    void photograph() {
        const preview::PreviewScreen& entry = screens_[next_];
        window_->place();
        const std::string fileName = entry.name + ".png";
        std::string error;
        if (!captureWidgetPng(window_.get(), folder_ / fileName, &error)) {
            fail("Cannot save the screenshot \"" + fileName + "\": " + error);
            return;
        }
        window_->close();
        window_.reset();
        ++next_;
        showNext();
    }

    // Ends the run: the description alone goes to the error file; nothing more is taken.
    void fail(const std::string& description) {
        if (wait_ != 0) executor_.cancel(wait_);
        wait_ = 0;
        if (window_) window_->close();
        window_.reset();
        // The error file is the run's last word; when it cannot be written there is nobody to tell.
        // An empty folder name names no folder, so there is nowhere to put it.
        if (!folder_.empty())
            (void)writeFileAtomically(folder_ / preview::kErrorFile, description, nullptr, FileAccess::UserUmask);
        delete this;
    }

    DspAppState& state_;
    Executor& executor_;
    std::filesystem::path folder_;
    QObject guard_;  // ends the connection to `startedBy` with the run
    std::vector<preview::PreviewScreen> screens_;
    std::vector<preview::BuiltScreen> built_;
    std::size_t next_ = 0;
    std::unique_ptr<PreviewHost> window_;
    Executor::TimerId wait_ = 0;
};

}  // namespace

namespace OperatorPreview {

std::optional<std::string> directory() { return preview::PreviewEnvironment::ofProcess().directory; }

void capture(DspAppState& state, QWidget* content) {
    if (auto folder = preview::captureFolder(preview::PreviewEnvironment::ofProcess())) CaptureRun::start(state, content, std::move(*folder));
}

}  // namespace OperatorPreview

}  // namespace veltro
