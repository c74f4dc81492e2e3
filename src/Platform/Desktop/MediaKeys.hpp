#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace veltro {

class Executor;

// One event of the volume keys, in the system-defined event's layout: subtype
// 8 for the volume keys, data word with the key code in bits 16-31 (0 up,
// 1 down, 7 mute), the key state in bits 8-15 (10 down, 11 up) and the
// auto-repeat flag in bit 0. The two notices say the system turned the key
// takeover off (it stays armed and may be re-enabled).
struct MediaKeyEvent {
    enum class Kind { Key, DisabledByTimeout, DisabledByUserInput };
    static constexpr int kVolumeKeysSubtype = 8;
    static constexpr std::uint32_t kKeyUp = 0;
    static constexpr std::uint32_t kKeyDown = 1;
    static constexpr std::uint32_t kKeyMute = 7;
    static constexpr std::uint32_t kStatePressed = 10;
    static constexpr std::uint32_t kStateReleased = 11;

    Kind kind = Kind::Key;
    int subtype = kVolumeKeysSubtype;
    std::uint32_t data1 = 0;

    static std::uint32_t dataWord(std::uint32_t keyCode, bool pressed, bool repeat) {
        return (keyCode << 16) | ((pressed ? kStatePressed : kStateReleased) << 8) | (repeat ? 1u : 0u);
    }
};

// Taking the volume keys over from the desktop while armed. Main thread only;
// events reach the handler on the main executor. The handler answers whether
// it swallowed the event (true) or left it to the system (false); where the
// platform cannot pass a taken key on, a key left alone is lost.
class MediaKeys {
public:
    using Handler = std::function<bool(const MediaKeyEvent&)>;

    virtual ~MediaKeys() = default;
    // Whether a global take-over of the volume keys reaches this session.
    virtual bool available() = 0;
    // Asks the user for access where the platform has such a prompt; answers available().
    virtual bool requestAccess() = 0;
    // Whether requestAccess() has a prompt to show (an X11 key grab asks nobody).
    virtual bool hasAccessPrompt() const = 0;
    // Takes the keys; false (and nothing taken) when another program holds them or they cannot be taken.
    virtual bool arm(Handler handler) = 0;
    // Gives the keys back; no event reaches the handler afterwards.
    virtual void disarm() = 0;
    // Turns a take-over the system disabled back on.
    virtual void reenable() = 0;
    virtual bool isArmed() const = 0;
    // Whether the platform has a settings page for this permission.
    virtual bool hasSettingsPage() const = 0;
    virtual void openSettings() = 0;

    // The desktop's implementation: an X11 key grab where built and possible,
    // else one that is never available.
    static std::unique_ptr<MediaKeys> createDefault(Executor& mainExecutor);
};

// Never available; arms nothing.
class UnavailableMediaKeys final : public MediaKeys {
public:
    bool available() override { return false; }
    bool requestAccess() override { return false; }
    bool hasAccessPrompt() const override { return false; }
    bool arm(Handler) override { return false; }
    void disarm() override {}
    void reenable() override {}
    bool isArmed() const override { return false; }
    bool hasSettingsPage() const override { return false; }
    void openSettings() override;
};

// For tests: availability and the arm result are set by the test, events are
// injected and reach the handler at once, and every call is recorded.
class FakeMediaKeys final : public MediaKeys {
public:
    bool availableValue = true;
    bool armResult = true;
    bool settingsPage = false;
    bool accessPrompt = false;
    int armCalls = 0;
    int disarmCalls = 0;
    int reenableCalls = 0;
    int accessRequests = 0;
    int settingsOpened = 0;

    bool available() override { return availableValue; }
    bool requestAccess() override {
        ++accessRequests;
        return availableValue;
    }
    bool hasAccessPrompt() const override { return accessPrompt; }
    bool arm(Handler handler) override {
        ++armCalls;
        if (!armResult) return false;
        handler_ = std::move(handler);
        return true;
    }
    void disarm() override {
        ++disarmCalls;
        handler_ = nullptr;
    }
    void reenable() override { ++reenableCalls; }
    bool isArmed() const override { return static_cast<bool>(handler_); }
    bool hasSettingsPage() const override { return settingsPage; }
    void openSettings() override { ++settingsOpened; }

    // Delivers an event while armed; answers whether it was swallowed (false when not armed).
    bool inject(const MediaKeyEvent& event) {
        if (!handler_) return false;
        auto handler = handler_;  // the handler may disarm
        return handler(event);
    }
    bool injectKey(std::uint32_t data1, int subtype = MediaKeyEvent::kVolumeKeysSubtype) {
        return inject(MediaKeyEvent{MediaKeyEvent::Kind::Key, subtype, data1});
    }

private:
    Handler handler_;
};

}  // namespace veltro
