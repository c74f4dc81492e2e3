#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace veltro {

// Where the user left a top-level window: Qt's saved geometry under `key` in the standard settings.
// Review mode neither reads nor writes it.

// How long a frame holds still before it is stored, as the working set waits after an edit.
inline constexpr double kFrameSaveDelaySeconds = 0.5;
// What a screen with `available` free (logical pixels) leaves for a window's content once the
// window manager's title bar and borders are allowed for.
inline constexpr int kFrameAllowance = 48;
inline QSize roomOnScreen(QSize available) { return available - QSize(kFrameAllowance / 2, kFrameAllowance); }
// The smallest size a window takes on such a screen: its `design` minimum where the room allows,
// else the whole room; never below `floor` nor below what its bars and controls `need`. What does
// not fit then scrolls in the window's pages.
QSize leastSizeOn(QSize design, QSize floor, QSize need, QSize available);
// Sets the window's minimum to `leastOn` of the area free on the screen it is on, and again whenever
// its font changes (larger text needs wider bars) or it moves to another screen.
void keepLeastSizeOnScreen(QWidget& window, std::function<QSize(QSize available)> leastOn);

// A frame fitted to the area a screen leaves for windows: the content no larger than the area less
// the decoration (and no smaller than `minimum`), the outer frame moved inside the area so that its
// title bar and buttons are on it. `position` is the outer frame's top-left (what QWidget::move
// takes for a top-level window), `size` the content's.
struct FittedFrame {
    QPoint position;
    QSize size;
    bool operator==(const FittedFrame&) const = default;
};
FittedFrame fittedFrame(QPoint position, QSize size, QMargins decoration, QRect available, QSize minimum);

// A stored frame: the outer frame's origin as QWidget::pos() reads it and move() takes it (the same
// coordinates both ways, so a window comes back exactly where it was), the content's size, and
// whether it was maximised (then origin and size are its normal frame's).
struct StoredFrame {
    QPoint origin;
    QSize size;
    bool maximized = false;
    bool operator==(const StoredFrame&) const = default;
};
std::string encodeStoredFrame(const StoredFrame& frame);
// Nothing for text that is no stored frame (a frame of an older build included).
std::optional<StoredFrame> decodeStoredFrame(std::string_view text);
// Where a window's frame is stored at a display scale: frames at 1× and at 2× are kept apart, so a
// start at one scale finds the user's frame of that scale.
std::string frameKeyAtScale(std::string_view key, double devicePixelRatio);

// Puts the window where it was left, fitted to the screen it is on now; false when nothing usable
// is stored (the caller places it).
bool restoreWindowFrame(QWidget& window, std::string_view key, bool reviewMode);
void rememberWindowFrame(const QWidget& window, std::string_view key, bool reviewMode);
// Fits a window that is neither maximised nor full screen to the screen under its centre (the
// primary screen when none is), with its own decoration once shown. Before that no decoration is
// guessed: a frame that fits stays exactly where it is (its origin, where the title bar starts, is
// kept on the screen either way), and the first show fits it again with the real one.
void fitWindowToScreen(QWidget& window);
// From now on the window's frame is stored kFrameSaveDelaySeconds after it last moved, was resized
// or changed state, on the view services' executor, so that it outlives a run that never ends
// normally. The first show fits it again with the decoration the window manager gave it.
void keepWindowFrame(QWidget& window, std::string_view key, bool reviewMode);

}  // namespace veltro
