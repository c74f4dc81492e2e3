#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "Models/NowPlayingMetadata.hpp"
#include "Network/NowPlaying/MetadataReceiverDelegate.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Desktop/NotificationCenter.hpp"

namespace veltro {

class Clock;
class Executor;

// Listens for the companion player's now-playing notification and hands every
// usable record to the delegate on the main executor. Notifications arrive on
// the centre's thread.
class MetadataReceiver final : public std::enable_shared_from_this<MetadataReceiver> {
    struct Private {};

public:
    static constexpr const char* kNotificationName = "ai.brindlecrest.veltro.player.nowPlaying";

    // The owner keeps the receiver in a shared_ptr: a delivery step holds it weakly.
    static std::shared_ptr<MetadataReceiver> create(NotificationCenter& center, Executor& main, Clock& clock);
    MetadataReceiver(Private, NotificationCenter& center, Executor& main, Clock& clock);
    // Stops listening first: no notification reaches a receiver being destroyed.
    ~MetadataReceiver();
    MetadataReceiver(const MetadataReceiver&) = delete;
    MetadataReceiver& operator=(const MetadataReceiver&) = delete;

    // Idempotent.
    void start();
    void stop();

    // Main thread. Not retained; the owner clears it before it goes away.
    MetadataReceiverDelegate* delegate() const { return delegate_; }
    void setDelegate(MetadataReceiverDelegate* delegate) { delegate_ = delegate; }

    // The last record accepted from a notification, and when (wall-clock seconds).
    std::optional<NowPlayingMetadata> currentMetadata() const;
    std::optional<double> lastUpdated() const;

private:
    void handleNowPlayingNotification(const std::optional<NotificationUserInfo>& userInfo);

    Logger logger_{"MetadataReceiver"};
    NotificationCenter& center_;
    Executor& main_;
    Clock& clock_;
    MetadataReceiverDelegate* delegate_ = nullptr;

    mutable std::mutex recordMutex_;  // the centre's thread writes, others read
    std::optional<NowPlayingMetadata> currentMetadata_;
    std::optional<double> lastUpdated_;

    std::mutex listenMutex_;
    std::optional<NotificationCenter::Token> registration_;  // present while listening
};

}  // namespace veltro
