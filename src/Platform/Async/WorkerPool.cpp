/*
 * Passes jobs either to worker threads that sleep on a shared queue or to an executor.
 */
#include "Platform/Async/WorkerPool.hpp"

#include <algorithm>

#include "Platform/Async/Executor.hpp"

namespace veltro {

ThreadWorkerPool::ThreadWorkerPool(std::size_t threads) {
    // With no thread at all, submitted jobs would never run.
    threads = std::max<std::size_t>(1, threads);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ThreadWorkerPool::~ThreadWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadWorkerPool::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadWorkerPool::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            // Tests the queue, not quit_: after quit the workers go on until it is empty, so the
            // destructor's join waits for queued jobs.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called outside the lock, so other workers can take jobs meanwhile and this job can
        // submit more.
        job();
    }
}

void ExecutorWorkerPool::submit(Job job) { executor_.post(std::move(job)); }

}  // namespace veltro
