#pragma once
// The one asynchronous layer: coroutine tasks whose every step runs on the
// main executor. A task waits with `co_await sleepFor(d)` (an executor timer:
// virtual under the ManualExecutor, no thread sleeps) and hands pure work to a
// worker pool with `co_await offload(fn)`, resuming with its value on the main
// executor. An operation is a task started with startTask(); its TaskContext
// cancels it: the pending sleep, and every later one, throws TaskCancelled.
//
// Tasks are lazy: a Task runs when it is awaited or started. An owner that
// must outlive its operations (a session) passes a shared_ptr to itself into
// the task, which holds it until the task ends.

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Async/Executor.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace veltro {

// What a cancelled task's sleep throws.
class TaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// What one started operation and the tasks it awaits share: the executor they
// resume on, the pool they offload to and whether the operation is cancelled.
// For the main thread.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    static std::shared_ptr<TaskContext> make(Executor& executor, WorkerPool& pool) {
        return std::shared_ptr<TaskContext>(new TaskContext(executor, pool));
    }

    Executor& executor() const { return executor_; }
    WorkerPool& pool() const { return pool_; }
    bool isCancelled() const { return cancelled_; }

    // The pending sleep ends at once (on the executor) and throws; so does every later one.
    void cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        if (!sleeper_) return;
        executor_.cancel(sleepTimer_);
        const std::coroutine_handle<> h = std::exchange(sleeper_, {});
        executor_.post([self = shared_from_this(), h] { h.resume(); });
    }

    // Suspends `h` for `delay`; false (do not suspend) when already cancelled.
    bool sleep(std::coroutine_handle<> h, std::chrono::nanoseconds delay) {
        if (cancelled_) return false;
        sleeper_ = h;
        sleepTimer_ = executor_.postAfter(delay, [self = shared_from_this(), h] {
            self->sleeper_ = {};
            h.resume();
        });
        return true;
    }

private:
    TaskContext(Executor& executor, WorkerPool& pool) : executor_(executor), pool_(pool) {}

    Executor& executor_;
    WorkerPool& pool_;
    bool cancelled_ = false;
    std::coroutine_handle<> sleeper_;
    Executor::TimerId sleepTimer_ = 0;
};

template <typename T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> continuation;  // the awaiting task; none when started alone
    std::exception_ptr error;
    bool started = false;  // by startTask(): the frame frees itself at the end

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
            TaskPromiseBase& p = h.promise();
            if (p.continuation) return p.continuation;
            if (p.started) {
                if (p.error) reportEscaped(p.error);
                h.destroy();
            }
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    // A started operation let an error escape: logged, the operation simply ends.
    static void reportEscaped(const std::exception_ptr& error) noexcept;
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T result() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void result() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

// A coroutine that runs when awaited (inheriting the awaiting task's context)
// or started with startTask(). Move-only; dropping an unstarted task drops its frame.
template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
        handle_.promise().context = awaiting.promise().context;
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return handle_.promise().result(); }

private:
    friend struct detail::TaskPromise<T>;
    template <typename U>
    friend void startTask(Task<U> task, std::shared_ptr<TaskContext> context);

    explicit Task(Handle h) : handle_(h) {}
    Handle release() { return std::exchange(handle_, {}); }

    Handle handle_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(Task<T>::Handle::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(Task<void>::Handle::from_promise(*this));
}

}  // namespace detail

// Runs `task` as an operation of `context`: its first step now (call on the main
// thread), every later one on the context's executor. The frame frees itself at
// the end; the value of a Task<T> is dropped (the task reports through its owner).
template <typename T>
void startTask(Task<T> task, std::shared_ptr<TaskContext> context) {
    auto h = task.release();
    h.promise().context = std::move(context);
    h.promise().started = true;
    h.resume();
}

namespace detail {

class SleepAwaiter {
public:
    explicit SleepAwaiter(std::chrono::nanoseconds delay) : delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> h) {
        context_ = h.promise().context.get();
        return context_->sleep(h, delay_);
    }
    void await_resume() const {
        if (context_->isCancelled()) throw TaskCancelled();
    }

private:
    std::chrono::nanoseconds delay_;
    TaskContext* context_ = nullptr;
};

class CurrentContextAwaiter {
public:
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> h) noexcept {
        context_ = h.promise().context.get();
        return false;  // never suspends
    }
    TaskContext* await_resume() const noexcept { return context_; }

private:
    TaskContext* context_ = nullptr;
};

template <typename F>
class OffloadAwaiter {
public:
    using Result = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<Result>, "offload() hands back a value");

    explicit OffloadAwaiter(F fn) : fn_(std::move(fn)) {}
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> h) {
        TaskContext& context = *h.promise().context;
        context.pool().submit([this, h, keep = context.shared_from_this()] {
            try {
                value_.emplace(fn_());
            } catch (...) {
                error_ = std::current_exception();
            }
            keep->executor().post([h, keep] { h.resume(); });
        });
    }
    Result await_resume() {
        if (error_) std::rethrow_exception(error_);
        return std::move(*value_);
    }

private:
    F fn_;
    std::optional<Result> value_;
    std::exception_ptr error_;
};

}  // namespace detail

// co_await sleepFor(d): resumes on the executor after `d`; throws TaskCancelled
// when the operation is (or gets) cancelled.
inline detail::SleepAwaiter sleepFor(std::chrono::nanoseconds delay) { return detail::SleepAwaiter(delay); }

// co_await currentTaskContext(): the context of the running task (never suspends).
inline detail::CurrentContextAwaiter currentTaskContext() { return {}; }

// co_await offload(fn): runs the pure function `fn` on the context's worker pool
// and resumes on the executor with its value (or its exception).
template <typename F>
detail::OffloadAwaiter<F> offload(F fn) {
    return detail::OffloadAwaiter<F>(std::move(fn));
}

}  // namespace veltro
