/*
 * Drives an autostart entry through its life in a temporary directory: registering writes a
 * desktop file, unregistering removes it, and isRegistered() judges by the file's contents, not
 * merely by its presence. The tests read or write that file directly and compare it with what the
 * item reports. Failures come back as false with a text in error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/Desktop/LoginItem.hpp"
#include "Platform/Files/Paths.hpp"

using namespace veltro;

namespace {
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(XdgAutostartLoginItem, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    TemporaryDirectory dir;
    XdgAutostartLoginItem item(dir.path() / "autostart", "/opt/Veltro DSP/bin/veltro-dsp");
    EXPECT_FALSE(item.isRegistered());
    std::string error;
    ASSERT_TRUE(item.registerItem(&error)) << error;
    EXPECT_TRUE(item.isRegistered());
    const std::string text = readAll(dir.path() / "autostart" / "veltro-dsp.desktop");
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // A newline on both sides makes the search match a whole line, so Exec= cannot be found inside
    // TryExec=.
    EXPECT_NE(text.find("\nExec=\"/opt/Veltro DSP/bin/veltro-dsp\"\n"), std::string::npos);
    // A removed program leaves an entry the desktop skips.
    EXPECT_NE(text.find("\nTryExec=/opt/Veltro DSP/bin/veltro-dsp\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nStartupNotify=false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=Starts Veltro DSP in the system tray at login\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=veltro-dsp\n"), std::string::npos) << text;
    ASSERT_TRUE(item.unregisterItem(&error)) << error;
    EXPECT_FALSE(std::filesystem::exists(item.file()));
    EXPECT_FALSE(item.isRegistered());
    EXPECT_TRUE(item.unregisterItem(&error));  // nothing to remove is no failure
}

TEST(XdgAutostartLoginItem, HiddenEntryIsNotRegistered) {
    TemporaryDirectory dir;
    XdgAutostartLoginItem item(dir.path(), "/usr/bin/veltro-dsp");
    // The temporary stream closes at the end of the statement, so the text is written before
    // isRegistered() reads it. Spaces around the equals sign are accepted.
    std::ofstream(item.file()) << "[Desktop Entry]\nType=Application\nHidden = true\n";
    EXPECT_FALSE(item.isRegistered());
    // Opening again replaces the old text. Hidden in another group does not count.
    std::ofstream(item.file()) << "[Desktop Entry]\nHidden=false\n[Desktop Action x]\nHidden=true\n";
    EXPECT_TRUE(item.isRegistered());
}

TEST(XdgAutostartLoginItem, ExecArgumentIsQuotedAndEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/veltro", "\"/usr/bin/veltro\""},
        {"/a b/$HOME/`x`", "\"/a b/\\\\$HOME/\\\\`x\\\\`\""},
        {"/q\"uote", "\"/q\\\\\"uote\""},
        {"/back\\slash", "\"/back\\\\\\\\slash\""},
        {"/100%", "\"/100%%\""},
        {"/new\nline", "\"/new\\nline\""},
    };
    // Two layers apply: a backslash goes before $, `, " and \, then each of these backslashes is
    // doubled for the file. A single backslash thus ends up as four, and % becomes %%.
    for (const auto& [path, exec] : cases) EXPECT_EQ(XdgAutostartLoginItem::quotedExecArgument(path), exec) << path;
}

TEST(XdgAutostartLoginItem, FailuresAreReportedAndChangeNothing) {
    TemporaryDirectory dir;
    // A plain file stands where a directory is needed, so the autostart directory cannot be
    // created.
    std::ofstream(dir.path() / "file") << "x";
    XdgAutostartLoginItem blocked(dir.path() / "file" / "autostart", "/usr/bin/veltro-dsp");
    std::string error;
    EXPECT_FALSE(blocked.registerItem(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(blocked.isRegistered());

    XdgAutostartLoginItem relative(dir.path(), "veltro-dsp");
    error.clear();
    EXPECT_FALSE(relative.registerItem(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(relative.file()));
}
