#include <gtest/gtest.h>

#include <string>

#include "Platform/Async/TimerQueue.hpp"

using namespace veltro;

namespace {

// Runs every item due by `limit` (of `lane` only, when given), appending the labels in order.
std::string drain(TimerQueue& q, std::int64_t limit, std::optional<int> lane = std::nullopt) {
    std::string order;
    while (auto due = q.takeDue(limit, lane)) {
        order += "@" + std::to_string(due->at) + ":";
        due->work();
    }
    return order;
}

}  // namespace

TEST(TimerQueue, TimeOrderTiesInOrderAddedAndCancel) {
    TimerQueue q;
    std::string ran;
    auto mark = [&ran](const char* s) { return [&ran, s] { ran += s; }; };
    q.add(20, mark("c"));
    const auto cancelled = q.add(10, mark("x"));
    q.add(10, mark("a"));
    q.add(10, mark("b"));
    q.add(30, mark("d"));
    EXPECT_TRUE(q.cancel(cancelled));
    EXPECT_FALSE(q.cancel(cancelled));
    EXPECT_EQ(q.nextTime(), 10);
    EXPECT_EQ(q.size(), 4u);

    EXPECT_EQ(drain(q, 20), "@10:@10:@20:");
    EXPECT_EQ(ran, "abc");
    EXPECT_EQ(q.nextTime(), 30);
    EXPECT_EQ(drain(q, 29), "");
    EXPECT_EQ(drain(q, 30), "@30:");
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.nextTime(), std::nullopt);
}

TEST(TimerQueue, OneLaneRunsAloneAndTheOthersWait) {
    TimerQueue q;
    std::string ran;
    q.add(5, [&] { ran += "main5 "; }, 0);
    const auto rt = q.add(7, [&] { ran += "rt7 "; }, 1);
    q.add(9, [&] { ran += "rt9 "; }, 1);
    q.add(12, [&] { ran += "rt12 "; }, 1);

    EXPECT_EQ(drain(q, 10, 1), "@7:@9:");
    EXPECT_EQ(ran, "rt7 rt9 ");
    EXPECT_FALSE(q.cancel(rt));  // already ran
    EXPECT_EQ(drain(q, 20), "@5:@12:");
    EXPECT_EQ(ran, "rt7 rt9 main5 rt12 ");
}

// A repeating item keeps its id and its cadence, runs in time order among the others, and
// goes when cancelled; skipping missed periods jumps to the first time after the limit.
TEST(TimerQueue, RepeatingItemsKeepTheirIdAndCadence) {
    TimerQueue q;
    std::string ran;
    const auto every = q.addRepeating(10, 10, [&] { ran += "r"; });
    q.add(25, [&] { ran += "o"; });
    EXPECT_EQ(drain(q, 40), "@10:@20:@25:@30:@40:");
    EXPECT_EQ(ran, "rrorr");
    EXPECT_EQ(q.nextTime(), 50);
    EXPECT_TRUE(q.cancel(every));
    EXPECT_TRUE(q.empty());

    TimerQueue late;
    late.addRepeating(10, 10, [] {});
    const auto due = late.takeDue(47, std::nullopt, /*skipMissed=*/true);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->at, 10);
    EXPECT_EQ(late.nextTime(), 50);
}
