// The program on a private Xvfb, as a user starts it on an X desktop without a tray: the
// application opens the mixer window; --headless still wins over a live display.
#include <xcb/xcb.h>

#include <memory>

#include "App/HeadlessRunFixture.hpp"
#include "XvfbTestSession.hpp"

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

// The titles of the display's top-level windows.
std::vector<std::string> topLevelTitles(const std::string& display) {
    std::vector<std::string> titles;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                if (auto title = propertyText(connection, children[i], XCB_ATOM_WM_NAME); !title.empty())
                    titles.push_back(title);
        }
    }
    xcb_disconnect(connection);
    return titles;
}

class ApplicationUnderXvfb : public HeadlessRun {
protected:
    std::unique_ptr<ProgramRun> startOnDisplay(const std::vector<std::string>& args) {
        auto env = environment();
        env["DISPLAY"] = std::getenv("DISPLAY");
        return std::make_unique<ProgramRun>(VELTRO_PROGRAM_PATH, args, dir.path(), env);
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
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& title : topLevelTitles(display))
                if (title == "Veltro DSP") return true;
            return false;
        },
        20s))
        << program->errText();
    EXPECT_FALSE(contains(program->errText(), "No display")) << program->errText();

    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    EXPECT_EQ(program->outLines().size(), 1u) << program->outText();
    JsonFileSettings settings(settingsFile());
    EXPECT_TRUE(ProcessingLifecycle(settings).record().cleanStop);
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
