#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace veltro {

// A typed value of a notification's user information. A value of any other
// kind is kept as `OtherNotificationValue`, so that it reads as the wrong type everywhere.
struct OtherNotificationValue {
    bool operator==(const OtherNotificationValue&) const = default;
};
using NotificationValue =
    std::variant<OtherNotificationValue, std::string, bool, std::int64_t, std::uint64_t, double>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;

// Notifications that other programs of the same user post by name.
class NotificationCenter {
public:
    using Token = std::uint64_t;
    // Runs on the centre's delivery thread, whichever that is.
    using Callback = std::function<void(const std::optional<NotificationUserInfo>& userInfo)>;

    virtual ~NotificationCenter() = default;

    // Delivers every later notification of `name`, from any sender, until removed.
    virtual Token observe(const std::string& name, Callback callback) = 0;
    // Synchronous: once it returns, no callback of the registration runs (a
    // callback that removes its own registration is not waited for). Unknown
    // tokens are ignored.
    virtual void remove(Token token) = 0;
    virtual void post(const std::string& name, const std::optional<NotificationUserInfo>& userInfo) = 0;
};

// Delivers a post at once on the posting thread, to every observer of the
// name; posts may come from any thread. The test centre.
class InProcessNotificationCenter final : public NotificationCenter {
public:
    InProcessNotificationCenter();
    ~InProcessNotificationCenter() override;
    InProcessNotificationCenter(const InProcessNotificationCenter&) = delete;
    InProcessNotificationCenter& operator=(const InProcessNotificationCenter&) = delete;

    Token observe(const std::string& name, Callback callback) override;
    void remove(Token token) override;
    void post(const std::string& name, const std::optional<NotificationUserInfo>& userInfo) override;

    // Registrations in place.
    std::size_t observerCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace veltro
