// The X11 volume keys against a private Xvfb: key presses made through XTEST
// reach the handler as data words while armed, a key another client holds
// makes arming fail, and no display or a Wayland session means unavailable.
#include "Platform/Desktop/X11/X11MediaKeys.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "Controller/KeyboardVolumeStatus.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "XvfbTestSession.hpp"
#include "support/ScopedVariable.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Another client of the display: presses keys through XTEST and may hold a grab.
class OtherClient {
public:
    // Connecting to nullptr means the display named by DISPLAY at that moment, so an object of
    // this type may only be built once the private server is up. root_ is the root window of the
    // first screen, and grabs are made on it.
    OtherClient() {
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }
    // Looks the keysym up in the server's keyboard mapping afresh on each call and takes the first
    // keycode listed. The result is 0 when no key carries the keysym. Both the list and the symbol
    // table belong to the caller, hence the two frees.
    xcb_keycode_t keycode(std::uint32_t keysym) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }
    // The server handles XTEST input like input from a real keyboard, so another client's passive
    // grab on the key takes effect. The sync at the end means the server has processed the event
    // before the test goes on.
    void key(std::uint32_t keysym, bool press) {
        xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    void tap(std::uint32_t keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // The checked request hands its error to this call instead of the event queue. With any
    // modifier mask, the server refuses the grab if another client holds the key with any modifier
    // combination. The error is only compared with null after the free, never read.
    bool grab(std::uint32_t keysym) {
        const auto cookie = xcb_grab_key_checked(c_, 0, root_, XCB_MOD_MASK_ANY, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        std::free(error);
        return error == nullptr;
    }
    void ungrab(std::uint32_t keysym) {
        xcb_ungrab_key(c_, keycode(keysym), root_, XCB_MOD_MASK_ANY);
        sync();
    }

private:
    // XCB buffers requests, and a fake key press or an ungrab has no reply to wait for. Asking for
    // the input focus forces a round trip: the server handles one client's requests in order, so
    // this reply shows that the earlier ones were processed.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    xcb_window_t root_;
};

class X11MediaKeysTest : public ::testing::Test {
protected:
    // The server has to come first, because ensuring it also sets the DISPLAY that OtherClient
    // connects to. A fatal failure or skip here keeps the test body from running.
    void SetUp() override {
        VELTRO_REQUIRE_XVFB();
        ASSERT_TRUE(other.emplace().connected());
    }

    // Runs the executor's work until `done` holds or 10 s pass.
    bool pumpUntil(const std::function<bool()>& done) {
        // The deadline is in real time, not the fixture's virtual clock, because the key events
        // come from a separate server process. The condition is checked before the deadline, so
        // work that completes it in the last round still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            executor.runPending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // These are built before SetUp and the test body, so each X11MediaKeys starts from an X11
    // session even when the tests run from a Wayland desktop.
    ScopedVariable session{"XDG_SESSION_TYPE", "x11"};
    ScopedVariable wayland{"WAYLAND_DISPLAY", nullptr};
    VirtualClock clock;
    ManualExecutor executor{clock};
    // Optional because the connection can only be made in SetUp, after DISPLAY is set, and not
    // when the fixture is constructed.
    std::optional<OtherClient> other;
    static constexpr auto kUp = X11MediaKeys::kRaiseVolumeKeysym;
    static constexpr auto kDown = X11MediaKeys::kLowerVolumeKeysym;
    static constexpr auto kMute = X11MediaKeys::kMuteKeysym;
};

}  // namespace

TEST_F(X11MediaKeysTest, ArmedKeysArriveAsDataWordsAndAreGivenBackOnDisarm) {
    X11MediaKeys keys(executor);
    ASSERT_TRUE(keys.available());
    std::vector<std::uint32_t> words;
    ASSERT_TRUE(keys.arm([&](const MediaKeyEvent& e) {
        EXPECT_EQ(e.subtype, MediaKeyEvent::kVolumeKeysSubtype);
        words.push_back(e.data1);
        return true;
    }));
    EXPECT_TRUE(keys.isArmed());
    EXPECT_FALSE(other->grab(kUp));  // held by us now

    // Held until the server repeats it twice: repeated presses, one release.
    other->key(kUp, true);
    ASSERT_TRUE(pumpUntil([&] { return words.size() >= 3; }));
    other->key(kUp, false);
    other->tap(kDown);
    other->tap(kMute);
    using E = MediaKeyEvent;
    // The release of mute is the last event sent, so once it is the last word, the words of the
    // earlier keys have arrived too.
    ASSERT_TRUE(pumpUntil([&] { return !words.empty() && words.back() == E::dataWord(7, false, false); }));
    // The number of repeats depends on timing, so it is worked out from the total. The five other
    // words are the release of up and a press and release each for down and mute: 8 words leave 3
    // up presses, one first press and two repeats.
    const std::size_t held = words.size() - 5;  // the up presses
    std::vector<std::uint32_t> expected{E::dataWord(0, true, false)};
    expected.resize(held, E::dataWord(0, true, true));
    // The first argument tells the keys apart: 0 for up, 1 for down, 7 for mute. The second is
    // true for a press, the third for a repeat.
    for (auto w : {E::dataWord(0, false, false), E::dataWord(1, true, false), E::dataWord(1, false, false),
                   E::dataWord(7, true, false), E::dataWord(7, false, false)})
        expected.push_back(w);
    EXPECT_EQ(words, expected);

    keys.disarm();
    EXPECT_FALSE(keys.isArmed());
    EXPECT_TRUE(other->grab(kUp));  // ungrabbed before disarm returned
    // The other client's own grab must go before the tap, or it would take the key itself and the
    // unchanged word count would prove nothing about disarm.
    other->ungrab(kUp);
    other->tap(kUp);
    executor.runPending();
    EXPECT_EQ(words.size(), expected.size());
}

TEST_F(X11MediaKeysTest, MonitorTakesOnePressAndSwallowsTheRelease) {
    SimulatedAudioHardware hardware(executor);
    SimulatedDeviceSpec spec;
    spec.uid = "sim:multi-output";
    spec.volume = {};
    hardware.setDefaultOutputDevice(hardware.addDevice(spec));
    X11MediaKeys keys(executor);
    VolumeMonitor monitor(hardware, keys, executor);
    std::vector<MediaVolumeKey> pressed;
    std::vector<std::string> statuses;
    // Both callbacks are set before processing starts, because the first status is expected from
    // within setProcessing(true), with no executor work run in between.
    monitor.onMediaKey = [&](MediaVolumeKey k) { pressed.push_back(k); };
    monitor.onKeyboardStatusChanged = [&](const std::string& s) { statuses.push_back(s); };
    monitor.setProcessing(true);
    EXPECT_EQ(statuses, std::vector<std::string>{KeyboardVolumeStatus::text(true, true, false, true)});

    other->tap(kUp);
    other->tap(kMute);  // marks the end of what the first tap sent
    ASSERT_TRUE(pumpUntil([&] { return pressed.size() >= 2; }));
    // Two taps make four key events but only two entries. If releases were passed on as well, the
    // second entry would be up again instead of mute.
    EXPECT_EQ(pressed, (std::vector<MediaVolumeKey>{MediaVolumeKey::up, MediaVolumeKey::mute}));

    monitor.setProcessing(false);
    EXPECT_TRUE(other->grab(kMute));  // given back with the stop
}

TEST_F(X11MediaKeysTest, AKeyHeldByAnotherClientMakesArmingFail) {
    ASSERT_TRUE(other->grab(kMute));  // grabbed after raise and lower: those must be let go again
    X11MediaKeys keys(executor);
    EXPECT_FALSE(keys.arm([](const MediaKeyEvent&) { return true; }));
    EXPECT_FALSE(keys.isArmed());
    EXPECT_TRUE(other->grab(kUp));
    EXPECT_TRUE(other->grab(kDown));
    // Up and down are freed so that mute alone stands in the way when the monitor tries to arm.
    other->ungrab(kUp);
    other->ungrab(kDown);

    SimulatedAudioHardware hardware(executor);
    SimulatedDeviceSpec spec;
    spec.uid = "sim:multi-output";
    spec.volume = {};
    hardware.setDefaultOutputDevice(hardware.addDevice(spec));
    VolumeMonitor monitor(hardware, keys, executor);
    std::vector<std::string> statuses;
    monitor.onKeyboardStatusChanged = [&](const std::string& s) { statuses.push_back(s); };
    monitor.setProcessing(true);
    EXPECT_EQ(statuses.back(), KeyboardVolumeStatus::text(true, true, false, false));  // unavailable

    other->ungrab(kMute);
    // The monitor is asked to try again once the key is free. The two expected texts differ only
    // in the last argument, false before and true after.
    monitor.refreshKeyboardControl();
    EXPECT_EQ(statuses.back(), KeyboardVolumeStatus::text(true, true, false, true));  // active
    monitor.setProcessing(false);
}

TEST_F(X11MediaKeysTest, UnavailableWithoutADisplayAndUnderWayland) {
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
        bool available;
    };
    // Each row changes one variable on top of the fixture's X11 session, so every false has a
    // single cause. The first row is the control that must be available.
    const Case cases[] = {
        {"X11 session", "XDG_SESSION_TYPE", "x11", true},
        {"no display", "DISPLAY", nullptr, false},
        {"display that does not answer", "DISPLAY", ":999", false},
        {"Wayland session", "XDG_SESSION_TYPE", "wayland", false},
        {"Wayland display", "WAYLAND_DISPLAY", "wayland-0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before keys, so the variable is in place when X11MediaKeys is built and is
        // restored only after it is destroyed.
        ScopedVariable variable(c.variable, c.value);
        X11MediaKeys keys(executor);
        EXPECT_EQ(keys.available(), c.available);
        EXPECT_EQ(keys.arm([](const MediaKeyEvent&) { return true; }), c.available);
        // Also runs after a failed arm, so disarm has to accept keys that were never armed.
        keys.disarm();
        EXPECT_FALSE(keys.hasSettingsPage());
    }
}
