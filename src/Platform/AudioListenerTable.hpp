#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/AudioHardware.hpp"

namespace veltro {

// The listeners an AudioHardware hands out, each watching one object (0 = the
// device list). notify() may be called from any non-real-time thread: the
// object's listeners at that moment run on the executor, except those removed
// before their turn; none runs once the table is gone.
class AudioListenerTable {
public:
    explicit AudioListenerTable(Executor& executor) : executor_(executor) {}
    AudioListenerTable(const AudioListenerTable&) = delete;
    AudioListenerTable& operator=(const AudioListenerTable&) = delete;

    AudioListenerID add(AudioObjectID object, AudioListener listener);
    bool remove(AudioListenerID id);
    std::size_t size() const;

    void notify(AudioObjectID object) const;

private:
    struct Entry {
        AudioObjectID object = 0;
        AudioListener callback;
    };
    struct Shared {
        std::mutex mutex;
        std::map<AudioListenerID, Entry> entries;
        AudioListenerID nextID = 1;
    };

    Executor& executor_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace veltro
