/*
 * Keeps listeners in a map behind one mutex and runs them later on the executor. A notification
 * collects matching IDs under the lock, and the posted task looks up each one again just before
 * its turn, so a removal in between still counts. The task holds the shared state weakly and stops
 * at the first ID it reaches once the table is gone.
 */
#include "Platform/Audio/AudioListenerTable.hpp"

#include <vector>

#include "Platform/Async/Executor.hpp"

namespace veltro {

AudioListenerID AudioListenerTable::add(AudioListenerTopic topic, AudioObjectID object, AudioListener listener) {
    std::lock_guard lock(shared_->mutex);
    const AudioListenerID id = shared_->nextID++;
    shared_->entries[id] = Entry{topic, object, std::move(listener)};
    return id;
}

bool AudioListenerTable::remove(AudioListenerID id) {
    std::lock_guard lock(shared_->mutex);
    return shared_->entries.erase(id) > 0;
}

std::size_t AudioListenerTable::size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->entries.size();
}

void AudioListenerTable::notify(AudioListenerTopic topic, AudioObjectID object) const {
    std::vector<AudioListenerID> due;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& [id, e] : shared_->entries)
            if (e.topic == topic && e.object == object) due.push_back(id);
    }
    if (due.empty()) return;
    std::weak_ptr<Shared> weak = shared_;
    executor_.post([weak, due = std::move(due)] {
        for (AudioListenerID id : due) {
            auto shared = weak.lock();
            if (!shared) return;
            AudioListener callback;
            {
                std::lock_guard lock(shared->mutex);
                auto it = shared->entries.find(id);
                if (it == shared->entries.end()) continue;  // removed meanwhile
                // Copied so that it runs without the mutex held and may itself add or remove
                // listeners.
                callback = it->second.callback;
            }
            shared.reset();  // a callback may destroy the table's owner
            callback();
        }
    });
}

}  // namespace veltro
