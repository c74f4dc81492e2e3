#include "Platform/Realtime/ReusedArrays.hpp"

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace veltro {

namespace {

class KeptArrays {
public:
    ~KeptArrays() {
        for (auto& [bytes, storage] : kept_) ::operator delete(storage);
    }

    void* take(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = kept_.find(bytes); found != kept_.end()) {
                void* storage = found->second;
                kept_.erase(found);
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
                kept_.emplace(bytes, storage);
                keptBytes_ += bytes;
                return;
            }
        }
        ::operator delete(storage);
    }

private:
    std::mutex mutex_;
    std::multimap<std::size_t, void*> kept_;
    std::size_t keptBytes_ = 0;
};

KeptArrays& keptArrays() {
    static KeptArrays arrays;
    return arrays;
}

}  // namespace

void* takeZeroedBytes(std::size_t bytes) { return keptArrays().take(bytes); }

void ReusedArrayRelease::operator()(void* storage) const noexcept {
    if (storage != nullptr) keptArrays().giveBack(storage, bytes);
}

}  // namespace veltro
