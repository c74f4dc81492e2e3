#include "Platform/Realtime/ReusedArrays.hpp"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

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
            std::lock_guard lock(mutex_);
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

    // Each array is zeroed with no lock held: a take meanwhile finds it in neither list.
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
            }
            std::memset(storage, 0, bytes);
            std::lock_guard lock(mutex_);
            clean_.emplace(bytes, storage);
        }
    }

private:
    std::mutex mutex_;
    std::multimap<std::size_t, void*> dirty_, clean_;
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
