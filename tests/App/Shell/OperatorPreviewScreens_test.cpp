// The preview's rules without windows: the screen list, the sizes and whether a call captures.
#include "App/OperatorPreviewScreens.hpp"

#include <gtest/gtest.h>

namespace veltro::preview {
namespace {

// Checks three pure decisions of the operator preview: which screens it takes, how large each
// window's content is, and which folder a call captures into. The first test compares
// previewScreens() with the table below, field by field and in order, once with a selected bus and
// once without. The other two feed small tables of names and variable values to
// windowContentSize() and captureFolder(). No test builds a widget or shares state with another.
struct Expected {
    const char* name;
    ScreenKind kind;
    int argument;
};
constexpr ScreenKind Op = ScreenKind::OperatorWindow, Wizard = ScreenKind::RoomCorrection;
// The rows stand in capture order, as the comparison goes by index. For an Operator row the
// argument is the tab's index, so 03-parametric-eq has 1; for a wizard row it is the step, so
// measure-split-4 has 4.
const Expected kWithSelection[] = {
    {"01-mixer", ScreenKind::Mixer, 0},          {"02-routing", Op, 0},
    {"03-parametric-eq", Op, 1},                 {"04-measure", Op, 2},
    {"05-profiles", Op, 3},                      {"06-settings", Op, 4},
    {"07-menu-bar", ScreenKind::TrayPanel, 0},     {"08-bus-detail", ScreenKind::BusDetail, 0},
    {"09-profile-popover", ScreenKind::ProfilePopover, 0},
    {"measure-step-2", Wizard, 2},               {"measure-step-3", Wizard, 3},
    {"measure-step-4", Wizard, 4},               {"measure-step-5", Wizard, 5},
    {"measure-step-6", Wizard, 6},
    {"measure-split-1", ScreenKind::RoomCorrectionSplit, 1},
    {"measure-split-2", ScreenKind::RoomCorrectionSplit, 2},
    {"measure-split-3", ScreenKind::RoomCorrectionSplit, 3},
    {"measure-split-4", ScreenKind::RoomCorrectionSplit, 4},
    {"measure-split-5", ScreenKind::RoomCorrectionSplit, 5},
    {"measure-split-6", ScreenKind::RoomCorrectionSplit, 6},
};

TEST(OperatorPreviewScreens, EveryScreenInOrderAndNoBusDetailWithoutASelection) {
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        std::vector<Expected> expected;
        // With a selection all 20 rows stay; without one only 08-bus-detail drops out, leaving 19
        // in the same order.
        for (const Expected& e : kWithSelection)
            if (selected || e.kind != ScreenKind::BusDetail) expected.push_back(e);
        const auto screens = previewScreens(selected);
        // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(screens.size(), expected.size());
        for (std::size_t i = 0; i < screens.size(); ++i) {
            EXPECT_EQ(screens[i].name, expected[i].name);
            EXPECT_EQ(screens[i].kind, expected[i].kind) << expected[i].name;
            EXPECT_EQ(screens[i].argument, expected[i].argument) << expected[i].name;
            EXPECT_EQ(screens[i].size, windowContentSize(screens[i].name)) << expected[i].name;
        }
    }
}

// A trailing space or another letter case is enough to fall back to 1280 by 900, so the name is
// matched whole.
TEST(OperatorPreviewScreens, OnlyTheExactMenuBarNameGetsThePanelSize) {
    const std::pair<const char*, ScreenSize> cases[] = {
        {"07-menu-bar", {340, 650}},   {"07-menu-bar ", {1280, 900}}, {"07-Menu-Bar", {1280, 900}},
        {"01-mixer", {1280, 900}},     {"", {1280, 900}},             {"measure-step-6", {1280, 900}},
    };
    for (const auto& [name, size] : cases) EXPECT_EQ(windowContentSize(name), size) << '"' << name << '"';
}

TEST(OperatorPreviewScreens, TheFolderVariableTurnsItOnAndOnlyASkipOfOneTurnsItOff) {
    using Text = std::optional<std::string>;
    struct Case {
        Text directory, skip, folder;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "0", std::nullopt},
        {std::nullopt, "1", std::nullopt},
        {"/tmp/shots", "1", std::nullopt},
        {"/tmp/shots", std::nullopt, "/tmp/shots"},
        {"/tmp/shots", "0", "/tmp/shots"},
        {"/tmp/shots", "true", "/tmp/shots"},
        {"/tmp/shots", "", "/tmp/shots"},
        {"/tmp/shots", " 1", "/tmp/shots"},
        {"relative/shots/", "yes", "relative/shots/"},  // unchanged, as the file system takes it
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto folder = captureFolder({c.directory, c.skip});
        EXPECT_EQ(folder.has_value(), c.folder.has_value()) << c.directory.value_or("(none)") << " / " << c.skip.value_or("(none)");
        // Texts are compared only when both sides hold one; the line above has already reported a
        // result present on one side alone.
        if (folder && c.folder) {
            EXPECT_EQ(folder->string(), *c.folder);
        }
    }
}

}  // namespace
}  // namespace veltro::preview
