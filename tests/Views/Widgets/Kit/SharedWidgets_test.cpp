/*
 * Drives four widgets with simulated input: a picker of exclusive segments, a popover anchored to
 * a button, a sheet modal to its window, and a view of a symbol over two texts. What the user does
 * must be reported once, and what the program sets must not be reported at all. Popovers and
 * sheets are held in QPointer, so a null pointer shows that closing also destroyed the object.
 * Counters and a result variable, filled by signal handlers and callbacks, show how each one
 * closed.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

class SharedWidgetsTest : public ViewTest {};

TEST_F(SharedWidgetsTest, SegmentedPickerReportsOnlyUserChoices) {
    SegmentedPicker picker;
    picker.addSegment(QStringLiteral("Mixer"), QStringLiteral("Mixer"));
    picker.addSegment(QStringLiteral("Timing"), QStringLiteral("Timing"));
    picker.addSegment(QStringLiteral("A&B"), QStringLiteral("AB"));
    // The spy is attached before either setSelectedTag() call, so the zero count checked below
    // covers both of them.
    QSignalSpy chosen(&picker, &SegmentedPicker::tagChosen);
    picker.show();
    activate(&picker);
    QToolButton* const mixer = byName<QToolButton>(&picker, QStringLiteral("segment-Mixer"));
    QToolButton* const timing = byName<QToolButton>(&picker, QStringLiteral("segment-Timing"));
    // The two arguments differ for this segment alone, which shows that the object name is built
    // from the first one, ampersand included.
    QToolButton* const ab = byName<QToolButton>(&picker, QStringLiteral("segment-A&B"));
    ASSERT_EQ(picker.count(), 3);

    // A tag that no segment carries clears the selection instead of keeping the old one, and
    // selectedTag() is then empty.
    picker.setSelectedTag(QStringLiteral("Elsewhere"));
    for (QToolButton* segment : {mixer, timing, ab}) EXPECT_FALSE(segment->isChecked());
    EXPECT_FALSE(picker.selectedTag().has_value());

    picker.setSelectedTag(QStringLiteral("Mixer"));
    EXPECT_TRUE(mixer->isChecked());
    EXPECT_EQ(chosen.count(), 0);

    click(timing);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("Timing"));
    EXPECT_FALSE(mixer->isChecked());
    EXPECT_TRUE(timing->isChecked());

    click(timing);  // the selected one again: still selected, nothing new to report
    EXPECT_TRUE(timing->isChecked());
    EXPECT_EQ(chosen.count(), 1);
    // Qt reads an ampersand in button text as a mnemonic marker, so the lookup by the label as
    // given is checked separately.
    EXPECT_EQ(byText(&picker, QStringLiteral("A&B")), ab);
    capture(&picker, QStringLiteral("SegmentedPicker"));
}

// A window whose anchor opens a new popover on each click, with counters for openings and
// closings. The window is declared first because the anchor and the other widget are created as
// its children, and it deletes them.
struct PopoverWindow {
    QWidget window;
    QToolButton* anchor = new QToolButton(&window);
    QWidget* elsewhere = new QWidget(&window);
    QPointer<PopoverFrame> frame;
    int opened = 0;
    int closed = 0;
    bool noReplayAtClose = false;

    PopoverWindow() {
        window.resize(300, 200);
        anchor->setText(QStringLiteral("Profiles"));
        anchor->setGeometry(10, 10, 80, 24);
        elsewhere->setGeometry(150, 120, 100, 60);
        QObject::connect(anchor, &QToolButton::clicked, [this]() {
            ++opened;
            // The builder gets the popover's close function and returns the content. The button's
            // handler keeps its own copy of that function, as the click comes long after the
            // builder has returned.
            frame = PopoverFrame::present(anchor, [](std::function<void()> close) {
                auto* button = new QPushButton(QStringLiteral("Close"));
                button->setObjectName(QStringLiteral("closeButton"));
                QObject::connect(button, &QPushButton::clicked, [close]() { close(); });
                return button;
            });
            // The handler captures this popover's own pointer, so it reads the attribute of the
            // one that is closing whatever the frame member holds by then. It dereferences the
            // pointer, so closed must be emitted while the popover still exists.
            PopoverFrame* shown = frame;
            QObject::connect(frame, &PopoverFrame::closed, [this, shown]() {
                ++closed;
                noReplayAtClose = shown->testAttribute(Qt::WA_NoMouseReplay);
            });
        });
    }
};

TEST_F(SharedWidgetsTest, PopoverClosesOnAnchorPressWithoutReopeningAndOnOutsideClick) {
    PopoverWindow w;
    w.window.show();
    activate(&w.window);

    click(w.anchor);
    ASSERT_EQ(w.opened, 1);
    ASSERT_TRUE(w.frame && w.frame->isVisible());
    // Both sides are in global coordinates. The anchor is 24 high, so its lower edge is its local
    // y of 24, and the popover may not start above that.
    EXPECT_GE(w.frame->geometry().top(), w.anchor->mapToGlobal(QPoint(0, w.anchor->height())).y());
    capture(w.frame, QStringLiteral("PopoverFrame"));

    // A press on the anchor while open: closes, is not replayed to the anchor, so nothing reopens.
    QPointer<PopoverFrame> first = w.frame;
    click(w.anchor);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(w.closed, 1);
    EXPECT_TRUE(w.noReplayAtClose);
    EXPECT_EQ(w.opened, 1);

    click(w.anchor);
    ASSERT_EQ(w.opened, 2);
    ASSERT_TRUE(w.frame && w.frame->isVisible());
    // A new popover starts without the attribute, so the one set for the earlier anchor press does
    // not carry over.
    EXPECT_FALSE(w.frame->testAttribute(Qt::WA_NoMouseReplay));
    // A press away from the anchor closes the popover too, but leaves the attribute unset, so Qt
    // may pass that press on to the widget under it.
    click(w.elsewhere);
    EXPECT_TRUE(w.frame.isNull());
    EXPECT_EQ(w.closed, 2);
    EXPECT_FALSE(w.noReplayAtClose);
    EXPECT_EQ(w.opened, 2);

    // The content's own close.
    click(w.anchor);
    ASSERT_TRUE(w.frame);
    click(byName<QPushButton>(w.frame, QStringLiteral("closeButton")));
    EXPECT_TRUE(w.frame.isNull());
    EXPECT_EQ(w.closed, 3);
}

TEST_F(SharedWidgetsTest, SheetDismissalFollowsItsOptions) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    activate(&window);

    // -100 is neither Accepted (1) nor Rejected (0), so it still being there proves the callback
    // has not run.
    int closedWith = -100;
    auto* locked = new QWidget;
    SheetOptions mandatory;
    mandatory.escapeDismisses = false;
    mandatory.closeButtonDismisses = false;
    QPointer<Sheet> sheet = presentSheet(&window, locked, mandatory, [&](int result) { closedWith = result; });
    pump();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // With both options off, neither Escape nor close() may end the sheet. The check follows
    // pump(), the same wait after which accept() below has destroyed it.
    key(sheet, Qt::Key_Escape);
    sheet->close();
    pump();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(closedWith, -100);
    // The options hold back the user's ways out only; accept() from code still closes the sheet
    // and passes its result on.
    sheet->accept();
    pump();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(closedWith, QDialog::Accepted);

    closedWith = -100;
    sheet = presentSheet(&window, new QWidget, {}, [&](int result) { closedWith = result; });
    pump();
    // Default options let Escape reject the sheet. No pump() follows, so the sheet must be gone
    // and the callback run by the time key() returns.
    key(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(closedWith, QDialog::Rejected);
}

TEST_F(SharedWidgetsTest, ReturnInASheetWithoutDefaultButtonPressesNothing) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    activate(&window);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* name = new QLineEdit(content);
    // A push button inside a QDialog is auto-default unless told otherwise, so Return in the line
    // edit would normally press it. The sheet has to prevent that when no default button is named.
    auto* save = new QPushButton(QStringLiteral("Save"), content);
    layout->addWidget(name);
    layout->addWidget(save);
    int saves = 0;
    QObject::connect(save, &QPushButton::clicked, [&]() { ++saves; });
    QPointer<Sheet> sheet = presentSheet(&window, content);
    pump();
    activate(sheet);
    name->setFocus();
    key(name, Qt::Key_Return);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(sheet && sheet->isVisible());
    capture(sheet, QStringLiteral("Sheet"));
    sheet->reject();
    pump();

    // With a default button, Return presses it.
    auto* content2 = new QWidget;
    auto* layout2 = new QVBoxLayout(content2);
    auto* name2 = new QLineEdit(content2);
    auto* save2 = new QPushButton(QStringLiteral("Save"), content2);
    layout2->addWidget(name2);
    layout2->addWidget(save2);
    // Both buttons count into the same variable. It is still 0 here, so the 1 expected below is
    // exactly one press of this second button.
    QObject::connect(save2, &QPushButton::clicked, [&]() { ++saves; });
    SheetOptions withDefault;
    withDefault.defaultButton = save2;
    sheet = presentSheet(&window, content2, withDefault);
    pump();
    activate(sheet);
    name2->setFocus();
    key(name2, Qt::Key_Return);
    EXPECT_EQ(saves, 1);
    // Whether pressing the default button also closes the sheet is left open here, hence the check
    // before rejecting it.
    if (sheet) sheet->reject();
    pump();
}

TEST_F(SharedWidgetsTest, UnavailableViewCentresItsTexts) {
    // The description holds an angle-bracketed word and an ampersand, which rich text would take
    // for markup. It must come back unchanged and be shown as plain text.
    UnavailableView view(QStringLiteral("waveform.badge.minus"), QStringLiteral("No Buses"),
                         QStringLiteral("Add a bus <here> & there."));
    view.resize(320, 240);
    view.show();
    pump();
    auto* title = byName<QLabel>(&view, QStringLiteral("unavailableTitle"));
    auto* description = byName<QLabel>(&view, QStringLiteral("unavailableDescription"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_EQ(description->text(), QStringLiteral("Add a bus <here> & there."));
    auto* symbol = byName<QLabel>(&view, QStringLiteral("unavailableSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_LT(symbol->geometry().bottom(), title->geometry().top());
    EXPECT_LT(title->geometry().bottom(), description->geometry().top());
    // The block from the symbol's top to the description's bottom is centred as a whole: its
    // middle must be within 4 pixels of 120, half of the height of 240.
    EXPECT_NEAR((symbol->geometry().top() + description->geometry().bottom()) / 2, view.height() / 2, 4);
    EXPECT_NEAR(title->geometry().center().x(), view.width() / 2, 2);

    // An empty description hides its label instead of leaving a blank line.
    view.setDescription({});
    pump();
    EXPECT_FALSE(description->isVisible());
    view.setDescription(QStringLiteral("Add a bus <here> & there."));
    capture(&view, QStringLiteral("UnavailableView"));
}

}  // namespace
}  // namespace veltro::testing
