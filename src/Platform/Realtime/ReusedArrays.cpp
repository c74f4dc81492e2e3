#include "Platform/Realtime/ReusedArrays.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "Platform/Realtime/GivenBackArrayZeroing.hpp"

namespace veltro {

namespace {

// Arrays given back, by size: those not yet zeroed, and those zeroed since (by
// zeroGivenBackArrays, on whichever thread calls it), which are handed out as they are.
class KeptArrays {
public:
    ~KeptArrays() {
        for (auto* kept : {&dirty_, &clean_})
            for (auto& [bytes, storage] : *kept) ::operator delete(storage);
    }

    void* take(std::size_t bytes) {
        {
            std::unique_lock lock(mutex_);
            // One of this size being zeroed is waited for: the rest of its memset costs less than a
            // fresh array, and a fresh one would stay kept beside it.
            zeroed_.wait(lock, [&] {
                return clean_.count(bytes) > 0 || dirty_.count(bytes) > 0 || zeroing_.count(bytes) == 0;
            });
            if (auto found = clean_.find(bytes); found != clean_.end()) {
                void* storage = found->second;
                clean_.erase(found);
                keptBytes_ -= bytes;
                return storage;
            }
            if (auto found = dirty_.find(bytes); found != dirty_.end()) {
                void* storage = found->second;
                dirty_.erase(found);
                keptBytes_ -= bytes;
                std::memset(storage, 0, bytes);
                return storage;
            }
        }
        void* storage = ::operator new(bytes == 0 ? 1 : bytes);
        std::memset(storage, 0, bytes);
        return storage;
    }

    void giveBack(void* storage, std::size_t bytes) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (keptBytes_ + bytes <= kReusedArrayBytesKept) {
                dirty_.emplace(bytes, storage);
                keptBytes_ += bytes;
                if (zeroer_ && !zeroingAsked_) {
                    try {
                        zeroer_([] { zeroGivenBackArrays(); });
                        zeroingAsked_ = true;
                    } catch (...) {
                        // The next take zeroes it itself.
                    }
                }
                return;
            }
        }
        ::operator delete(storage);
    }

    std::uint64_t install(GivenBackArrayZeroer zeroer) {
        std::lock_guard lock(mutex_);
        zeroer_ = std::move(zeroer);
        zeroingAsked_ = false;
        return ++installed_;
    }

    void uninstall(std::uint64_t token) {
        std::lock_guard lock(mutex_);
        if (token != installed_) return;
        zeroer_ = nullptr;
        zeroingAsked_ = false;
    }

    // Each array is zeroed with no lock held; a take of its size meanwhile waits for it.
    void zeroDirty() {
        {
            std::lock_guard lock(mutex_);
            zeroingAsked_ = false;  // what is given back from now on asks again
        }
        for (;;) {
            void* storage = nullptr;
            std::size_t bytes = 0;
            {
                std::lock_guard lock(mutex_);
                if (dirty_.empty()) return;
                const auto first = dirty_.begin();
                bytes = first->first;
                storage = first->second;
                dirty_.erase(first);
                zeroing_.insert(bytes);
            }
            std::memset(storage, 0, bytes);
            {
                std::lock_guard lock(mutex_);
                zeroing_.erase(zeroing_.find(bytes));
                clean_.emplace(bytes, storage);
            }
            zeroed_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable zeroed_;
    std::multimap<std::size_t, void*> dirty_, clean_;
    std::multiset<std::size_t> zeroing_;  // the sizes of those being zeroed
    std::size_t keptBytes_ = 0;  // in either list or being zeroed
    GivenBackArrayZeroer zeroer_;
    bool zeroingAsked_ = false;
    std::uint64_t installed_ = 0;
};

KeptArrays& keptArrays() {
    static KeptArrays arrays;
    return arrays;
}

}  // namespace

void* takeZeroedBytes(std::size_t bytes) { return keptArrays().take(bytes); }

void zeroGivenBackArrays() { keptArrays().zeroDirty(); }

GivenBackArrayZeroing::GivenBackArrayZeroing(GivenBackArrayZeroer zeroer)
    : token_(keptArrays().install(std::move(zeroer))) {}

GivenBackArrayZeroing::~GivenBackArrayZeroing() { keptArrays().uninstall(token_); }

void ReusedArrayRelease::operator()(void* storage) const noexcept {
    if (storage != nullptr) keptArrays().giveBack(storage, bytes);
}

}  // namespace veltro
