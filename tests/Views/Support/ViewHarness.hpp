#pragma once

// The headless UI harness: the view services of one test over a virtual-time executor, pumping,
// input through the window system, tree outlines, shortcut checks and PNG capture.
#include <QColor>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QRect>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>
#include <gtest/gtest.h>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/ViewFakes.hpp"
#include "support/SimulatedMachine.hpp"

// Test failures show Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class QMenu;

namespace veltro::testing {

class ViewHarness {
public:
    ViewHarness(ManualExecutor& executor, Settings& settings);
    virtual ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    // Runs due executor work and Qt's posted events (deferred deletes included) until both are idle.
    void pump();
    // Moves virtual time on, running what falls due, then pumps.
    void advance(std::chrono::nanoseconds dt);

    // Lookup. Tests find widgets by object name; `byText` matches the shown text of labels, buttons
    // and line edits among visible widgets, for checking what a user reads. The type is checked with
    // dynamic_cast, since findChild<T*> matches on the nearest class with a meta-object of its own.
    template <typename T = QWidget>
    static T* byName(QWidget* root, const QString& objectName) {
        for (QObject* child : root->findChildren<QObject*>(objectName))
            if (auto* typed = dynamic_cast<T*>(child)) return typed;
        return nullptr;
    }
    // Every widget of that name and type under `root`, depth first with children in creation order
    // (the rows of a list).
    template <typename T = QWidget>
    static QList<T*> allByName(QWidget* root, const QString& objectName) {
        QList<T*> found;
        for (QObject* child : root->findChildren<QObject*>(objectName))
            if (auto* typed = dynamic_cast<T*>(child)) found.append(typed);
        return found;
    }
    static QWidget* byText(QWidget* root, const QString& text);

    // Input through the window system (the widget's window must be shown). Positions are the
    // widget's own; a null position is its centre.
    void click(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton);
    void doubleClick(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {});
    void press(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {});
    void release(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {});
    // Press at `from`, `steps` moves to `to` carrying the button and modifiers, release at `to`.
    void drag(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}, int steps = 4);
    // A spontaneous wheel event at `pos`, delivered to the widget under it and propagated as a real one.
    void wheel(QWidget* widget, QPoint pos, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers = {});
    void key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    // A key as the window system delivers it to `widget`'s window (to the open popup while one
    // shows): its shortcut check, then its press, then its release. And the press alone (an
    // auto-repeated one, as it comes while the key is held) or the release alone.
    void systemKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    void systemKeyPress(QWidget* widget, Qt::Key key, bool autoRepeat = false);
    void systemKeyRelease(QWidget* widget, Qt::Key key);
    // Focuses `start`, then presses Tab `presses` times where the focus is: the widgets that had the
    // focus, `start` first.
    std::vector<QWidget*> tabThrough(QWidget* start, int presses);
    // Where a Tab sequence goes against reading order (up a row, or left within a row) as laid out in
    // `root`: one line per such step, naming both widgets. A widget outside `root`, one seen before or
    // one that holds the previous widget (the chain came round) ends the sequence.
    static QStringList againstReadingOrder(QWidget* root, const std::vector<QWidget*>& visited);
    // Tabs from the first Tab stop of `root` in reading order (top to bottom, then left to right)
    // through `presses` stops, and says where the sequence goes against reading order.
    QStringList tabAgainstReadingOrder(QWidget* root, int presses);
    void keys(QWidget* widget, const QString& text);
    void shortcut(QWidget* widget, const QKeySequence& sequence);
    // Makes `window` the active window (offscreen, a shown window is active only after a turn).
    void activate(QWidget* window);
    // Asks the widget for its context menu, as a right click near its top left corner does; the
    // menu it then shows, or null.
    QMenu* openContextMenu(QWidget* widget);

    // One line per visible widget, indented by depth, children in reading order (top to bottom, then
    // left to right): class, #object name, "text", [disabled], x,y wxh (a window: wxh).
    static QString outline(QWidget* root);
    // Key sequences bound more than once among the window's enabled actions and shortcuts.
    static QStringList duplicateShortcuts(QWidget* window);

    // What a capture test checks in each picture it wrote.
    using PictureCheck = std::function<void(const QImage& picture, Appearance appearance)>;
    // Lays the widget out and writes <name>-light.png and <name>-dark.png into the artefact folder.
    // Each picture must show the text of every label in view. `check` gets each picture as it was
    // written, while the widget still wears that appearance, so its widgets' palettes are those the
    // picture was drawn with.
    void capture(QWidget* widget, const QString& name, const PictureCheck& check = {});
    static std::filesystem::path artifactFolder();

    // Reading a picture of `root`, which may be drawn at a higher device pixel ratio. Places are a
    // widget's own logical pixels; `part` is a rectangle of the widget (null: all of it).
    static QRect areaOf(const QImage& picture, const QWidget* root, const QWidget* widget, QRect part = {});
    static QColor pixelOf(const QImage& picture, const QWidget* root, const QWidget* widget, QPoint point);
    // The pixels of `area` (picture pixels) within `tolerance` of `colour`: the sum of the red,
    // green and blue differences.
    static int pixelsNear(const QImage& picture, QRect area, const QColor& colour, int tolerance);
    // Whether a column of `widget` (x in its own pixels) shows `colour` anywhere: how far a fill reaches.
    static bool columnShows(const QImage& picture, const QWidget* root, const QWidget* widget, int x, const QColor& colour);
    // Whether the picture shows `colour`, give or take rounding, somewhere over `widget`.
    static bool shows(const QImage& picture, const QWidget* root, const QWidget* widget, const QColor& colour, QRect part = {});
    // Which colour a label's text is looked for in: its palette's, or any that stands out from its
    // ground (for labels that paint their own).
    enum class TextInk { Own, Any };
    // The labels wholly in view under `root` whose area in the picture holds no pixel of their text:
    // nearer their own colour than halfway from the area's ground, or with `Any` far from the
    // ground. The texts the picture does not show, each with its colours; `looked` gets how many
    // labels were read.
    static QStringList textsNotShown(const QImage& picture, QWidget* root, int* looked = nullptr, TextInk ink = TextInk::Own);

    FakeDialogService dialogs;
    FakeShellActions shell;
    RecordingUrlOpener urls;

private:
    ManualExecutor& executor_;
    Settings& settings_;
    ScopedViewServices services_;
};

// What a widget test without a controller runs on: virtual time and settings in memory.
struct ViewMachine {
    static constexpr std::int64_t kStartUptimeNanos = 1000LL * 1'000'000'000LL;
    static constexpr double kStartWallSeconds = 1'800'000'000.0;
    VirtualClock clock{kStartUptimeNanos, kStartWallSeconds};
    SharedClockGuard sharedClock{clock};
    ManualExecutor executor{clock};
    InMemorySettings settings;
};

// The fixture of widget tests: its own clock, executor, settings and fakes, installed as the view
// services for the test.
class ViewTest : public ::testing::Test, protected ViewMachine, public ViewHarness {
protected:
    ViewTest() : ViewHarness(ViewMachine::executor, ViewMachine::settings) {}
};

}  // namespace veltro::testing
