/*
 * Stores a window's place and size in the settings, restores them, and keeps the window within its
 * screen. Two event filters, each a child of the window it watches, do the continuous work:
 * FrameKeeper saves a frame once it has held still and fits the window when its decoration is
 * known, while LeastSizeKeeper renews the minimum size. Positions include the window manager's
 * frame and sizes do not, as QWidget's move() and resize() expect. Stored frames are short texts
 * under a key that depends on the display scale.
 */
#include "App/WindowFrame.hpp"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "Platform/Async/Executor.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

namespace {

// Null means that frames are neither read nor stored: in review mode, before the view services are
// installed, or when they hold no settings.
Settings* frameSettings(bool reviewMode) {
    if (reviewMode || !ViewServices::installed()) return nullptr;
    return ViewServices::current().settings;
}

// Stores the frame once it has held still; fits it again at the first show.
class FrameKeeper final : public QObject {
public:
    FrameKeeper(QWidget& window, std::string_view key, bool reviewMode)
        : QObject(&window), window_(&window), key_(key), reviewMode_(reviewMode) {
        window.installEventFilter(this);
    }
    ~FrameKeeper() override { cancel(); }
    FrameKeeper(const FrameKeeper&) = delete;
    FrameKeeper& operator=(const FrameKeeper&) = delete;

protected:
    // Returns false throughout, so the window still handles its own events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::Show:
                if (!shown_) {
                    // Only the first show asks for a fit; hiding and showing the window later
                    // leaves it where the user put it.
                    shown_ = true;
                    fitPending_ = true;
                    fitOnceDecorated();
                }
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                // Moves and resizes of a hidden window come from the program setting it up, not
                // from the user.
                if (!window_->isVisible()) break;
                fitOnceDecorated();
                schedule();
                break;
            default:
                break;
        }
        return false;
    }

private:
    // The window manager's decoration is known once the frame differs from the content.
    void fitOnceDecorated() {
        if (!fitPending_ || window_->frameGeometry() == window_->geometry()) return;
        // Cleared before fitting, because the fit's own resize and move come back through this
        // filter.
        fitPending_ = false;
        fitWindowToScreen(*window_);
    }
    void schedule() {
        if (!ViewServices::installed() || ViewServices::current().executor == nullptr) return;
        // Each change restarts the wait, so a drag leads to one save after it ends instead of one
        // per step.
        cancel();
        const auto delay = std::chrono::nanoseconds(std::llround(kFrameSaveDelaySeconds * 1e9));
        pending_ = ViewServices::current().executor->postAfter(delay, [self = QPointer<FrameKeeper>(this)] {
            if (self.isNull()) return;
            // The timer has fired, so its id is dropped before anything could try to cancel it.
            self->pending_ = 0;
            if (self->window_) rememberWindowFrame(*self->window_, self->key_, self->reviewMode_);
        });
    }
    void cancel() {
        if (pending_ != 0 && ViewServices::installed() && ViewServices::current().executor != nullptr)
            ViewServices::current().executor->cancel(pending_);
        // Zero stands for no timer waiting.
        pending_ = 0;
    }

    QPointer<QWidget> window_;
    std::string key_;
    bool reviewMode_;
    bool shown_ = false;
    bool fitPending_ = false;
    Executor::TimerId pending_ = 0;
};

}  // namespace

// Works on content sizes and converts with the decoration's margins. With a 1280 x 720 area at
// 0,0, a 30 pixel title bar and a 1400 x 800 window at 100,50, the room is 1280 x 690; the content
// shrinks to that, the outer size is 1280 x 720, and the position becomes 0,0.
FittedFrame fittedFrame(QPoint position, QSize size, QMargins decoration, QRect available, QSize minimum) {
    const QSize room = available.size().shrunkBy(decoration);
    // The minimum is applied last and wins over the room.
    const QSize fitted = size.boundedTo(room).expandedTo(minimum);
    const QSize outer = fitted.grownBy(decoration);
    // Too large even at its minimum: the top-left corner (the title bar's start) stays on the area.
    const int x = std::max(available.left(), std::min(position.x(), available.left() + available.width() - outer.width()));
    const int y = std::max(available.top(), std::min(position.y(), available.top() + available.height() - outer.height()));
    return {QPoint(x, y), fitted};
}

// Only the design size yields to the screen; need and floor are applied afterwards and may exceed
// it. A design of 800 x 500 with room for 700 x 450, a need of 640 x 480 and a floor of 600 x 400
// gives 700 x 480.
QSize leastSizeOn(QSize design, QSize floor, QSize need, QSize available) {
    return design.boundedTo(roomOnScreen(available)).expandedTo(need).expandedTo(floor);
}

namespace {

// Keeps a window's minimum at its least size on the screen it is on.
class LeastSizeKeeper final : public QObject {
public:
    LeastSizeKeeper(QWidget& window, std::function<QSize(QSize)> leastOn)
        : QObject(&window), window_(&window), leastOn_(std::move(leastOn)) {
        window.installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new font changes what the content needs, and a new screen changes what is available.
        if (watched == window_ && (event->type() == QEvent::FontChange || event->type() == QEvent::ScreenChangeInternal))
            fit();
        return false;
    }

private:
    void fit() {
        const QScreen* screen = window_->screen();
        // Without a screen the largest widget size stands for the free area, so the screen sets no
        // limit.
        window_->setMinimumSize(leastOn_(screen != nullptr ? screen->availableGeometry().size()
                                                           : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
    }

    QWidget* window_;
    std::function<QSize(QSize)> leastOn_;
};

}  // namespace

void keepLeastSizeOnScreen(QWidget& window, std::function<QSize(QSize)> leastOn) {
    // Not leaked: the window is its parent and deletes it.
    new LeastSizeKeeper(window, std::move(leastOn));
}

void fitWindowToScreen(QWidget& window) {
    // The window manager sets the size in these states, so there is nothing to fit.
    if (window.isMaximized() || window.isFullScreen()) return;
    const QRect frame = window.frameGeometry();
    // Finds no screen when the frame's centre lies off them all, for instance after a monitor was
    // removed; the fallbacks follow.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect content = window.geometry();
    // right() and bottom() are one less than the true edge in both rectangles, so the differences
    // come out exact. A hidden window has no known decoration yet and counts as having none.
    const QMargins decoration =
        window.isVisible() && frame != content
            ? QMargins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                       frame.bottom() - content.bottom())
            : QMargins();
    const FittedFrame fitted =
        fittedFrame(frame.topLeft(), content.size(), decoration, screen->availableGeometry(), window.minimumSize());
    if (fitted.size != content.size()) window.resize(fitted.size);
    if (fitted.position != frame.topLeft()) window.move(fitted.position);
}

namespace {
// Marks the format. Texts with another tag are refused by decodeStoredFrame(), and the window then
// opens as if nothing were stored.
constexpr std::string_view kFrameTag = "frame1";
}  // namespace

// Gives, for example, "frame1 100 60 1280 800 0": left, top, width, height and whether maximised.
std::string encodeStoredFrame(const StoredFrame& frame) {
    std::string text(kFrameTag);
    for (const int value : {frame.origin.x(), frame.origin.y(), frame.size.width(), frame.size.height(), frame.maximized ? 1 : 0})
        text += ' ' + std::to_string(value);
    return text;
}

std::optional<StoredFrame> decodeStoredFrame(std::string_view text) {
    if (!text.starts_with(kFrameTag)) return std::nullopt;
    text.remove_prefix(kFrameTag.size());
    int values[5] = {};
    for (int& value : values) {
        // Exactly one space before each number; this also refuses a longer tag such as "frame12".
        if (text.empty() || text.front() != ' ') return std::nullopt;
        text.remove_prefix(1);
        // Accepts a minus sign, which a screen left of or above the main one needs, and reports a
        // number too large for int as an error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
    // Refuses trailing text, an empty or negative size, and a maximised flag other than 0 or 1.
    if (!text.empty() || values[2] <= 0 || values[3] <= 0 || (values[4] != 0 && values[4] != 1)) return std::nullopt;
    return StoredFrame{QPoint(values[0], values[1]), QSize(values[2], values[3]), values[4] == 1};
}

std::string frameKeyAtScale(std::string_view key, double devicePixelRatio) {
    const long percent = std::lround(devicePixelRatio * 100.0);
    if (percent == 100) return std::string(key);
    return std::string(key) + "@" + std::to_string(percent) + "%";
}

namespace {
std::string frameKeyOf(const QWidget& window, std::string_view key) { return frameKeyAtScale(key, window.devicePixelRatioF()); }
}  // namespace

// On false the window is untouched, so the caller can place it itself.
bool restoreWindowFrame(QWidget& window, std::string_view key, bool reviewMode) {
    Settings* settings = frameSettings(reviewMode);
    if (settings == nullptr) return false;
    const auto bytes = settings->getBytes(frameKeyOf(window, key));
    if (!bytes) return false;
    const auto frame = decodeStoredFrame(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!frame) return false;
    window.resize(frame->size);
    window.move(frame->origin);
    fitWindowToScreen(window);
    // Maximised last: fitWindowToScreen() skips a maximised window, and the frame set above is the
    // one it returns to when un-maximised.
    if (frame->maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

void rememberWindowFrame(const QWidget& window, std::string_view key, bool reviewMode) {
    Settings* settings = frameSettings(reviewMode);
    if (settings == nullptr) return;
    StoredFrame frame{window.pos(), window.size(), window.isMaximized()};
    if (frame.maximized) {
        // The normal frame's content; its origin less the decoration the window has now.
        const QRect normal = window.normalGeometry();
        // normalGeometry() excludes the decoration but move() includes it. With the content at
        // 0,30 in a frame at 0,0, a normal content origin of 200,130 is stored as 200,100.
        frame.origin = normal.topLeft() - (window.geometry().topLeft() - window.pos());
        frame.size = normal.size();
    }
    const std::string text = encodeStoredFrame(frame);
    settings->setBytes(frameKeyOf(window, key), SettingBytes(text.begin(), text.end()));
}

void keepWindowFrame(QWidget& window, std::string_view key, bool reviewMode) {
    if (frameSettings(reviewMode) == nullptr) return;
    // The window owns the keeper as its parent, so watching ends with the window.
    new FrameKeeper(window, key, reviewMode);
}

}  // namespace veltro
