// `cmake --install` of the build into a folder of the test's own, and the installed program run from
// there: it finds its resources beside its bin folder, and the desktop files pass their validators.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "App/HeadlessRunFixture.hpp"

using namespace veltro::test;

namespace {

// The first of `names` on PATH, else empty.
std::string onPath(const std::string& name) {
    // getenv returns null when PATH is unset, and a string can't be built from null, so an empty
    // list is searched instead and nothing is found.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    // PATH is split at each colon and searched in order, so the first executable match wins. Empty
    // entries are skipped: "/a::/b" tries only /a and /b, where a shell would also try the current
    // folder.
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return {};
}

// Fixture that makes a new installation for each test, so no test depends on what another left
// behind.
class InstalledProgram : public HeadlessRun {
protected:
    void SetUp() override {
        // DESTDIR is put in front of the prefix, so "/usr" lands in root()/usr and the system's
        // own /usr is left alone. The prefix itself stays "/usr", as in a packaged install. A
        // failed assertion here keeps the test body from running on a partial tree.
        Program install(VELTRO_CMAKE_COMMAND, {"--install", VELTRO_BUILD_DIR, "--prefix", "/usr"}, dir.path(),
                        {{"DESTDIR", root().string()}});
        ASSERT_EQ(install.exitStatus(std::chrono::seconds(120)), 0) << install.outText() << install.errText();
    }
    fs::path root() const { return dir.path() / "root"; }
    fs::path usr() const { return root() / "usr"; }

    // Runs a validator on an installed file; its output when it fails.
    std::string validate(const std::string& tool, const std::vector<std::string>& args) {
        const std::string program = onPath(tool);
        // A missing tool gives a non-empty result, so callers that expect "" fail with this
        // message instead of passing without validation.
        if (program.empty()) return tool + " is not installed";
        Program run(program, args, dir.path(), {});
        const auto status = run.exitStatus(std::chrono::seconds(60));
        return status == 0 ? std::string() : run.outText() + run.errText();
    }

    using Program = ProgramRun;
};

TEST_F(InstalledProgram, InstallsTheProgramResourcesDesktopEntryIconsAndMetadata) {
    std::set<std::string> files;
    // Paths are stored relative to root(), without a leading slash, such as "usr/bin/veltro-dsp".
    // Folders are left out, so the checks below concern files alone.
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root()).string());
    for (const char* expected :
         {"usr/bin/veltro-dsp", "usr/share/veltro-dsp/console/index.html", "usr/share/veltro-dsp/eq-presets.json",
          "usr/share/veltro-dsp/simulated-devices.json", "usr/share/applications/veltro-dsp.desktop",
          "usr/share/metainfo/ai.brindlecrest.veltro.dsp.metainfo.xml", "usr/share/icons/hicolor/scalable/apps/veltro-dsp.svg",
          "usr/share/icons/hicolor/16x16/apps/veltro-dsp.png", "usr/share/icons/hicolor/48x48/apps/veltro-dsp.png",
          "usr/share/icons/hicolor/512x512/apps/veltro-dsp.png", "usr/share/man/man1/veltro-dsp.1.gz",
          "usr/share/doc/veltro-dsp/copyright", "usr/share/doc/veltro-dsp/changelog.Debian.gz",
          "usr/share/doc/veltro-dsp/API.md.gz"})
        EXPECT_TRUE(files.count(expected)) << expected;
    // The developers' demonstration profile stays in the source tree.
    EXPECT_FALSE(fs::exists(usr() / "share" / "veltro-dsp" / "review"));
    // Nothing but the program and its data: no tests, benchmarks, libraries or headers.
    for (const auto& file : files)
        EXPECT_TRUE(file.rfind("usr/bin/veltro-dsp", 0) == 0 || file.rfind("usr/share/", 0) == 0) << file;
    // Checked separately because the loop above accepts everything under usr/share/.
    EXPECT_FALSE(fs::exists(usr() / "share" / "veltro-dsp" / "desktop"));
    // The file type has to be tested too: for a missing file, status() reports unknown
    // permissions, which have every bit set and would pass the execute test.
    EXPECT_TRUE(fs::is_regular_file(usr() / "bin" / "veltro-dsp") &&
                (fs::status(usr() / "bin" / "veltro-dsp").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(InstalledProgram, DesktopEntryAndMetadataPassTheirValidators) {
    // Comparing with "" instead of testing a flag puts the validator's own output in the failure
    // message.
    EXPECT_EQ(validate("desktop-file-validate", {(usr() / "share/applications/veltro-dsp.desktop").string()}), "");
    EXPECT_EQ(validate("appstreamcli",
                       {"validate", "--pedantic", "--no-net", (usr() / "share/metainfo/ai.brindlecrest.veltro.dsp.metainfo.xml").string()}),
              "");
    // Named after its id, as software centres look it up.
    const std::string metadata = readWholeText(usr() / "share/metainfo/ai.brindlecrest.veltro.dsp.metainfo.xml");
    EXPECT_NE(metadata.find("<id>ai.brindlecrest.veltro.dsp</id>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("<developer_name>"), std::string::npos) << metadata;
    // The version macro must be a string literal, since it is joined to its neighbours at compile
    // time. The closing quote makes the match exact: 1.2 wouldn't match a release 1.2.1.
    EXPECT_NE(metadata.find("<release version=\"" VELTRO_PROJECT_VERSION "\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos) << metadata;
    const std::string copyright = readWholeText(usr() / "share/doc/veltro-dsp/copyright");
    // rfind with position 0 can match only at the start, so this line must come first in the file.
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    // Entries ending in a newline need the licence name to end its line; the others may match
    // anywhere in the text.
    for (const char* licence : {"License: GPL-3.0-or-later\n", "GPL-2.0-or-later", "LGPL-3.0-only", "License: MIT\n",
                                "License: BSL-1.0\n"})
        EXPECT_NE(copyright.find(licence), std::string::npos) << licence;
}

TEST_F(InstalledProgram, RunsFromWhereItIsInstalledWithItsConsoleAndSimulatedDevices) {
    // The working directory is the test folder, not the installation, so resources can't be found
    // by a path relative to it.
    Program program((usr() / "bin" / "veltro-dsp").string(), {"--headless"}, dir.path(), environment());
    const auto port = program.waitForAPIPort();
    // Fatal, because the requests below dereference the port.
    ASSERT_TRUE(port.has_value()) << program.errText();
    const auto console = httpRequest(*port, "GET", "/console/");
    EXPECT_EQ(console.status, 200);
    EXPECT_NE(console.body.find("<html"), std::string::npos);
    // With exceptions turned off, malformed JSON yields a discarded value, which is neither object
    // nor array and so stops at the next assertion.
    const auto devices = nlohmann::json::parse(httpRequest(*port, "GET", "/devices").body, nullptr, false);
    ASSERT_TRUE(devices.is_object() || devices.is_array()) << devices.dump();
    // Searching the serialised text finds the device at whatever depth it is nested.
    EXPECT_NE(devices.dump().find("sim:left-speaker"), std::string::npos) << devices.dump();
    EXPECT_FALSE(contains(program.errText(), "no simulated devices")) << program.errText();
    // An exit status of 0 after SIGTERM shows that the program handles the signal and shuts down
    // by itself, not that the signal kills it.
    program.signal(SIGTERM);
    EXPECT_EQ(program.exitStatus(), 0) << program.errText();
}

}  // namespace
