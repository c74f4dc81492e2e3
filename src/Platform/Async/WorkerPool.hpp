#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltro {

class Executor;

// Where heavy pure work runs (deconvolution, response computation, FIR design,
// export copies): never the main thread, never a real-time thread. A job must
// not touch state the main thread owns; its result goes back through the
// main executor (see offload() in Task.hpp).
class WorkerPool {
public:
    using Job = std::function<void()>;
    virtual ~WorkerPool() = default;
    // Callable from any non-real-time thread.
    virtual void submit(Job job) = 0;
};

// A few threads taking jobs in the order they were submitted. The destructor
// runs the jobs already submitted, then joins.
class ThreadWorkerPool final : public WorkerPool {
public:
    explicit ThreadWorkerPool(std::size_t threads = 2);
    ~ThreadWorkerPool() override;
    ThreadWorkerPool(const ThreadWorkerPool&) = delete;
    ThreadWorkerPool& operator=(const ThreadWorkerPool&) = delete;

    void submit(Job job) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// Runs each job as posted work of an executor: under the ManualExecutor the
// job runs on the test thread at the next runPending() or advance(), in
// submission order, deterministically.
class ExecutorWorkerPool final : public WorkerPool {
public:
    explicit ExecutorWorkerPool(Executor& executor) : executor_(executor) {}
    void submit(Job job) override;

private:
    Executor& executor_;
};

}  // namespace veltro
