// The view fixture with only the controller core: a view shows buses and levels set by presets.
#include "Views/Support/ControllerViewTest.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro::testing {
namespace {

// Watches the bus list and processing; reads the peak levels on its own 50 ms timer.
class BusLevelsView final : public QWidget {
public:
    // The closing refresh() shows the values that were set before the view existed, since no
    // change signal comes for them. The levels label stays empty until the first timer firing.
    explicit BusLevelsView(DspAppState& state) : state_(state) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(buses_);
        layout->addWidget(levels_);
        layout->addWidget(processing_);
        watch(this, [this]() { refresh(); }, state_.buses().outputBusConfigs.changed, state_.status().isProcessing.changed);
        refresh();
        schedule();
    }
    // The pending callback captures this, so it must be cancelled before the view goes. timer_
    // names the newest one, because schedule() replaces it at each firing.
    ~BusLevelsView() override { ViewServices::current().executor->cancel(timer_); }

    QLabel* buses_ = new QLabel(this);
    QLabel* levels_ = new QLabel(this);
    QLabel* processing_ = new QLabel(this);

private:
    void refresh() {
        std::string names;
        // The separator goes before every name but the first: "Living", then "Living, Kitchen".
        for (const auto& bus : state_.buses().outputBusConfigs.get()) names += (names.empty() ? "" : ", ") + bus.name;
        setPlainLabel(buses_, qtext(names));
        setPlainLabel(processing_, state_.status().isProcessing.get() ? QStringLiteral("running") : QStringLiteral("stopped"));
    }
    // postAfter fires once, so the callback arms the next timer as its last step. That leaves one
    // pending timer at a time, which the test counts at its end.
    void schedule() {
        timer_ = ViewServices::current().executor->postAfter(std::chrono::milliseconds(50), [this]() {
            std::string text;
            // The text follows the order of the bus list, and a bus without a peak entry is left
            // out. Only the first level of the pair is shown, with a trailing space that the
            // expected texts include: {0.5, 0.25} for Living gives "Living 0.50 ".
            for (const auto& bus : state_.buses().outputBusConfigs.get())
                if (auto it = state_.meters().peakLevels.find(bus.id); it != state_.meters().peakLevels.end())
                    text += bus.name + " " + numtext::fixed(it->second.first, 2) + " ";
            setPlainLabel(levels_, qtext(text));
            schedule();
        });
    }
    DspAppState& state_;
    Executor::TimerId timer_ = 0;
};

class ViewFixtureTest : public ControllerViewTest {};

TEST_F(ViewFixtureTest, PresetsDriveAWatchingViewWithoutControllerTimers) {
    // The launch posts its one-shot duties (the update check); no timer of the controller stays behind.
    machine().executor.runPending();
    // This zero is the base for the count at the end, where one pending timer must be the view's.
    EXPECT_EQ(machine().executor.pendingCount(), 0u);
    EXPECT_EQ(ViewServices::current().executor, &machine().executor);
    EXPECT_EQ(ViewServices::current().settings, &machine().settings);
    EXPECT_EQ(&Clock::shared(), &machine().clock);

    auto living = ControllerFixture::bus("Living", "dev-a");
    auto kitchen = ControllerFixture::bus("Kitchen", "dev-b");
    // These presets come before the view, so its first refresh() has to pick them up.
    presetBuses({living, kitchen});
    presetPeakLevels({{living.id, {0.5f, 0.25f}}});
    presetProcessing(true);

    BusLevelsView view(state());
    view.show();
    advance(std::chrono::milliseconds(50));
    EXPECT_EQ(view.buses_->text(), QStringLiteral("Living, Kitchen"));
    EXPECT_EQ(view.levels_->text(), QStringLiteral("Living 0.50 "));
    EXPECT_EQ(view.processing_->text(), QStringLiteral("running"));

    // Now the view is alive: the bus list and its label change through the watch, the levels only
    // at the next poll.
    presetBuses({kitchen});
    presetPeakLevels({{kitchen.id, {0.25f, 0.0f}}});
    advance(std::chrono::milliseconds(50));
    EXPECT_EQ(view.buses_->text(), QStringLiteral("Kitchen"));
    EXPECT_EQ(view.levels_->text(), QStringLiteral("Kitchen 0.25 "));

    // A stalled bus is set first, so that the empty set checked below proves that presetStop()
    // cleared it.
    presetStalledBuses({kitchen.id});
    presetStop();
    advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(state().status().isProcessing.get());
    EXPECT_TRUE(state().meters().peakLevels.empty());
    EXPECT_TRUE(state().meters().renderingBuses.empty());
    EXPECT_TRUE(state().stalls().stalledBuses.get().empty());
    EXPECT_EQ(view.processing_->text(), QStringLiteral("stopped"));
    // Kitchen is still in the bus list; its level text goes because the peak map no longer has an
    // entry for it.
    EXPECT_EQ(view.levels_->text(), QString());
    EXPECT_EQ(machine().executor.pendingCount(), 1u);  // the view's own timer only
}

TEST_F(ViewFixtureTest, ViewsReadTheControllersSettings) {
    // Declared before the widget, so the counter outlives the watcher that refers to it.
    int changes = 0;
    QWidget view;
    watch(&view, [&]() { ++changes; }, ViewServices::current().settings->changed);
    machine().settings.set("someKey", true);
    pump();
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace veltro::testing
