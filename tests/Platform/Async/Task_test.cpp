// Tasks in virtual time: sleeps are executor timers, offloaded work comes back
// on the main executor, cancellation reaches the sleeps, and an owner held by
// its operation lives until the operation ends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Members are built top to bottom because each later one refers to an earlier one, and they are
// destroyed in reverse. Reordering them would hand out references to objects not yet constructed.
struct TaskRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    ExecutorWorkerPool pool{executor};
    std::shared_ptr<TaskContext> context = TaskContext::make(executor, pool);
};

// The coroutine keeps references to its arguments, so the executor and the vector must outlive the
// last resumption.
Task<void> sleepFifty(ManualExecutor& executor, std::vector<std::int64_t>& woke) {
    for (int i = 0; i < 50; ++i) {
        co_await sleepFor(20ms);
        woke.push_back(executor.now());
    }
}

TEST(Task, FiftySleepsResumeInOrderAtTheirVirtualTimes) {
    TaskRig rig;
    const std::int64_t start = rig.executor.now();
    std::vector<std::int64_t> woke;
    startTask(sleepFifty(rig.executor, woke), rig.context);
    // Starting the task runs it up to its first sleep, and no timer fires until the executor
    // advances.
    EXPECT_TRUE(woke.empty());
    // Sleep number n ends at n × 20 ms: the 49th at 980 ms is within reach, the 50th at 1000 ms
    // needs the last millisecond.
    rig.executor.advance(999ms);
    EXPECT_EQ(woke.size(), 49u);
    rig.executor.advance(1ms);
    ASSERT_EQ(woke.size(), 50u);
    // Each sleep starts at the exact virtual time the previous one ended, so no error builds up
    // over the fifty.
    for (std::size_t i = 0; i < woke.size(); ++i)
        EXPECT_EQ(woke[i], start + static_cast<std::int64_t>(i + 1) * 20'000'000) << i;
}

Task<int> square(int x) {
    co_await sleepFor(5ms);
    // Thrown after a suspension, so the exception has to travel through the awaiting coroutine and
    // not through the call that created the task.
    if (x < 0) throw std::invalid_argument("negative");
    co_return co_await offload([x] { return x * x; });
}

// `xs` is taken by value because the caller's temporary list is gone long before the later
// iterations run; `sum` and `failure` must outlive the task.
Task<void> sumOfSquares(std::vector<int> xs, int& sum, std::string& failure) {
    try {
        for (int x : xs) sum += co_await square(x);
    } catch (const std::exception& e) {
        failure = e.what();
    }
}

TEST(Task, AwaitedTasksHandBackValuesAndErrors) {
    TaskRig rig;
    int sum = 0;
    std::string failure;
    startTask(sumOfSquares({1, 2, 3, -1, 4}, sum, failure), rig.context);
    rig.executor.advance(1s);
    // 1 + 4 + 9 = 14. The -1 throws out of the loop, so the 4 after it is never squared.
    EXPECT_EQ(sum, 14);
    EXPECT_EQ(failure, "negative");
}

Task<void> offloadOnce(std::thread::id& workedOn, std::thread::id& resumedOn, int& value) {
    value = co_await offload([&workedOn] {
        workedOn = std::this_thread::get_id();
        return 42;
    });
    resumedOn = std::this_thread::get_id();
}

TEST(Task, OffloadedWorkRunsOnAWorkerAndResumesOnTheMainExecutor) {
    VirtualClock clock;
    ManualExecutor executor{clock};
    std::thread::id workedOn, resumedOn;
    int value = 0;
    {
        ThreadWorkerPool pool(2);
        startTask(offloadOnce(workedOn, resumedOn, value), TaskContext::make(executor, pool));
        // The worker posts the resumption; only this thread's executor runs it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // `value` needs no atomic: the worker only computes the result, and the assignment happens
        // when runPending resumes the coroutine on this thread.
        while (value == 0 && std::chrono::steady_clock::now() < deadline) {
            executor.runPending();
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(value, 42);
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_NE(workedOn, std::thread::id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());

    // On the executor's pool the work runs at the next step of the executor, not inside the call.
    TaskRig rig;
    // Cleared so that the check for 0 right after starting really shows that the work has not run
    // yet.
    value = 0;
    startTask(offloadOnce(workedOn, resumedOn, value), rig.context);
    EXPECT_EQ(value, 0);
    rig.executor.runPending();
    EXPECT_EQ(value, 42);
}

// The catch sits inside the loop, so a cancelled first sleep still leads to a second one, which
// throws as well.
Task<void> sleepTwice(std::vector<std::string>& events) {
    for (int i = 0; i < 2; ++i) {
        try {
            co_await sleepFor(1s);
            events.push_back("woke");
        } catch (const TaskCancelled& e) {
            events.push_back(e.what());
        }
    }
}

TEST(Task, CancellingThrowsIntoThePendingSleepAndEveryLaterOne) {
    TaskRig rig;
    const std::int64_t start = rig.executor.now();
    std::vector<std::string> events;
    startTask(sleepTwice(events), rig.context);
    rig.executor.advance(300ms);
    rig.context->cancel();
    EXPECT_TRUE(events.empty());  // the sleep ends on the executor, not inside cancel()
    rig.executor.runPending();
    EXPECT_EQ(events, (std::vector<std::string>{"The operation was cancelled.", "The operation was cancelled."}));
    // Virtual time has not moved since the cancel, so the second sleep threw at once instead of
    // waiting its second.
    EXPECT_EQ(rig.executor.now(), start + 300'000'000);
    // Goes well past the 1 s mark at which the first sleep would have ended.
    rig.executor.advance(5s);  // the cancelled timer never fires
    EXPECT_EQ(events.size(), 2u);
}

// An owner that runs operations on itself, as a session does.
class Owner : public std::enable_shared_from_this<Owner> {
public:
    // `self` is stored in the coroutine frame and keeps the owner alive across the sleep; without
    // it the object could be destroyed while its own operation is suspended.
    Task<void> operation(std::shared_ptr<Owner> self) {
        co_await sleepFor(2s);
        self->finished = true;
    }
    bool finished = false;
};

TEST(Task, AnOwnerLetGoLivesUntilItsOperationEnds) {
    TaskRig rig;
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    startTask(owner->operation(owner), rig.context);
    // From here the coroutine's copy is the last strong reference.
    owner.reset();
    rig.executor.advance(1s);
    ASSERT_FALSE(watch.expired());
    // The pointer from lock() is a temporary that ends with this statement, so the check does not
    // prolong the owner's life.
    EXPECT_FALSE(watch.lock()->finished);
    rig.executor.advance(1s);
    // Finishing the operation frees its frame, and with it the last reference.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace veltro
