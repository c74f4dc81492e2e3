/*
 * Exercises the lifetime rules between a signal, its slots and the connections that hold them. A
 * slot lives as long as its Connection or ConnectionBag entry, unless the connection is released,
 * and either side may be destroyed first. The tests record calls in a vector and compare the
 * order, so a slot that runs too often, too late or not at all shows up as a different list.
 * Several cases end slots, subscribers or the signal from inside a running emit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Signal.hpp"

using namespace veltro;

namespace {

// A subscriber that keeps its connection as a member, as views and presenters do.
struct SignalTestSubscriber {
    // The slot captures `this`, so a moved or copied subscriber would leave the slot pointing at
    // the old object.
    explicit SignalTestSubscriber(Signal<int>& signal, std::vector<int>& seen)
        : connection(signal.connect([this, &seen](int v) { seen.push_back(v + offset); })) {}
    int offset = 0;
    // Declared last, so it is destroyed first: the slot is gone before `offset`, which it reads,
    // goes away.
    Connection connection;
};

}  // namespace

TEST(Signal, AConnectionEndsItsSlotWhenDestroyedAndSignalAndSubscriberGoInEitherOrder) {
    std::vector<int> seen;
    // The subscriber goes first.
    {
        Signal<int> signal;
        {
            SignalTestSubscriber subscriber(signal, seen);
            signal.emit(1);
            EXPECT_EQ(signal.size(), 1u);
        }
        EXPECT_EQ(signal.size(), 0u);
        signal.emit(2);
    }
    // The signal goes first: the subscriber's connection then ends harmlessly.
    {
        // Held by pointer so that the signal can be destroyed while the subscriber declared after
        // it is still in scope.
        auto signal = std::make_unique<Signal<int>>();
        SignalTestSubscriber subscriber(*signal, seen);
        signal->emit(3);
        EXPECT_TRUE(subscriber.connection.connected());
        signal.reset();
        EXPECT_FALSE(subscriber.connection.connected());
        subscriber.connection.disconnect();
    }
    // An observable going first, its subscriber's connection replaced afterwards.
    {
        auto level = std::make_unique<Observable<int>>(0);
        Connection watching = level->changed.connect([&seen](const int& v) { seen.push_back(v); });
        level->set(4);
        level.reset();
        Signal<int> other;
        // Assigning over a connection whose signal has gone must be harmless, and the new link
        // must work, as the 5 below shows.
        watching = other.connect([&seen](int v) { seen.push_back(v); });
        other.emit(5);
    }
    // The 2 is missing because its emit came after the subscriber had been destroyed.
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
}

TEST(Signal, SlotsMayEndConnectionsSubscribersOrTheSignalWhileItEmits) {
    struct Case {
        const char* name;
        // What the first of three slots does while it runs.
        enum { EndsItsOwn, EndsTheNext, DestroysItsSubscriber, DestroysTheSignal, ConnectsAnother } act;
        std::vector<std::string> firstEmit, secondEmit;
    };
    const std::vector<Case> cases = {
        {"ends its own connection", Case::EndsItsOwn, {"a", "b", "c"}, {"b", "c"}},
        {"ends the next slot's connection", Case::EndsTheNext, {"a", "c"}, {"a", "c"}},
        {"destroys its own subscriber", Case::DestroysItsSubscriber, {"a", "b", "c"}, {"b", "c"}},
        {"destroys the signal", Case::DestroysTheSignal, {"a"}, {}},
        {"connects another slot", Case::ConnectsAnother, {"a", "b", "c"}, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        // On the heap so that the first slot can destroy the signal while emit is still running.
        auto signal = std::make_unique<Signal<>>();
        struct Holder {
            Connection connection;
        };
        auto first = std::make_unique<Holder>();
        Holder second, third;
        ConnectionBag added;
        // The lambda captures the test's own variables by reference, and they outlive it;
        // resetting `first` destroys the connection that owns this slot while the slot is running.
        first->connection = signal->connect([&] {
            calls.push_back("a");
            switch (c.act) {
                case Case::EndsItsOwn: first->connection.disconnect(); break;
                case Case::EndsTheNext: second.connection.disconnect(); break;
                case Case::DestroysItsSubscriber: first.reset(); break;
                case Case::DestroysTheSignal: signal.reset(); break;
                case Case::ConnectsAnother:
                    // The guard keeps the second emit from adding one more slot. A slot connected
                    // during an emit waits for the next one, so "d" is expected only in
                    // secondEmit.
                    if (added.empty()) added += signal->connect([&] { calls.push_back("d"); });
                    break;
            }
        });
        second.connection = signal->connect([&] { calls.push_back("b"); });
        third.connection = signal->connect([&] { calls.push_back("c"); });
        signal->emit();
        EXPECT_EQ(calls, c.firstEmit);
        calls.clear();
        // After DestroysTheSignal the pointer is null; `calls` then stays empty and matches the
        // empty secondEmit.
        if (signal) signal->emit();
        EXPECT_EQ(calls, c.secondEmit);
    }
}

TEST(Signal, ReleasedConnectionsAndBagsAndCopiesKeepTheirOwnSlots) {
    std::vector<std::string> calls;
    Signal<const std::string&> signal;
    {
        Connection kept = signal.connect([&](const std::string& s) { calls.push_back("kept " + s); });
        // Releasing gives up the handle but leaves the slot connected for the life of the signal,
        // which is why "kept y" is still heard at the end.
        kept.release();
        EXPECT_FALSE(kept.connected());
    }
    auto bag = std::make_unique<ConnectionBag>();
    *bag += signal.connect([&](const std::string& s) { calls.push_back("bag1 " + s); });
    *bag += signal.connect([&](const std::string& s) { calls.push_back("bag2 " + s); });
    // A copy starts without slots; the original keeps its own.
    Signal<const std::string&> copy = signal;
    // No entry with "copy" appears in the final list, which proves that the copy took over none of
    // the slots.
    copy.emit("copy");
    // Moved connections and signals keep the link.
    Connection moved = signal.connect([&](const std::string& s) { calls.push_back("moved " + s); });
    Connection target = std::move(moved);
    EXPECT_FALSE(moved.connected());
    Signal<const std::string&> movedSignal = std::move(signal);
    movedSignal.emit("x");
    // The bag ends its two slots and `target` ends the moved one, so "y" reaches just the released
    // slot and the size drops from 4 to 1.
    bag.reset();
    target.disconnect();
    movedSignal.emit("y");
    EXPECT_EQ(calls, (std::vector<std::string>{"kept x", "bag1 x", "bag2 x", "moved x", "kept y"}));
    EXPECT_EQ(movedSignal.size(), 1u);
}

TEST(Signal, ASlotsCapturesMayEndOtherConnectionsOfTheSameSignalAsTheyGo) {
    Signal<> signal;
    int calls = 0;
    Connection inner = signal.connect([&] { ++calls; });
    auto holder = std::make_shared<Connection>(std::move(inner));
    // The slot's capture owns the other connection: ending the slot ends that one too.
    Connection outer = signal.connect([holder] {});
    // Drops the test's share, leaving the second slot's capture as sole owner of the first
    // connection; both slots are still connected.
    holder.reset();
    EXPECT_EQ(signal.size(), 2u);
    // Destroying this slot's capture disconnects the other slot in the middle of the removal, so
    // the signal must cope with being re-entered.
    outer.disconnect();
    EXPECT_EQ(signal.size(), 0u);
    signal.emit();
    EXPECT_EQ(calls, 0);
    // Likewise when the signal itself goes.
    auto owned = std::make_unique<Signal<>>();
    auto chained = std::make_shared<Connection>(owned->connect([&] { ++calls; }));
    Connection last = owned->connect([chained] {});
    chained.reset();
    owned.reset();
    EXPECT_FALSE(last.connected());
}
