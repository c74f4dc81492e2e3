/*
 * Tests two ways of steering the mouse wheel inside a scroll area. A catcher set on a covered
 * widget hands each wheel event over that widget to a callback, as a point, a vertical delta and a
 * precision flag, and keeps the area from scrolling. A guard lets the wheel pass over a slider,
 * spin field or combo box without the focus, so that the form scrolls instead. Both fixtures show
 * and activate their window first; the tests then send wheel events and compare the callback's
 * record, the controls' values and the scroll bar.
 */
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <optional>
#include <vector>

#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

struct Scroll {
    QPointF point;
    double deltaY;
    bool precise;
};

// A covered area inside a scroll area that can scroll, with a button and a slider of its own.
struct ScrolledWindow {
    // The widgets below are built in this order because each needs its parent. The content has
    // none until the constructor hands it to the area, which then owns it.
    QScrollArea area;
    QWidget* content = new QWidget;
    QWidget* covered = new QWidget(content);
    QPushButton* button = new QPushButton(QStringLiteral("Band"), covered);
    QSlider* slider = new QSlider(Qt::Horizontal, covered);

    ScrolledWindow() {
        // 600 high in an area of 240, so there is room to scroll, while the covered part ends at
        // 220 and is in view without scrolling.
        content->resize(280, 600);
        covered->setGeometry(40, 100, 200, 120);
        button->setGeometry(10, 10, 60, 24);
        slider->setGeometry(20, 60, 160, 24);
        slider->setRange(0, 100);
        slider->setValue(50);
        area.setWidget(content);
        area.resize(300, 240);
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }
};

class ScrollWheelCatcherTest : public ViewTest {
protected:
    ScrollWheelCatcherTest() {
        view.area.show();
        activate(&view.area);
    }
    // Left to each test to call, because one of them first needs to see the area scroll with no
    // catcher in place.
    ScrollWheelCatcher* attach() {
        return new ScrollWheelCatcher(view.covered, [this](QPointF point, double deltaY, bool precise) {
            scrolls.push_back({point, deltaY, precise});
        });
    }

    ScrolledWindow view;
    std::vector<Scroll> scrolls;
};

TEST_F(ScrollWheelCatcherTest, ClicksReachTheControlsBeneathAndNeverTheCallback) {
    attach();
    QSignalSpy clicked(view.button, &QPushButton::clicked);
    click(view.button);
    EXPECT_EQ(clicked.count(), 1);
    drag(view.slider, QPoint(80, 12), QPoint(150, 12));
    EXPECT_GT(view.slider->value(), 50);
    EXPECT_TRUE(scrolls.empty());
}

TEST_F(ScrollWheelCatcherTest, ReportsTheVerticalDeltaInPixelsOrLines) {
    attach();
    // A pixel delta is passed on as it is and marked precise; without one the angle is divided by
    // 120, one wheel notch, so 60 gives 0.5. The sideways rows are still reported, with a delta of
    // 0, and the one with pixels still counts as precise.
    const struct {
        QPoint pixel, angle;
        double deltaY;
        bool precise;
    } cases[] = {
        {{0, 10}, {0, 120}, 10.0, true},
        {{0, -3}, {0, -15}, -3.0, true},
        {{}, {0, 120}, 1.0, false},
        {{}, {0, -240}, -2.0, false},
        {{}, {0, 60}, 0.5, false},
        {{12, 0}, {120, 0}, 0.0, true},
        {{}, {-120, 0}, 0.0, false},
    };
    for (const auto& c : cases) {
        scrolls.clear();
        wheel(view.covered, QPoint(150, 40), c.pixel, c.angle);
        ASSERT_EQ(scrolls.size(), 1u);
        EXPECT_DOUBLE_EQ(scrolls[0].deltaY, c.deltaY);
        EXPECT_EQ(scrolls[0].precise, c.precise);
    }
}

TEST_F(ScrollWheelCatcherTest, ThePointIsInTheCoveredWidgetsOwnCoordinates) {
    attach();
    const struct {
        QPoint at;  // over the covered area itself, then over the button and the slider
    } cases[] = {{{0, 0}}, {{150, 40}}, {{150, 100}}, {{30, 20}}, {{100, 70}}};
    for (const auto& c : cases) {
        scrolls.clear();
        wheel(view.covered, c.at, {0, 5}, {0, 60});
        // One report per event, also over the button and the slider: the wheel must not be
        // reported again on its way up to the parent.
        ASSERT_EQ(scrolls.size(), 1u);
        // The slider starts at (20, 60), so (100, 70) would read (80, 10) if the point were left
        // in the slider's coordinates.
        EXPECT_NEAR(scrolls[0].point.x(), c.at.x(), 0.5);
        EXPECT_NEAR(scrolls[0].point.y(), c.at.y(), 0.5);
    }
    EXPECT_EQ(view.slider->value(), 50) << "the slider under the pointer took the wheel";
}

TEST_F(ScrollWheelCatcherTest, AnEnclosingScrollAreaStaysPutWithOrWithoutACallback) {
    // The area starts at the top, where a negative angle is the direction that can move it; a
    // positive one would prove nothing.
    wheel(view.covered, QPoint(150, 40), {}, {0, -120});
    ASSERT_GT(view.scrolled(), 0) << "the area scrolls when nothing catches the wheel";
    view.area.verticalScrollBar()->setValue(0);
    pump();

    auto* catcher = attach();
    wheel(view.covered, QPoint(150, 40), {}, {0, -120});
    wheel(view.covered, QPoint(100, 70), {0, -30}, {0, -120});
    EXPECT_EQ(view.scrolled(), 0);
    EXPECT_EQ(scrolls.size(), 2u);

    // An empty callback does not switch the catcher off: the wheel is still taken, and the area
    // stays where it is.
    catcher->setOnScroll({});
    wheel(view.covered, QPoint(150, 40), {}, {0, -120});
    EXPECT_EQ(view.scrolled(), 0);
    EXPECT_EQ(scrolls.size(), 2u);

    // Outside the covered area the area scrolls as before.
    wheel(view.content, QPoint(10, 10), {}, {0, -120});
    EXPECT_GT(view.scrolled(), 0);
    EXPECT_EQ(scrolls.size(), 2u);
}

TEST_F(ScrollWheelCatcherTest, OnlyTheNewestCallbackIsCalled) {
    auto* catcher = attach();
    int newer = 0;
    // Setting a callback replaces the one from attach and does not add to it, so the earlier
    // record stays empty.
    catcher->setOnScroll([&newer](QPointF, double, bool) { ++newer; });
    wheel(view.covered, QPoint(150, 40), {}, {0, 120});
    EXPECT_EQ(newer, 1);
    EXPECT_TRUE(scrolls.empty());
}

// A form in a scroll area: a slider, a spin field and a combo box, each 24 high, far apart.
struct ScrolledForm {
    QScrollArea area;
    QWidget* content = new QWidget;
    QSlider* slider = new QSlider(Qt::Horizontal, content);
    QSpinBox* spin = new QSpinBox(content);
    QComboBox* combo = new QComboBox(content);

    ScrolledForm() {
        content->resize(280, 900);
        slider->setGeometry(20, 60, 160, 24);
        slider->setRange(0, 100);
        slider->setValue(50);
        spin->setGeometry(20, 110, 100, 24);
        spin->setRange(0, 100);
        spin->setValue(50);
        combo->setGeometry(20, 160, 140, 24);
        combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        combo->setCurrentIndex(1);
        area.setWidget(content);
        area.resize(300, 240);
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }
};

class FocusWheelGuardTest : public ViewTest {
protected:
    FocusWheelGuardTest() {
        form.area.show();
        activate(&form.area);
    }
    ScrolledForm form;
    // Works through its lifetime alone; the test calls nothing on it. It is built after the form
    // and before the form is shown, and it goes away before the form does.
    const FocusWheelGuard guard;
};

TEST_F(FocusWheelGuardTest, TheWheelScrollsPastUnfocusedControlsAndTurnsAFocusedOne) {
    const struct {
        const char* name;
        QWidget* control;
        // The three controls keep their value behind different getters, so each row brings its own
        // way to read it.
        std::function<int()> value;
    } cases[] = {
        {"slider", form.slider, [this] { return form.slider->value(); }},
        {"spin field", form.spin, [this] { return form.spin->value(); }},
        {"combo box", form.combo, [this] { return form.combo->currentIndex(); }},
    };
    for (const auto& c : cases) {
        form.area.verticalScrollBar()->setValue(0);
        // Takes the focus away from the control that the previous round left focused.
        form.area.setFocus(Qt::OtherFocusReason);
        pump();
        const int before = c.value();
        // Worked out while the form is at the top, so it holds again below only after the scroll
        // bar has been set back to 0.
        const QPoint over = c.control->mapTo(&form.area, c.control->rect().center());
        wheel(&form.area, over, {}, {0, -120});
        EXPECT_GT(form.scrolled(), 0) << c.name << ": the form scrolls";
        EXPECT_EQ(c.value(), before) << c.name << ": the value stays";
        EXPECT_FALSE(c.control->hasFocus()) << c.name << ": the wheel gives no focus";
        // WheelFocus includes ClickFocus, so taking the wheel's share away must leave the click's.
        EXPECT_NE(c.control->focusPolicy() & Qt::ClickFocus, 0) << c.name << ": a click still does";

        form.area.verticalScrollBar()->setValue(0);
        c.control->setFocus(Qt::MouseFocusReason);
        pump();
        wheel(&form.area, over, {}, {0, -120});
        EXPECT_NE(c.value(), before) << c.name << ": focused, it takes the wheel";
        EXPECT_EQ(form.scrolled(), 0) << c.name;
    }
}

}  // namespace
}  // namespace veltro::testing
