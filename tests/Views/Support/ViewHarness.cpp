/*
 * Drives widgets in a test, lets the program settle and reads back what the widgets show. The
 * input methods send their events and finish in pump(), which alternates executor work with Qt
 * events until neither brings more, so a test can check the result as soon as the call returns.
 * The text, outline, Tab order and shortcut checks walk the live widget tree. The picture checks
 * turn widget places into picture pixels by the ratio of the two widths and compare colours by one
 * summed distance; capture() applies the text check to each picture it is handed.
 */
#include "Views/Support/ViewHarness.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMap>
#include <QShortcut>
#include <QTest>
#include <QWindow>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Platform/Files/Paths.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Support/WidgetCapture.hpp"

namespace veltro::testing {

namespace {

// Bounds pump() when executor work and Qt events keep setting each other off, so that the test
// fails instead of hanging.
constexpr int kPumpRounds = 1000;

// The sum of the red, green and blue differences.
int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether no widget between `widget` and `root` (root included) cuts any of it off.
bool wholeInsideRoot(const QWidget* root, const QWidget* widget) {
    // `area` starts in the widget's own coordinates and moves into the parent's at each step. A
    // label at x 90, 20 wide, in a parent 100 wide spans 90 to 110 and counts as cut off. A widget
    // that does not sit under `root` runs out of parents and gives false.
    QRect area = widget->rect();
    for (const QWidget* w = widget; w != root; w = w->parentWidget()) {
        if (w->parentWidget() == nullptr) return false;
        area.translate(w->pos());
        if (!w->parentWidget()->rect().contains(area)) return false;
    }
    return true;
}

// The empty string stands for widgets that are none of these three kinds as well as for blank
// ones.
QString shownText(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // What the button shows: "&&" is one "&", a single "&" marks the mnemonic.
        const QString raw = button->text();
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // Skips the first "&" and takes the next character as it is: "Save && &Quit" reads
            // "Save & Quit". An "&" at the very end has nothing to mark and is kept.
            if (raw[i] == QLatin1Char('&') && i + 1 < raw.size()) ++i;
            text += raw[i];
        }
    } else if (auto* edit = qobject_cast<const QLineEdit*>(w))
        text = edit->text();
    return text;
}

std::vector<QWidget*> childrenInReadingOrder(const QWidget* parent) {
    std::vector<QWidget*> out;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w != nullptr && !w->isWindow() && w->isVisible()) out.push_back(w);
    // The stable sort leaves widgets at the same position in creation order, which keeps outlines
    // the same from run to run.
    std::stable_sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) {
        if (a->y() != b->y()) return a->y() < b->y();
        return a->x() < b->x();
    });
    return out;
}

void outlineInto(QString& out, const QWidget* w, int depth) {
    out += QString(depth * 2, QLatin1Char(' '));
    out += QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    const QString text = shownText(w);
    if (!text.isEmpty()) out += QStringLiteral(" \"") + text + QLatin1Char('"');
    if (!w->isEnabled()) out += QStringLiteral(" [disabled]");
    // A window's place on the screen is the window system's choice: only its size is listed.
    const QRect g = w->geometry();
    if (w->isWindow())
        out += QStringLiteral(" %1x%2\n").arg(g.width()).arg(g.height());
    else
        out += QStringLiteral(" %1,%2 %3x%4\n").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    for (const QWidget* child : childrenInReadingOrder(w)) outlineInto(out, child, depth + 1);
}

}  // namespace

// The services receive the addresses of the harness's own fakes and of the borrowed executor and
// settings, so those two must outlive the harness. `services_` is declared after the fakes and is
// therefore destroyed before them.
ViewHarness::ViewHarness(ManualExecutor& executor, Settings& settings)
    : dialogs(executor),
      executor_(executor),
      settings_(settings),
      services_(ViewServices{&executor, &settings, &dialogs, &urls, &shell}) {}

ViewHarness::~ViewHarness() {
    // Windows the test left open go before the services they use.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) w->close();
    // Widgets that delete themselves on close only post their deletion, and no event loop follows
    // to carry it out, so it is delivered here by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ViewHarness::pump() {
    for (int round = 0; round < kPumpRounds; ++round) {
        executor_.runPending();
        // Counted after the due work has run, so what remains is work for a later time. That may
        // stay: with two delayed tasks left, a Qt handler that posts one more makes three, and
        // another round follows; if it is still two, the pump is done.
        const std::size_t pending = executor_.pendingCount();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Deferred deletes are asked for by type, since a plain sendPostedEvents() can leave them
        // queued outside an event loop. The events pass after it handles what the deletions
        // themselves set off.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Posting is the only way new executor work appears; nothing new means both sides are idle.
        if (executor_.pendingCount() == pending) return;
    }
    ADD_FAILURE() << "pump: still busy after " << kPumpRounds << " rounds";
}

void ViewHarness::advance(std::chrono::nanoseconds dt) {
    executor_.advance(dt);
    pump();
}

QWidget* ViewHarness::byText(QWidget* root, const QString& text) {
    // findChildren() leaves out the root, so it is tried first. The match is on the whole text.
    if (root->isVisible() && shownText(root) == text) return root;
    const auto all = root->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (w->isVisible() && shownText(w) == text) return w;
    return nullptr;
}

void ViewHarness::click(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers, Qt::MouseButton button) {
    QTest::mouseClick(widget, button, modifiers, pos);
    pump();
}

void ViewHarness::doubleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    QTest::mouseDClick(widget, Qt::LeftButton, modifiers, pos);
    pump();
}

void ViewHarness::press(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    QTest::mousePress(widget, Qt::LeftButton, modifiers, pos);
    pump();
}

void ViewHarness::release(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, pos);
    pump();
}

void ViewHarness::drag(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers, int steps) {
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    // At least one move is sent, even for zero or negative `steps`, and the last lands exactly on
    // `to`. From x 0 to 10 in 4 steps the moves go to 3, 5, 8 and 10, as QPoint rounds the
    // division.
    const int n = std::max(steps, 1);
    for (int i = 1; i <= n; ++i) {
        const QPoint at = from + (to - from) * i / n;
        // QTest::mouseMove() takes neither button nor modifiers, so the general call is used. The
        // pump comes only after the release; a test that must look at the state mid-drag uses
        // press() and release().
        QTest::mouseEvent(QTest::MouseMove, widget, Qt::LeftButton, modifiers, at);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
    pump();
}

void ViewHarness::wheel(QWidget* widget, QPoint pos, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers) {
    QWidget* target = widget->childAt(pos);
    if (target == nullptr) target = widget;
    // The event carries the position in the coordinates of the child that receives it, not of the
    // widget the caller named.
    const QPoint local = target->mapFrom(widget, pos);
    QWheelEvent event(QPointF(local), QPointF(target->mapToGlobal(local)), pixelDelta, angleDelta, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // sendEvent would clear the spontaneous flag, and only a spontaneous wheel event propagates.
    QApplication::instance()->notify(target, &event);
    pump();
}

void ViewHarness::key(QWidget* widget, Qt::Key k, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(widget, k, modifiers);
    pump();
}

namespace {

QWindow* keyWindow(QWidget* widget) {
    QWidget* window = widget->window();
    // A window that was not shown yet has no native handle; asking for its id creates one.
    if (window->windowHandle() == nullptr) window->winId();
    return window->windowHandle();
}

QString keyText(Qt::Key key) {
    // Keys without a character, such as the arrows, send empty text. Modifiers do not enter here,
    // so Shift leaves the text as it is.
    const char ascii = QTest::keyToAscii(key);
    return ascii != 0 ? QString(QLatin1Char(ascii)) : QString();
}

}  // namespace

void ViewHarness::systemKey(QWidget* widget, Qt::Key k, Qt::KeyboardModifiers modifiers) {
    QTest::sendKeyEvent(QTest::Click, keyWindow(widget), k, keyText(k), modifiers);
    pump();
}

void ViewHarness::systemKeyPress(QWidget* widget, Qt::Key k, bool autoRepeat) {
    QTest::simulateEvent(keyWindow(widget), true, k, Qt::NoModifier, keyText(k), autoRepeat);
    pump();
}

void ViewHarness::systemKeyRelease(QWidget* widget, Qt::Key k) {
    QTest::simulateEvent(keyWindow(widget), false, k, Qt::NoModifier, keyText(k), false);
    pump();
}

std::vector<QWidget*> ViewHarness::tabThrough(QWidget* start, int presses) {
    start->setFocus(Qt::OtherFocusReason);
    pump();
    // The focus is read back rather than assumed, because `start` may refuse it or pass it to a
    // proxy. A null entry means that the focus was lost, and it ends the walk early.
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    for (int i = 0; i < presses && visited.back() != nullptr; ++i) {
        key(visited.back(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    return visited;
}

QStringList ViewHarness::againstReadingOrder(QWidget* root, const std::vector<QWidget*>& visited) {
    const auto name = [](QWidget* w) {
        return QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    };
    QStringList steps;
    for (std::size_t i = 1; i < visited.size(); ++i) {
        QWidget* from = visited[i - 1];
        QWidget* to = visited[i];
        // isAncestorOf() is false for the widget itself, so a step to or from `root` ends the
        // sequence too.
        if (from == nullptr || to == nullptr || !root->isAncestorOf(from) || !root->isAncestorOf(to)) break;
        if (std::find(visited.begin(), visited.begin() + static_cast<std::ptrdiff_t>(i), to) !=
            visited.begin() + static_cast<std::ptrdiff_t>(i))
            break;  // round once
        if (to->isAncestorOf(from)) break;  // back to the container the chain started in
        // A knob and its number below it read as one control.
        const auto unit = [root](QWidget* w) {
            for (QWidget* up = w; up != nullptr && up != root; up = up->parentWidget())
                if (qobject_cast<RotaryControl*>(up) != nullptr) return up;
            return w;
        };
        if (unit(from) == unit(to)) continue;
        const QRect a(unit(from)->mapTo(root, QPoint(0, 0)), unit(from)->size());
        const QRect b(unit(to)->mapTo(root, QPoint(0, 0)), unit(to)->size());
        // Overlapping heights make a row, so controls of unequal height side by side still compare
        // by their left edges. With `a` from y 0 to 19, a `b` starting at 10 shares its row, while
        // one starting at 24 is below it and counts as forward wherever its left edge is.
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        const bool forward = sameRow ? b.left() >= a.left() || b.top() >= a.bottom() : b.top() >= a.top();
        if (!forward) steps << name(from) + QStringLiteral(" -> ") + name(to);
    }
    return steps;
}

QStringList ViewHarness::tabAgainstReadingOrder(QWidget* root, int presses) {
    std::vector<QWidget*> stops;
    // Visibility is taken relative to `root`, so this also holds while the root itself is not
    // shown.
    for (QWidget* w : root->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(root) && w->isEnabled()) stops.push_back(w);
    // Returned as an entry so that a test expecting an empty list fails instead of passing with
    // nothing checked.
    if (stops.empty()) return {QStringLiteral("no Tab stop")};
    const auto first = std::min_element(stops.begin(), stops.end(), [root](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(root, QPoint(0, 0)), pb = b->mapTo(root, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return againstReadingOrder(root, tabThrough(*first, presses));
}

void ViewHarness::keys(QWidget* widget, const QString& text) {
    QTest::keyClicks(widget, text);
    pump();
}

void ViewHarness::shortcut(QWidget* widget, const QKeySequence& sequence) {
    QTest::keySequence(widget, sequence);
    pump();
}

void ViewHarness::activate(QWidget* window) {
    window->activateWindow();
    pump();
}

QMenu* ViewHarness::openContextMenu(QWidget* widget) {
    const QPoint at(10, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    // The handler must open its menu without blocking, as popup() does; exec() would hold this
    // call until the menu closed.
    QApplication::sendEvent(widget, &event);
    pump();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QString ViewHarness::outline(QWidget* root) {
    QString out;
    if (root->isVisible()) outlineInto(out, root, 0);
    return out;
}

QStringList ViewHarness::duplicateShortcuts(QWidget* window) {
    QMap<QString, int> counts;
    auto count = [&](const QKeySequence& seq) {
        if (!seq.isEmpty()) ++counts[seq.toString(QKeySequence::PortableText)];
    };
    QList<QAction*> actions = window->findChildren<QAction*>();
    // Actions added to the window may be owned elsewhere and so be missed by findChildren(). Those
    // found both ways are taken once, or each would look like a duplicate of itself.
    for (QAction* a : window->actions())
        if (!actions.contains(a)) actions.append(a);
    for (QAction* a : actions)
        if (a->isEnabled())
            for (const auto& seq : a->shortcuts()) count(seq);
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (s->isEnabled()) count(s->key());
    QStringList out;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > 1) out << it.key();
    return out;
}

std::filesystem::path ViewHarness::artifactFolder() {
    const char* folder = std::getenv("VELTRO_TEST_ARTIFACTS");
    // A variable that is set but empty counts as unset.
    return (folder != nullptr && *folder != '\0') ? std::filesystem::path(folder)
                                                  : std::filesystem::current_path() / "test-artifacts";
}

void ViewHarness::capture(QWidget* widget, const QString& name, const PictureCheck& check) {
    // Lets pending layout and executor work finish first, so that both pictures show the settled
    // state.
    pump();
    std::string error;
    // Every picture shows the texts of its labels in view; the test checks the rest.
    const auto seen = [&](const QImage& picture, Appearance appearance) {
        SCOPED_TRACE(name.toStdString() + (appearance == Appearance::Light ? " light" : " dark"));
        EXPECT_EQ(picture.size(), widget->size() * widget->devicePixelRatioF());
        // `Any` is used because labels here may paint in colours other than their palette's.
        EXPECT_EQ(textsNotShown(picture, widget, nullptr, TextInk::Any), QStringList());
        if (check) check(picture, appearance);
    };
    EXPECT_TRUE(captureWidgetPngs(widget, artifactFolder(), name, &error, seen)) << error;
    pump();
}

QRect ViewHarness::areaOf(const QImage& picture, const QWidget* root, const QWidget* widget, QRect part) {
    // The scale comes from the two widths, so `picture` must show the whole of `root` at its
    // present size. For a root 400 wide and a picture 800 wide it is 2: a 20x10 part at 110,55 in
    // the root becomes 40x20 at 220,110. What falls outside the picture is cut off.
    const double scale = static_cast<double>(picture.width()) / root->width();
    if (part.isNull()) part = widget->rect();
    const QPoint at = widget->mapTo(root, part.topLeft());
    return QRect(at * scale, part.size() * scale) & picture.rect();
}

QColor ViewHarness::pixelOf(const QImage& picture, const QWidget* root, const QWidget* widget, QPoint point) {
    const double scale = static_cast<double>(picture.width()) / root->width();
    // Reads a single picture pixel: at scale 2, root position 3,4 gives pixel 6,8. The position is
    // not clipped, so it must lie inside the picture.
    return picture.pixelColor(widget->mapTo(root, point) * scale);
}

int ViewHarness::pixelsNear(const QImage& picture, QRect area, const QColor& colour, int tolerance) {
    int near = 0;
    // Clipping keeps the reads in bounds. An empty area has its right edge left of its left one,
    // so the loops do not run and the count is 0.
    area &= picture.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (colourDistance(picture.pixelColor(x, y), colour) <= tolerance) ++near;
        }
    return near;
}

bool ViewHarness::shows(const QImage& picture, const QWidget* root, const QWidget* widget, const QColor& colour, QRect part) {
    // 6 is the sum over three channels, so a pixel off by 2 in each still counts.
    return pixelsNear(picture, areaOf(picture, root, widget, part), colour, 6) > 0;
}

bool ViewHarness::columnShows(const QImage& picture, const QWidget* root, const QWidget* widget, int x, const QColor& colour) {
    // A fill's edges are blended and its style may shade it: a loose match.
    return pixelsNear(picture, areaOf(picture, root, widget, QRect(x, 0, 1, widget->height())), colour, 60) > 0;
}

QStringList ViewHarness::textsNotShown(const QImage& picture, QWidget* root, int* looked, TextInk inkSought) {
    // How far from its ground any text's pixels reach, the faintest (a tertiary caption) included.
    constexpr int kStandsOut = 120;
    QStringList missing;
    int read = 0;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().trimmed().isEmpty()) continue;
        if (!wholeInsideRoot(root, label)) continue;  // scrolled or clipped out of view
        const QRect area = areaOf(picture, root, label);
        if (area.isEmpty()) continue;
        // A test can read this count to tell "all texts shown" from "no label was looked at".
        ++read;
        // The ground is the area's commonest colour. Small anti-aliased glyphs may reach their ink
        // only in part: a text shows where a pixel lies nearer its ink than half the ground's way.
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
        QRgb ground = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        // A translucent ink is drawn over the ground.
        const QColor pen = label->palette().color(label->foregroundRole());
        // Blends one channel by the pen's alpha: ink 0 at alpha 0.4 over ground 255 gives 255 -
        // 102 = 153.
        const auto over = [&](int inkPart, int groundPart) {
            return static_cast<int>(std::lround(groundPart + (inkPart - groundPart) * static_cast<double>(pen.alphaF())));
        };
        const QColor under(ground);
        const QColor ink(over(pen.red(), under.red()), over(pen.green(), under.green()), over(pen.blue(), under.blue()));
        // The search starts from the ground itself, so a label with no pixel closer to the ink
        // reports the ground as its nearest colour.
        int nearest = colourDistance(QColor(ground), ink);
        QColor nearestColour(ground);
        int farthest = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (colourDistance(QColor(it.key()), ink) < nearest) {
                nearest = colourDistance(QColor(it.key()), ink);
                nearestColour = QColor(it.key());
            }
            farthest = std::max(farthest, colourDistance(QColor(it.key()), under));
        }
        // Black on white is 765 apart, so `Own` needs a pixel within 382 of black: grey 100 is 300
        // away and passes, grey 140 is 420 away and fails. Ink equal to its ground gives 0 < 0 and
        // counts as not shown. `Any` ignores the ink and asks for one pixel at least 120 from the
        // ground, such as grey 215 on white.
        const bool shown = inkSought == TextInk::Own ? nearest * 2 < colourDistance(under, ink) : farthest >= kStandsOut;
        if (!shown)
            missing << QStringLiteral("%1 (ink %2 on %3, nearest %4)").arg(label->text(), ink.name(), under.name(), nearestColour.name());
    }
    if (looked != nullptr) *looked = read;
    return missing;
}

}  // namespace veltro::testing
