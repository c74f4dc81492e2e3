#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/Audio/AudioHardware.hpp"

namespace veltro {

// What a listener watches.
enum class AudioListenerTopic {
    DeviceList,     // the list of devices (object 0)
    Alive,          // one device's alive state
    DefaultDevice,  // the default output or volume device (object 0)
    Volume,         // one device's volume scalar or mute of element 0
};

// The listeners an AudioHardware hands out, each watching one topic of one
// object. notify() may be called from any non-real-time thread: the
// object's listeners at that moment run on the executor, except those removed
// before their turn; none runs once the table is gone.
class AudioListenerTable {
public:
    explicit AudioListenerTable(Executor& executor) : executor_(executor) {}
    AudioListenerTable(const AudioListenerTable&) = delete;
    AudioListenerTable& operator=(const AudioListenerTable&) = delete;

    AudioListenerID add(AudioListenerTopic topic, AudioObjectID object, AudioListener listener);
    bool remove(AudioListenerID id);
    std::size_t size() const;

    void notify(AudioListenerTopic topic, AudioObjectID object) const;

private:
    struct Entry {
        AudioListenerTopic topic = AudioListenerTopic::DeviceList;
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
