#pragma once

#include <memory>

#include "Platform/Desktop/NotificationCenter.hpp"

namespace veltro {

// Notifications as signals on the user's D-Bus session bus. A name maps to
// the interface before its last dot and the member after it; the user
// information travels as the signal's one a{sv} argument. One thread of its
// own owns the bus connection and runs every callback; calls from other
// threads are handed to it. Without a session bus nothing is delivered and
// the first observe() logs the reason once.
class DBusNotificationCenter final : public NotificationCenter {
public:
    // Object path that posted signals come from.
    static constexpr const char* kObjectPath = "/ai/brindlecrest/veltro/player";

    DBusNotificationCenter();
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    Token observe(const std::string& name, Callback callback) override;
    void remove(Token token) override;
    void post(const std::string& name, const std::optional<NotificationUserInfo>& userInfo) override;

    // The session bus was opened.
    bool isConnected() const;

private:
    struct Core;
    std::unique_ptr<Core> core_;
};

}  // namespace veltro
