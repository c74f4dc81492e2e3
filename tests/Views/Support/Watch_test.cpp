/*
 * Exercises the helpers that bring model changes into widgets: watched signals, a slider bound to
 * a model value, and a list of rows matched by id. A signal does not refresh at once but queues
 * work on the fixture's executor, so the tests set values first and then run the pending work, or
 * pump, before they look at the result. The slider and row tests check that an update does not
 * disturb what the user holds or the widgets that are kept.
 */
#include "Views/Support/Watch.hpp"

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <memory>

#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

class WatchTest : public ViewTest {};

TEST_F(WatchTest, EmissionsWithinOneWorkItemGiveOneRefreshOnTheNextTurn) {
    Observable<int> a, b;
    Observable<std::string> c;
    InMemorySettings other;
    QWidget owner;
    int refreshes = 0;
    std::vector<int> seen;
    watch(&owner, [&]() {
        ++refreshes;
        seen.push_back(a.get() + b.get());
    }, a.changed, b.changed, c.changed, other.changed);

    // Starts at -1, so that a work item that never ran is not mistaken for one that saw no
    // refresh.
    int duringWork = -1;
    executor.post([&]() {
        a.set(1);
        b.set(2);
        c.set("x");
        duringWork = refreshes;
    });
    // One call runs both the work item and the refresh it queued. Three signals give one refresh,
    // which sees both new values: 1 + 2 = 3.
    executor.runPending();
    EXPECT_EQ(duringWork, 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(seen.back(), 3);

    executor.post([&]() { other.set("key", true); });
    executor.runPending();
    EXPECT_EQ(refreshes, 2);

    a.set(1);  // no change, no signal
    executor.runPending();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(WatchTest, DestroyedOwnerGetsNoQueuedDeliveryAndLeavesNoSlot) {
    Observable<int> a;
    auto refreshes = std::make_shared<int>(0);
    auto* owner = new QLabel;
    watch(owner, [owner, refreshes]() {
        owner->setText(QStringLiteral("refreshed"));
        ++*refreshes;
    }, a.changed);
    a.set(5);
    // The refresh is queued but not yet run; deleting the owner now is what makes the delivery
    // stale. Its callback would write to the deleted label.
    EXPECT_EQ(executor.pendingCount(), 1u);
    delete owner;
    EXPECT_EQ(a.changed.size(), 0u);
    pump();
    EXPECT_EQ(*refreshes, 0);
    a.set(6);
    EXPECT_EQ(executor.pendingCount(), 0u);
}

class HandleSlider : public QSlider {
public:
    using QSlider::QSlider;
    QPoint handleCentre() {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center();
    }
};

TEST_F(WatchTest, PressedSliderWaitsForReleaseBeforeTakingTheModelValue) {
    QWidget window;
    auto* slider = new HandleSlider(Qt::Horizontal, &window);
    slider->setRange(0, 100);
    slider->setGeometry(10, 10, 200, 24);
    window.resize(220, 44);
    window.show();
    activate(&window);
    auto* binding = new SliderModelBinding(slider);
    int userChanges = 0;
    // Counts every valueChanged, so it also shows that values from the model are set without
    // looking like a change by the user.
    QObject::connect(slider, &QSlider::valueChanged, [&]() { ++userChanges; });
    binding->setModelValue(20);
    EXPECT_EQ(slider->value(), 20);
    EXPECT_EQ(userChanges, 0);

    const QPoint handle = slider->handleCentre();
    press(slider, handle);
    ASSERT_TRUE(slider->isSliderDown());
    // Two values arrive while the handle is held. The slider stays at 20 and takes only the last
    // one, 80, on release.
    binding->setModelValue(60);
    binding->setModelValue(80);
    EXPECT_EQ(slider->value(), 20);
    EXPECT_TRUE(isUnderUserHand(&window));

    // Released where it was pressed, so the user's hand has moved nothing and no valueChanged is
    // due.
    release(slider, handle);
    EXPECT_FALSE(slider->isSliderDown());
    EXPECT_EQ(slider->value(), 80);
    EXPECT_EQ(userChanges, 0);
}

TEST_F(WatchTest, RowReconcilerKeepsTheWidgetsOfKeptIds) {
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    // The stretch is an item without a widget and is in the layout before any row, so order() has
    // to skip items whose widget is null.
    layout->addStretch(1);
    RowReconciler<std::string> rows(layout, [&list](const std::string& id) {
        auto* row = new QLabel(QString::fromStdString(id), &list);
        row->setObjectName(QString::fromStdString(id));
        return row;
    });
    auto order = [&]() {
        std::vector<std::string> out;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget()) out.push_back(w->objectName().toStdString());
        return out;
    };

    rows.reconcile({"a", "b", "c"});
    // A QPointer turns null when its widget is destroyed, which tells a removed row from one that
    // is merely out of the layout.
    QPointer<QWidget> a = rows.row("a"), b = rows.row("b"), c = rows.row("c");
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));

    rows.reconcile({"c", "a", "d"});  // reorder, remove b, add d
    // Gives a deferred deletion its turn before b is checked.
    pump();
    EXPECT_EQ(rows.row("a"), a.data());
    EXPECT_EQ(rows.row("c"), c.data());
    EXPECT_TRUE(b.isNull());
    ASSERT_NE(rows.row("d"), nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "a", "d"}));

    QPointer<QWidget> d = rows.row("d");
    rows.reconcile({"d", "c", "a"});
    pump();
    EXPECT_EQ(rows.row("a"), a.data());
    EXPECT_EQ(rows.row("d"), d.data());
    EXPECT_EQ(order(), (std::vector<std::string>{"d", "c", "a"}));
}

}  // namespace
}  // namespace veltro::testing
