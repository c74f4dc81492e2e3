// The harness itself: input through the window system, wheel propagation, capture, window-scoped
// shortcuts, the duplicate-shortcut check and the outline.
#include "Views/Support/ViewHarness.hpp"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace veltro::testing {
namespace {

class HarnessTest : public ViewTest {};

// Records the mouse events it sees.
class MouseRecorder final : public QWidget {
public:
    // The fields are copied out, because the QMouseEvent itself does not outlive its handler.
    struct Seen {
        QEvent::Type type;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Seen> seen;
    std::vector<QEvent::Type> types() const {
        std::vector<QEvent::Type> out;
        for (const auto& s : seen) out.push_back(s.type);
        return out;
    }

protected:
    // None of the overrides calls QWidget's handler, which would ignore the event and let it
    // travel on to the parent.
    void mousePressEvent(QMouseEvent* e) override { record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { record(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { record(e); }
    void mouseMoveEvent(QMouseEvent* e) override { record(e); }

private:
    // buttons() is the state after the event: a move during a drag still has the held button in
    // it, while a release no longer has the one just let go.
    void record(QMouseEvent* e) { seen.push_back({e->type(), e->buttons(), e->modifiers()}); }
};

TEST_F(HarnessTest, InputArrivesAsFromTheWindowSystem) {
    QWidget window;
    window.resize(400, 300);
    // The recorder, the edit and the scroll area do not overlap, so a position in the window falls
    // on at most one of them.
    auto* recorder = new MouseRecorder;
    recorder->setParent(&window);
    recorder->setGeometry(0, 0, 200, 100);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(0, 110, 200, 24);
    auto* area = new QScrollArea(&window);
    area->setGeometry(210, 0, 180, 200);
    auto* tall = new QWidget;
    // Content 1000 px high in an area 200 px high gives the vertical bar a range to move in;
    // without it the wheel check below could not pass.
    tall->resize(160, 1000);
    auto* inside = new QPushButton(QStringLiteral("Inside"), tall);
    inside->setGeometry(10, 20, 100, 30);
    area->setWidget(tall);
    window.show();
    activate(&window);

    click(recorder);
    EXPECT_EQ(recorder->types(), (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));

    recorder->seen.clear();
    doubleClick(recorder);
    // The second press of a double click arrives as MouseButtonDblClick in place of a
    // MouseButtonPress, so the four events hold one plain press and two releases.
    EXPECT_EQ(recorder->types(), (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}));

    recorder->seen.clear();
    // Both ends lie inside the 200x100 recorder. The modifier has to be on every event of the
    // drag, press and release included, not just on the moves.
    drag(recorder, {20, 20}, {120, 60}, Qt::ShiftModifier);
    int moves = 0;
    for (const auto& s : recorder->seen) {
        EXPECT_TRUE(s.modifiers & Qt::ShiftModifier);
        if (s.type == QEvent::MouseMove) {
            ++moves;
            EXPECT_EQ(s.buttons, Qt::LeftButton);
        }
    }
    EXPECT_GE(moves, 3);
    EXPECT_EQ(recorder->seen.back().type, QEvent::MouseButtonRelease);

    click(edit);
    keys(edit, QStringLiteral("Bus 1"));
    EXPECT_EQ(edit->text(), QStringLiteral("Bus 1"));

    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    // The point is mapped while the bar still stands at 0. The wheel event goes to the window, and
    // the button under it has no use for a wheel, so the bar moves only if the event is passed up
    // from the button to the scroll area.
    const QPoint overButton = inside->mapTo(&window, inside->rect().center());
    wheel(&window, overButton, QPoint(0, -60), QPoint(0, -120));
    EXPECT_GT(area->verticalScrollBar()->value(), 0);

    capture(&window, QStringLiteral("HarnessWindow"));
    // The caller gives a bare name; one call has to leave a picture for each appearance, told
    // apart by the suffix.
    EXPECT_TRUE(std::filesystem::exists(artifactFolder() / "HarnessWindow-light.png"));
    EXPECT_TRUE(std::filesystem::exists(artifactFolder() / "HarnessWindow-dark.png"));
    EXPECT_EQ(ViewTheme::appearanceOf(&window), Appearance::Dark);  // the palette it had is restored
}

TEST_F(HarnessTest, ShortcutsFireOnlyInTheActiveWindow) {
    QWidget first, second;
    int firstFired = 0, secondFired = 0;
    // A QShortcut's default context is its window, so the same key in two windows is not
    // ambiguous: which one fires depends on the window that is active.
    auto* firstShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &first);
    auto* secondShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &second);
    QObject::connect(firstShortcut, &QShortcut::activated, [&]() { ++firstFired; });
    QObject::connect(secondShortcut, &QShortcut::activated, [&]() { ++secondFired; });
    auto* firstEdit = new QLineEdit(&first);
    first.resize(200, 100);
    second.resize(200, 100);
    first.show();
    second.show();
    activate(&second);

    // The key is aimed at an edit in the first window while the second is active. The active
    // window decides, not the widget passed in, so the second counter goes up.
    shortcut(firstEdit, QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(firstFired, 0);
    EXPECT_EQ(secondFired, 1);

    activate(&first);
    shortcut(firstEdit, QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(firstFired, 1);
    EXPECT_EQ(secondFired, 1);
}

TEST_F(HarnessTest, DuplicateShortcutsAreListed) {
    QWidget window;
    auto* toggle = new QAction(QStringLiteral("Toggle"), &window);
    toggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+.")));
    auto* again = new QAction(QStringLiteral("Again"), &window);
    again->setShortcut(QKeySequence(QStringLiteral("Ctrl+.")));
    window.addAction(toggle);
    window.addAction(again);
    // Ctrl+M gets two holders of different kinds, a QShortcut and an action, but the action is
    // disabled and so does not make the key a duplicate.
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+M")), &window);
    auto* disabled = new QAction(QStringLiteral("Disabled"), &window);
    disabled->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    disabled->setEnabled(false);
    // Two enabled actions hold Ctrl+., yet the key is listed once.
    EXPECT_EQ(duplicateShortcuts(&window), QStringList{QStringLiteral("Ctrl+.")});
    // This leaves toggle as the only enabled holder. It is both a child of the window and in its
    // actions(), so an empty list also shows that one action is not counted twice.
    again->setEnabled(false);
    EXPECT_TRUE(duplicateShortcuts(&window).isEmpty());
}

TEST_F(HarnessTest, OutlineListsVisibleWidgetsInReadingOrder) {
    QWidget window;
    window.setObjectName(QStringLiteral("root"));
    window.resize(300, 200);
    // The labels and the button are created in another order than they are read, lower first and
    // left last, so creation order cannot give the expected outline.
    auto* lower = new QLabel(QStringLiteral("Lower"), &window);
    lower->setGeometry(10, 100, 80, 20);
    auto* right = new QPushButton(QStringLiteral("Right"), &window);
    right->setGeometry(150, 10, 80, 24);
    right->setEnabled(false);
    auto* left = new QLabel(QStringLiteral("Left"), &window);
    left->setObjectName(QStringLiteral("leftLabel"));
    left->setGeometry(10, 10, 80, 20);
    auto* hidden = new QLabel(QStringLiteral("Hidden"), &window);
    // A child hidden explicitly stays hidden when its window is shown, so it must be absent from
    // the outline.
    hidden->hide();
    window.show();
    pump();
    // Rows go from top to bottom, and from left to right at the same y of 10. The root's line has
    // a size but no position, and a name, a text or the disabled mark appears only where the
    // widget has one.
    EXPECT_EQ(outline(&window).toStdString(),
              "QWidget#root 300x200\n"
              "  QLabel#leftLabel \"Left\" 10,10 80x20\n"
              "  QPushButton \"Right\" [disabled] 150,10 80x24\n"
              "  QLabel \"Lower\" 10,100 80x20\n");
}

// A label whose text is drawn in the ground's own colour, or scrolled out of view, is not shown;
// one drawn in another colour than its palette's is shown only to the looser look.
TEST_F(HarnessTest, TextsNotShownAreThoseThePictureHidesOrDrawsInAnotherInk) {
    QWidget root;
    root.setAutoFillBackground(true);
    // This comes before the root's Window colour is read for the hidden label; in the other order
    // the label's ink could differ from the ground and be seen.
    ViewTheme::applyAppearance(&root, Appearance::Light);
    auto* column = new QVBoxLayout(&root);
    auto* plain = new QLabel(QStringLiteral("Plain"));
    auto* hidden = new QLabel(QStringLiteral("Hidden"));
    auto* tinted = new QLabel(QStringLiteral("Tinted"));
    QPalette ground = hidden->palette();
    ground.setColor(QPalette::WindowText, root.palette().color(QPalette::Window));
    hidden->setPalette(ground);
    // Drawn in a pale red while its palette says near black.
    tinted->setTextFormat(Qt::RichText);
    tinted->setText(QStringLiteral("<span style=\"color:#ffb0b0\">Tinted</span>"));
    auto* scroll = new QScrollArea;
    auto* below = new QLabel(QStringLiteral("Below"));
    below->setMinimumHeight(200);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->addSpacing(300);
    innerColumn->addWidget(below);
    // The inner layout is filled first, because a scroll area takes the size of a widget that was
    // never resized from its size hint at this call.
    scroll->setWidget(inner);
    scroll->setFixedHeight(80);
    // The casts give the braced list a single element type, without which the loop cannot deduce
    // it.
    for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(hidden), static_cast<QWidget*>(tinted), static_cast<QWidget*>(scroll)})
        column->addWidget(w);
    root.resize(240, 240);
    root.show();
    pump();
    const QImage picture = root.grab().toImage();
    // Keeps only what stands before the first space of each reported line. The tinted label is
    // reported with its markup, so it comes out as "<span".
    const auto names = [](const QStringList& missing) {
        QStringList first;
        for (const QString& line : missing) first << line.section(QLatin1Char(' '), 0, 0);
        return first;
    };
    int looked = 0;
    EXPECT_EQ(names(textsNotShown(picture, &root, &looked)), (QStringList{QStringLiteral("Hidden"), QStringLiteral("<span")}));
    EXPECT_EQ(looked, 3) << "the label scrolled out of view is not read";
    // With any ink accepted the pale red counts as shown, while the hidden label still fails
    // because its letters do not differ from the ground at all.
    EXPECT_EQ(names(textsNotShown(picture, &root, nullptr, TextInk::Any)), QStringList{QStringLiteral("Hidden")});
}

}  // namespace
}  // namespace veltro::testing
