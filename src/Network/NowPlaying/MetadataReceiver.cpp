/*
 * Subscribes to the named notification, turns each payload into a metadata record, keeps the
 * latest usable one with its arrival time, and posts a copy to the main executor for the delegate.
 * Two mutexes split the state: one covers the registration that start() and stop() change, the
 * other the stored record, so reading the record does not wait on a change of registration.
 */
#include "Network/NowPlaying/MetadataReceiver.hpp"

#include <type_traits>
#include <variant>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

std::optional<std::string> textValue(const NotificationUserInfo& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    // get_if gives null when another type is stored, so a number sent under "title" reads like a
    // missing title.
    if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
    return std::nullopt;
}

// Any number; a boolean reads as 1 or 0.
std::optional<double> numberValue(const NotificationUserInfo& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return std::visit(
        [](const auto& v) -> std::optional<double> {
            using T = std::decay_t<decltype(v)>;
            // The exact type tests keep a bool apart from the integers; every type not named here,
            // text included, ends in the last branch and reads as nothing.
            if constexpr (std::is_same_v<T, bool>) {
                return v ? 1.0 : 0.0;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return v;
            } else {
                return std::nullopt;
            }
        },
        it->second);
}

}  // namespace

std::shared_ptr<MetadataReceiver> MetadataReceiver::create(NotificationCenter& center, Executor& main, Clock& clock) {
    return std::make_shared<MetadataReceiver>(Private{}, center, main, clock);
}

MetadataReceiver::MetadataReceiver(Private, NotificationCenter& center, Executor& main, Clock& clock)
    : center_(center), main_(main), clock_(clock) {}

MetadataReceiver::~MetadataReceiver() { stop(); }

void MetadataReceiver::start() {
    std::lock_guard lock(listenMutex_);
    // A second registration would overwrite the first token, and stop() could then no longer
    // remove the first observer.
    if (registration_) return;
    registration_ = center_.observe(kNotificationName, [this](const std::optional<NotificationUserInfo>& userInfo) {
        handleNowPlayingNotification(userInfo);
    });
    logger_.info("Listening for now-playing notifications");
}

void MetadataReceiver::stop() {
    std::lock_guard lock(listenMutex_);
    if (!registration_) return;
    center_.remove(*registration_);
    registration_.reset();
    logger_.info("Stopped listening for now-playing notifications");
}

std::optional<NowPlayingMetadata> MetadataReceiver::currentMetadata() const {
    std::lock_guard lock(recordMutex_);
    return currentMetadata_;
}

std::optional<double> MetadataReceiver::lastUpdated() const {
    std::lock_guard lock(recordMutex_);
    return lastUpdated_;
}

void MetadataReceiver::handleNowPlayingNotification(const std::optional<NotificationUserInfo>& userInfo) {
    if (!userInfo) {
        logger_.debug("Now-playing notification received with no userInfo — ignoring");
        return;
    }
    NowPlayingMetadata record;
    record.title = textValue(*userInfo, "title");
    record.artist = textValue(*userInfo, "artist");
    record.album = textValue(*userInfo, "album");
    record.genre = textValue(*userInfo, "genre");
    record.bpm = numberValue(*userInfo, "bpm");
    record.mood = textValue(*userInfo, "mood");
    record.isrc = textValue(*userInfo, "isrc");
    // This exit comes before the lock, so an empty notification leaves the earlier record and its
    // time as they were.
    if (record.isEmpty()) {
        logger_.debug("Now-playing notification had no usable fields — ignoring");
        return;
    }
    logger_.info("Now playing: " + record.title.value_or("?") + " by " + record.artist.value_or("?"));
    {
        // The record and its time change under one lock, which is released before the post.
        std::lock_guard lock(recordMutex_);
        currentMetadata_ = record;
        lastUpdated_ = clock_.wallSeconds();
    }
    // The record is moved only after its copy was stored. The delegate is read when the step runs
    // on the main executor, so one cleared in the meantime gets no call.
    main_.post([weak = weak_from_this(), record = std::move(record)] {
        const auto receiver = weak.lock();
        if (!receiver) return;
        if (auto* delegate = receiver->delegate()) delegate->didReceiveNowPlayingMetadata(record);
    });
}

}  // namespace veltro
