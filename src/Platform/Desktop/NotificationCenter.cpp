/*
 * Keeps observers in a token-ordered map behind one mutex and runs their callbacks on the posting
 * thread with that mutex released. A post copies the matching registrations first, then marks each
 * as delivering around its callback. Removal uses those marks to wait until other threads have
 * left the callback.
 */
#include "Platform/Desktop/NotificationCenter.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veltro {

struct InProcessNotificationCenter::State {
    struct Registration {
        std::string name;
        Callback callback;
        // Tells a post that already copied this registration not to start its callback any more.
        bool removed = false;
        // Threads running this registration's callback right now.
        std::vector<std::thread::id> delivering;
    };

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::map<Token, std::shared_ptr<Registration>> registrations;
    Token next = 1;
};

InProcessNotificationCenter::InProcessNotificationCenter() : state_(std::make_shared<State>()) {}

InProcessNotificationCenter::~InProcessNotificationCenter() = default;

NotificationCenter::Token InProcessNotificationCenter::observe(const std::string& name, Callback callback) {
    auto registration = std::make_shared<State::Registration>();
    registration->name = name;
    registration->callback = std::move(callback);
    std::lock_guard lock(state_->mutex);
    const Token token = state_->next++;
    state_->registrations.emplace(token, std::move(registration));
    return token;
}

void InProcessNotificationCenter::remove(Token token) {
    std::unique_lock lock(state_->mutex);
    const auto it = state_->registrations.find(token);
    if (it == state_->registrations.end()) return;
    auto registration = it->second;
    state_->registrations.erase(it);
    registration->removed = true;
    const auto self = std::this_thread::get_id();
    // The caller's own id is skipped because a callback removing its own registration would
    // otherwise wait for itself forever.
    state_->idle.wait(lock, [&] {
        for (const auto& id : registration->delivering) {
            if (id != self) return false;
        }
        return true;
    });
}

void InProcessNotificationCenter::post(const std::string& name, const std::optional<NotificationUserInfo>& userInfo) {
    std::vector<std::shared_ptr<State::Registration>> targets;
    {
        std::lock_guard lock(state_->mutex);
        // The snapshot lets callbacks observe, remove or post without deadlock; an observer added
        // meanwhile first sees the next post.
        for (const auto& [token, registration] : state_->registrations) {
            if (registration->name == name) targets.push_back(registration);
        }
    }
    const auto self = std::this_thread::get_id();
    for (const auto& registration : targets) {
        {
            // Checking and marking under one lock leaves no gap in which a removal could return
            // just before the callback starts.
            std::lock_guard lock(state_->mutex);
            if (registration->removed) continue;
            registration->delivering.push_back(self);
        }
        registration->callback(userInfo);
        std::lock_guard lock(state_->mutex);
        auto& delivering = registration->delivering;
        // Only one entry goes: a callback that posts the same name again lists its thread twice,
        // and the outer run is still under way.
        for (auto it = delivering.begin(); it != delivering.end(); ++it) {
            if (*it == self) {
                delivering.erase(it);
                break;
            }
        }
        state_->idle.notify_all();
    }
}

std::size_t InProcessNotificationCenter::observerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations.size();
}

}  // namespace veltro
