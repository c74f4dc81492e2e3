// The program on a private Xvfb, as a user starts it on an X desktop without a tray: the
// application opens the mixer window, the Operator window opens from the "DSP" menu and its key,
// Ctrl+Q quits; --headless still wins over a live display. Input goes through XTEST.
#include "XvfbTestSession.hpp"

#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "App/HeadlessRunFixture.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {

std::string propertyText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    auto cookie = xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

xcb_atom_t internedAtom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The root's children (no window manager runs, so the top-level windows are among them).
std::vector<xcb_window_t> rootChildren(xcb_connection_t* connection) {
    std::vector<xcb_window_t> windows;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr), &std::free);
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    return windows;
}

// The display's top-level windows with the given title (the UTF-8 title a window sets for the desktop).
std::vector<xcb_window_t> topLevelsTitled(xcb_connection_t* connection, const std::string& title) {
    const xcb_atom_t utf8Title = internedAtom(connection, "_NET_WM_NAME");
    std::vector<xcb_window_t> windows;
    for (xcb_window_t window : rootChildren(connection))
        if (propertyText(connection, window, utf8Title) == title) windows.push_back(window);
    return windows;
}

// Mapped windows that bypass a window manager: the program's open menus.
int openPopups(xcb_connection_t* connection) {
    int count = 0;
    for (xcb_window_t window : rootChildren(connection)) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE) ++count;
    }
    return count;
}

// Mapped windows that stand for `owner` (dialogs and sheets of it).
std::vector<xcb_window_t> transientsOf(xcb_connection_t* connection, xcb_window_t owner) {
    std::vector<xcb_window_t> out;
    for (xcb_window_t window : rootChildren(connection)) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const std::string forWindow = propertyText(connection, window, XCB_ATOM_WM_TRANSIENT_FOR);
        xcb_window_t target = XCB_NONE;
        if (forWindow.size() == sizeof target) std::memcpy(&target, forWindow.data(), sizeof target);
        if (target == owner) out.push_back(window);
    }
    return out;
}

constexpr std::uint32_t kControlKey = 0xffe3;
constexpr std::uint32_t kShiftKey = 0xffe1;
constexpr std::uint32_t kDownKey = 0xff54;
constexpr std::uint32_t kReturnKey = 0xff0d;

class XConnection {
public:
    explicit XConnection(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~XConnection() { xcb_disconnect(connection_); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* get() const { return connection_; }

    xcb_atom_t atom(const char* name) const { return internedAtom(connection_, name); }
    // What a window manager sends when the user clicks a window's close button.
    void askToClose(xcb_window_t window) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Without a window manager a window goes where it is asked to.
    void moveTo(xcb_window_t window, std::uint32_t x, std::uint32_t y) const {
        const std::uint32_t place[] = {x, y};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        sync();
    }
    void resize(xcb_window_t window, std::uint32_t width, std::uint32_t height) const {
        const std::uint32_t size[] = {width, height};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        sync();
    }
    void focus(xcb_window_t window) const {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }
    // A left click at a point of the screen.
    void click(std::int16_t x, std::int16_t y) const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // Presses the keys in order and lets them go in reverse, as a chord.
    void chord(const std::vector<std::uint32_t>& keysyms) const {
        for (std::uint32_t keysym : keysyms) fakeKey(XCB_KEY_PRESS, keysym);
        for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) fakeKey(XCB_KEY_RELEASE, *it);
        sync();
    }

    // Owns the tray selection, so that the program finds a system tray (one that docks nothing).
    xcb_window_t actAsTray() const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_set_selection_owner(connection_, window, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
        const xcb_client_message_event_t announce = [&] {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = screen->root;
            event.type = atom("MANAGER");
            event.data.data32[0] = XCB_CURRENT_TIME;
            event.data.data32[1] = atom("_NET_SYSTEM_TRAY_S0");
            event.data.data32[2] = window;
            return event;
        }();
        xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&announce));
        xcb_flush(connection_);
        return window;
    }
    // Hears the launch feedback messages sent to the root window.
    void listenForLaunchFeedback() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        begin_ = atom("_NET_STARTUP_INFO_BEGIN");
        more_ = atom("_NET_STARTUP_INFO");
        xcb_flush(connection_);
    }
    // The complete launch feedback messages received so far.
    const std::vector<std::string>& launchFeedback() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->format == 8 && (message->type == begin_ || message->type == more_)) {
                    std::string& text = partial_[message->window];
                    if (message->type == begin_) text.clear();
                    const auto* bytes = reinterpret_cast<const char*>(message->data.data8);
                    const std::size_t length = strnlen(bytes, 20);
                    text.append(bytes, length);
                    if (length < 20) {
                        messages_.push_back(text);
                        partial_.erase(message->window);
                    }
                }
            }
            std::free(event);
        }
        return messages_;
    }

private:
    void fakeKey(std::uint8_t type, std::uint32_t keysym) const {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_test_fake_input(connection_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    void sync() const { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_atom_t begin_ = XCB_ATOM_NONE, more_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::string> partial_;
    std::vector<std::string> messages_;
};

const std::string kMixerTitle = "Veltro DSP \u2014 Mixer";
const std::string kOperatorTitle = "Veltro DSP \u2014 Operator";

bool isViewable(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The mixer window on screen: a mapped top level with its title.
bool mixerShown(xcb_connection_t* connection) {
    for (xcb_window_t window : topLevelsTitled(connection, kMixerTitle))
        if (isViewable(connection, window)) return true;
    return false;
}

bool hasTopLevelTitled(const std::string& display, const std::string& title) {
    XConnection x(display);
    return x.ok() && !topLevelsTitled(x.get(), title).empty();
}

class ApplicationUnderXvfb : public HeadlessRun {
protected:
    std::unique_ptr<ProgramRun> startOnDisplay(const std::vector<std::string>& args) {
        auto env = environment();
        env["DISPLAY"] = std::getenv("DISPLAY");
        return std::make_unique<ProgramRun>(VELTRO_PROGRAM_PATH, args, dir.path(), env);
    }
    // Starts the program on the display and waits until the stored profile's two buses render and
    // its mixer window is up on `x`: the mixer windows, none when either did not happen.
    std::vector<xcb_window_t> startRendering(XConnection& x, std::unique_ptr<ProgramRun>& program) {
        program = startOnDisplay({});
        const auto port = program->waitForAPIPort();
        if (!port) {
            ADD_FAILURE() << "no API port: " << program->outText() << program->errText();
            return {};
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto status = nlohmann::json::parse(httpRequest(*port, "GET", "/status").body, nullptr, false);
                return status.is_object() && renderingBuses(status) == 2;
            },
            20s));
        std::vector<xcb_window_t> mixers;
        if (!waitUntil([&] { return !(mixers = topLevelsTitled(x.get(), kMixerTitle)).empty(); }, 20s))
            ADD_FAILURE() << "no mixer window: " << program->errText();
        return mixers;
    }
};

TEST_F(ApplicationUnderXvfb, OpensTheMixerWindowAndTermEndsItCleanly) {
    VELTRO_REQUIRE_XVFB();
    const std::string display = std::getenv("DISPLAY");
    auto program = startOnDisplay({});
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->outText() << program->errText();
    EXPECT_EQ(program->outLines()[0], "Control API: http://127.0.0.1:" + std::to_string(*port) +
                                          "/ (console: http://127.0.0.1:" + std::to_string(*port) + "/console/)");
    EXPECT_EQ(httpRequest(*port, "GET", "/status").status, 200);
    EXPECT_TRUE(waitUntil([&] { return hasTopLevelTitled(display, kMixerTitle); }, 20s)) << program->errText();
    EXPECT_FALSE(hasTopLevelTitled(display, kOperatorTitle));
    EXPECT_FALSE(contains(program->errText(), "No display")) << program->errText();
    // The file dialogs' history, which the toolkit writes, is there private before any dialog opens.
    struct stat history {};
    ASSERT_EQ(::stat((config() / "QtProject.conf").c_str(), &history), 0);
    EXPECT_EQ(history.st_mode & 07777, 0600u);

    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    EXPECT_EQ(program->outLines().size(), 1u) << program->outText();
    JsonFileSettings settings(settingsFile());
    EXPECT_TRUE(ProcessingLifecycle(settings).record().cleanStop);
}

// Without a tray, closing the last window quits, and the quit runs the same ending as a signal:
// processing that ran is recorded as stopped cleanly, so the next start repairs nothing.
TEST_F(ApplicationUnderXvfb, ClosingTheLastWindowEndsItCleanlyWhileProcessing) {
    VELTRO_REQUIRE_XVFB();
    storeStereoProfile();
    XConnection x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    std::unique_ptr<ProgramRun> program;
    const std::vector<xcb_window_t> windows = startRendering(x, program);
    ASSERT_FALSE(windows.empty());
    for (xcb_window_t window : windows) x.askToClose(window);

    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    JsonFileSettings settings(settingsFile());
    const ProcessingLifecycle lifecycle(settings);
    EXPECT_TRUE(lifecycle.record().running);
    EXPECT_TRUE(lifecycle.record().cleanStop);
}

// The Operator window from its key and from the "DSP" menu, each window under its own title; Ctrl+Q
// in it ends the program as the panel's "Quit" does: processing stopped as the user's stop, then a
// clean end.
TEST_F(ApplicationUnderXvfb, TheOperatorWindowOpensFromItsKeyAndTheDspMenuAndCtrlQQuits) {
    VELTRO_REQUIRE_XVFB();
    storeStereoProfile();
    XConnection x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    std::unique_ptr<ProgramRun> program;
    const std::vector<xcb_window_t> mixers = startRendering(x, program);
    ASSERT_FALSE(mixers.empty());
    const xcb_window_t mixer = mixers.front();
    EXPECT_TRUE(topLevelsTitled(x.get(), kOperatorTitle).empty());

    // Ctrl+Shift+O in the mixer window.
    x.focus(mixer);
    x.chord({kControlKey, kShiftKey, 'o'});
    std::vector<xcb_window_t> operators;
    ASSERT_TRUE(waitUntil([&] { return !(operators = topLevelsTitled(x.get(), kOperatorTitle)).empty(); }, 20s))
        << program->errText();
    EXPECT_NE(operators.front(), mixer);
    x.askToClose(operators.front());
    ASSERT_TRUE(waitUntil([&] { return topLevelsTitled(x.get(), kOperatorTitle).empty(); }, 20s));

    // The menu's title sits at the left of the menu bar; its fourth item is "Operator Window".
    x.moveTo(mixer, 0, 0);
    x.focus(mixer);
    const int popupsBefore = openPopups(x.get());
    x.click(16, 10);
    ASSERT_TRUE(waitUntil([&] { return openPopups(x.get()) > popupsBefore; }, 20s)) << "the DSP menu did not open";
    for (int i = 0; i < 4; ++i) x.chord({kDownKey});
    x.chord({kReturnKey});
    ASSERT_TRUE(waitUntil([&] { return !(operators = topLevelsTitled(x.get(), kOperatorTitle)).empty(); }, 20s))
        << program->errText();
    EXPECT_EQ(topLevelsTitled(x.get(), kMixerTitle).size(), 1u);

    x.focus(operators.front());
    x.chord({kControlKey, 'q'});
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    JsonFileSettings settings(settingsFile());
    const ProcessingLifecycle lifecycle(settings);
    EXPECT_TRUE(lifecycle.record().cleanStop);
    EXPECT_FALSE(lifecycle.record().running) << "a user stop before the end, unlike a signal's";
    EXPECT_EQ(lifecycle.record().reason, "user");
}

// The bus sheet ignores Escape and the close button, which once cancelled the toolkit's quit: every
// ending signal with it open still ends the program, processing that ran recorded as a clean stop.
TEST_F(ApplicationUnderXvfb, EveryEndingSignalWithTheBusSheetOpenEndsItCleanly) {
    VELTRO_REQUIRE_XVFB();
    storeStereoProfile();
    const std::string display = std::getenv("DISPLAY");
    XConnection x(display);
    ASSERT_TRUE(x.ok());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<ProgramRun> program;
        const std::vector<xcb_window_t> mixers = startRendering(x, program);
        ASSERT_FALSE(mixers.empty());
        const xcb_window_t mixer = mixers.front();

        // At 1280 x 900 the first strip's "DSP…" button sits at the foot of its card, left of the window,
        // higher or lower by the room the strips keep for a note: the press walks down that column.
        // Pressed again until the sheet shows: a press before the window is mapped and laid out is lost.
        x.moveTo(mixer, 0, 0);
        x.resize(mixer, 1280, 900);
        ASSERT_TRUE(waitUntil([&] { return isViewable(x.get(), mixer); }, 20s));
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int y = 660; y <= 760; y += 6) {
                    x.focus(mixer);
                    x.click(121, static_cast<std::int16_t>(y));
                    if (waitUntil([&] { return !transientsOf(x.get(), mixer).empty(); }, 300ms)) return true;
                }
                return false;
            },
            30s))
            << "the bus sheet did not open\n" << program->errText();

        program->signal(signal);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        JsonFileSettings settings(settingsFile());
        EXPECT_TRUE(ProcessingLifecycle(settings).record().cleanStop);
        EXPECT_TRUE(ProcessingLifecycle(settings).record().running) << "a signal stops no processing first";
        ProcessingLifecycle(settings).started();  // the next run has to record its own
        ASSERT_TRUE(settings.flush());
    }
}

// With a tray, a launch at login (no launch feedback) opens no window; launched again from the menu
// the second start hands over, ends with status 0, and the first instance shows its mixer window and
// ends the second launch's feedback.
TEST_F(ApplicationUnderXvfb, ASecondStartShowsTheRunningInstancesMixerWindowAndEndsWithStatusZero) {
    VELTRO_REQUIRE_XVFB();
    const std::string display = std::getenv("DISPLAY");
    XConnection x(display);
    ASSERT_TRUE(x.ok());
    x.actAsTray();
    x.listenForLaunchFeedback();
    const auto heard = [&](const std::string& message) {
        const auto& all = x.launchFeedback();
        return std::find(all.begin(), all.end(), message) != all.end();
    };

    auto env = environment();
    env["DISPLAY"] = display;
    ProgramRun first(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
    ASSERT_TRUE(first.waitForAPIPort().has_value()) << first.outText() << first.errText();
    EXPECT_FALSE(mixerShown(x.get())) << "in the tray only";

    env["DESKTOP_STARTUP_ID"] = "menu_TIME2";
    ProgramRun second(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
    EXPECT_EQ(second.exitStatus(), 0) << second.errText();
    EXPECT_TRUE(contains(second.errText(), "its mixer window was brought forward")) << second.errText();
    EXPECT_TRUE(second.outText().empty()) << second.outText();
    EXPECT_TRUE(waitUntil([&] { return mixerShown(x.get()); }, 20s)) << first.errText();
    EXPECT_TRUE(waitUntil([&] { return heard("remove: ID=menu_TIME2"); }, 20s));
    EXPECT_TRUE(first.running()) << "the first instance goes on";

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << first.errText();
}

// A double click on a launcher: the second launch comes while the first still starts (it holds its
// lock, its window and API are not there yet). The second waits for it, hands over and ends with
// status 0; the first brings its mixer window up.
TEST_F(ApplicationUnderXvfb, ALaunchWhileTheFirstStillStartsHandsOverWithStatusZero) {
    VELTRO_REQUIRE_XVFB();
    const std::string display = std::getenv("DISPLAY");
    XConnection x(display);
    ASSERT_TRUE(x.ok());
    x.actAsTray();
    auto env = environment();
    env["DISPLAY"] = display;
    const fs::path lock = dir.path() / "runtime" / "veltro-dsp.lock";
    ProgramRun first(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
    const std::string firstId = std::to_string(first.pid());
    ASSERT_TRUE(waitUntil([&] { return contains(readWholeText(lock), firstId); }, 20s)) << first.errText();

    ProgramRun second(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
    EXPECT_EQ(second.exitStatus(40s), 0) << second.errText();
    EXPECT_TRUE(contains(second.errText(), "its mixer window was brought forward")) << second.errText();
    EXPECT_TRUE(waitUntil([&] { return mixerShown(x.get()); }, 20s)) << first.errText();
    EXPECT_TRUE(first.running()) << first.errText();
    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << first.errText();
}

// The arguments of the menu entry's Exec line, after the program's name (none of them quoted).
std::vector<std::string> menuEntryArguments() {
    std::ifstream in(sourceRoot() / "resources/desktop/veltro-dsp.desktop");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> arguments;
        for (std::string word; words >> word;) arguments.push_back(word);
        if (arguments.empty() || arguments.front() != "veltro-dsp") return {"(Exec does not start veltro-dsp)"};
        arguments.erase(arguments.begin());
        return arguments;
    }
    return {"(no Exec line)"};
}

// Started from the menu entry by a launcher that gives no launch feedback (as `gio launch` does),
// the program shows its mixer window beside the tray icon rather than only the icon.
TEST_F(ApplicationUnderXvfb, TheMenuEntryWithoutLaunchFeedbackShowsTheMixerWindowBesideTheTray) {
    VELTRO_REQUIRE_XVFB();
    XConnection x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    x.actAsTray();
    auto program = startOnDisplay(menuEntryArguments());
    ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->outText() << program->errText();
    EXPECT_TRUE(waitUntil([&] { return mixerShown(x.get()); }, 20s)) << program->errText();
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

TEST_F(ApplicationUnderXvfb, SecondsEndItWithOnlyTheAddressLine) {
    VELTRO_REQUIRE_XVFB();
    auto program = startOnDisplay({"--seconds", "2"});
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    ASSERT_EQ(program->outLines().size(), 1u) << program->outText();
    EXPECT_TRUE(contains(program->outLines()[0], "Control API: http://127.0.0.1:")) << program->outText();
}

TEST_F(ApplicationUnderXvfb, HeadlessFlagWinsOverALiveDisplay) {
    VELTRO_REQUIRE_XVFB();
    auto program = startOnDisplay({"--headless"});
    ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->errText();
    EXPECT_TRUE(program->waitForLine(statusLineWith("processing: off"), 10s).has_value()) << program->outText();
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    EXPECT_FALSE(contains(program->errText(), "No display")) << program->errText();
}

}  // namespace

// A resize is stored once the frame holds still, without the program ending: killed right after, it
// comes back at the size the user left it.
TEST_F(ApplicationUnderXvfb, AResizeOutlivesAKill) {
    VELTRO_REQUIRE_XVFB();
    XConnection x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    const auto storedFrame = [&] {
        const auto settings = nlohmann::json::parse(readWholeText(settingsFile()), nullptr, false);
        return settings.is_object() && settings.contains("mixerWindowFrame") ? settings["mixerWindowFrame"].dump()
                                                                               : std::string();
    };
    const auto mixerSize = [&](xcb_window_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr), &std::free);
        return geometry ? std::pair<int, int>(geometry->width, geometry->height) : std::pair<int, int>(0, 0);
    };
    std::vector<xcb_window_t> mixers;
    {
        auto program = startOnDisplay({});
        ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->errText();
        ASSERT_TRUE(waitUntil([&] { return !(mixers = topLevelsTitled(x.get(), kMixerTitle)).empty(); }, 20s))
            << program->errText();
        ASSERT_TRUE(waitUntil([&] { return isViewable(x.get(), mixers[0]); }, 20s));
        const std::string before = storedFrame();
        x.resize(mixers[0], 1100, 800);
        ASSERT_TRUE(waitUntil([&] { return mixerSize(mixers[0]) == std::pair<int, int>(1100, 800); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return !storedFrame().empty() && storedFrame() != before; }, 10s))
            << "the frame was not stored while the program ran";
        program->signal(SIGKILL);
        EXPECT_EQ(program->exitStatus(), -SIGKILL);
    }
    auto program = startOnDisplay({});
    ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->errText();
    ASSERT_TRUE(waitUntil(
        [&] {
            mixers = topLevelsTitled(x.get(), kMixerTitle);
            return !mixers.empty() && isViewable(x.get(), mixers[0]);
        },
        20s))
        << program->errText();
    EXPECT_TRUE(waitUntil([&] { return mixerSize(mixers[0]) == std::pair<int, int>(1100, 800); }, 10s))
        << mixerSize(mixers[0]).first << "x" << mixerSize(mixers[0]).second;
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}
