// The profile files as the real program treats them: look-alike files placed by hand, a delete the
// profiles folder does not take, names written with joiners.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "HeadlessRunFixture.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {

const std::string kComposed = "Caf\xC3\xA9";
const std::string kDecomposed = "Cafe\xCC\x81";

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A path segment: every byte outside the unreserved ones percent-encoded.
std::string encoded(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

class HeadlessProfiles : public HeadlessRun {
protected:
    // A profile file whose master level tells it apart.
    void place(const std::string& fileStem, float level) {
        Profile profile(fileStem);
        profile.masterVolumeDb = level;
        const auto text = encodeProfile(profile);
        ASSERT_TRUE(text.ok());
        writeText(profiles() / (fileStem + ".json"), text.value());
    }
    // As start(), with the notices in its log, whatever level the tests log at.
    std::unique_ptr<ProgramRun> startSayingNotices() {
        auto env = environment();
        env["VELTRO_LOG_LEVEL"] = "notice";
        return std::make_unique<ProgramRun>(VELTRO_PROGRAM_PATH, std::vector<std::string>{}, dir.path(), env);
    }
    nlohmann::json get(std::uint16_t port, const std::string& path) {
        return nlohmann::json::parse(httpRequest(port, "GET", path).body, nullptr, false);
    }
    nlohmann::json body(const std::string& name) { return nlohmann::json{{"name", name}}; }
};

// Two files of one name by the rule ("Café" composed and decomposed) placed before a start, and one
// decomposed file alone: every listed row loads, deletes and restores exactly its own file, no
// answer is 500, and every Undo works, also after a quit.
TEST_F(HeadlessProfiles, LookAlikeFilesEachActOnlyForTheirOwnRowAlsoAfterAQuit) {
    const std::string amelie = "Ame\xCC\x81lie";  // decomposed, alone
    place(kComposed, -10.0f);
    place(kDecomposed, -20.0f);
    place(amelie, -30.0f);
    const std::string composedBytes = readWholeText(profiles() / (kComposed + ".json"));
    const std::string twinBytes = readWholeText(profiles() / (kDecomposed + ".json"));
    const std::string amelieBytes = readWholeText(profiles() / (amelie + ".json"));

    auto program = startSayingNotices();
    auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    // The twin was renamed once to the name it is listed under, and the start said so.
    const std::string twin = kComposed + " (2)";
    const std::map<std::string, std::pair<fs::path, std::string>> rows = {
        {kComposed, {profiles() / (kComposed + ".json"), composedBytes}},
        {twin, {profiles() / (twin + ".json"), twinBytes}},
        {"Am\xC3\xA9lie", {profiles() / (amelie + ".json"), amelieBytes}},
    };
    EXPECT_FALSE(fs::exists(profiles() / (kDecomposed + ".json")));
    EXPECT_TRUE(waitUntil([&] { return contains(program->errText(), "only in another Unicode composition"); }, 10s))
        << program->errText();
    const auto listed = get(*port, "/profiles");
    std::vector<std::string> names;
    for (const auto& [name, file] : rows) names.push_back(name);
    ASSERT_EQ(listed["profiles"], nlohmann::json(names)) << listed.dump();

    const std::map<std::string, float> levels = {{kComposed, -10.0f}, {twin, -20.0f}, {"Am\xC3\xA9lie", -30.0f}};
    const auto others = [&](const std::string& except) {
        for (const auto& [name, file] : rows) {
            if (name == except) continue;
            EXPECT_EQ(readWholeText(file.first), file.second) << name << " was touched";
        }
    };
    for (const auto& [name, file] : rows) {
        SCOPED_TRACE(name);
        const auto load = httpRequest(*port, "POST", "/profile/load", body(name).dump());
        ASSERT_EQ(load.status, 200) << load.body;
        EXPECT_DOUBLE_EQ(get(*port, "/status")["masterVolumeDb"].get<double>(), levels.at(name)) << "its own file";
        const auto del = httpRequest(*port, "DELETE", "/profile/" + encoded(name));
        ASSERT_EQ(del.status, 200) << del.body;
        EXPECT_FALSE(fs::exists(file.first));
        others(name);
        const auto restore = httpRequest(*port, "POST", "/profile/restore", body(name).dump());
        ASSERT_EQ(restore.status, 200) << restore.body;
        EXPECT_EQ(readWholeText(file.first), file.second);
        others(name);
    }

    // Deleted just before a quit: each is offered again, and its Undo brings back its own file.
    for (const auto& [name, file] : rows) ASSERT_EQ(httpRequest(*port, "DELETE", "/profile/" + encoded(name)).status, 200);
    program->signal(SIGTERM);
    ASSERT_EQ(program->exitStatus(), 0) << program->errText();
    program = start();
    port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const auto kept = get(*port, "/profiles");
    ASSERT_EQ(kept["deleted"].size(), 3u) << kept.dump();
    for (const auto& deletion : kept["deleted"]) {
        const std::string name = deletion["name"];
        ASSERT_TRUE(rows.contains(name)) << name;
        const auto restore = httpRequest(*port, "POST", "/profile/restore", body(name).dump());
        EXPECT_EQ(restore.status, 200) << restore.body;
    }
    for (const auto& [name, file] : rows) EXPECT_EQ(readWholeText(file.first), file.second) << name;
    EXPECT_EQ(get(*port, "/profiles")["profiles"], nlohmann::json(names));
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// The profiles folder does not take the delete of the active profile. (Its kept-files folder is
// made a plain file, which stops the move as a read-only folder would, whoever runs the test,
// root included.) An error with its reason, the profile active still, its file in place.
TEST_F(HeadlessProfiles, ADeleteTheFolderDoesNotTakeChangesNothing) {
    place("Desk", -12.0f);
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    ASSERT_EQ(httpRequest(*port, "POST", "/profile/load", body("Desk").dump()).status, 200);
    const std::string desk = readWholeText(profiles() / "Desk.json");
    writeText(profiles() / ".deleted", "in the way");
    const auto del = httpRequest(*port, "DELETE", "/profile/Desk");
    EXPECT_EQ(del.status, 500) << del.body;
    EXPECT_TRUE(contains(del.body, "Profile 'Desk' could not be deleted: cannot move")) << del.body;
    const auto status = get(*port, "/status");
    EXPECT_EQ(status["activeProfile"], "Desk") << status.dump();
    EXPECT_EQ(status["activeProfileModified"], false) << status.dump();
    EXPECT_EQ(readWholeText(profiles() / "Desk.json"), desk);
    EXPECT_EQ(get(*port, "/profiles")["deleted"].size(), 0u);
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// A family emoji and a Persian word with its non-joiner name profiles; beside "Base", "Ba<ZWJ>se"
// is the same name and refused.
TEST_F(HeadlessProfiles, NamesWrittenWithJoinersAreTakenAndCompareWithoutThem) {
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string persian = "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85";
    for (const std::string& name : {family, persian, std::string("Base")}) {
        const auto save = httpRequest(*port, "POST", "/profile/save", body(name).dump());
        EXPECT_EQ(save.status, 200) << save.body;
        EXPECT_TRUE(fs::exists(profiles() / (name + ".json"))) << name;
    }
    const auto joined = httpRequest(*port, "POST", "/profile/save", body("Ba\xE2\x80\x8Dse").dump());
    EXPECT_EQ(joined.status, 409) << joined.body;
    EXPECT_TRUE(contains(joined.body, "only in surrounding spaces or invisible characters")) << joined.body;
    const auto listed = get(*port, "/profiles")["profiles"];
    EXPECT_EQ(listed.size(), 3u) << listed.dump();
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// A profile exported with its correction filter, placed in the profiles folder of a fresh install
// (folders of its own, as a folder import or the user copies it): loaded through the control API,
// its bus plays the filter, stored in the install's own filter folder.
class HeadlessProfileFilters : public HeadlessRun {
protected:
    // On another computer (the controller on simulated devices, folders of its own): a bus plays an
    // imported impulse response, saved as "Room" and exported to `target`.
    static void exportFromAnotherComputer(const fs::path& target) {
        veltro::testing::ControllerFixture other;
        other.addDevice("sim:left-speaker");
        DspAppState& state = other.makeController();
        TestWrite::set(state.buses().outputBusConfigs, {veltro::testing::ControllerFixture::bus("Left Speaker", "sim:left-speaker")});
        state.processing().startProcessing();
        ASSERT_TRUE(other.runUntilPublished());
        std::vector<float> taps(256, 0.0f);
        taps[4] = 1.0f;
        taps[9] = -0.5f;
        BusEditor::NewCorrection filter{"Impulse response room.wav", {taps}, 48000.0, 4, "room.wav"};
        const Uuid bus = state.buses().outputBusConfigs.get().at(0).id;
        ASSERT_TRUE(state.buses().applyCorrection(bus, filter));
        ASSERT_TRUE(state.profiles().saveProfile("Room"));
        ProfileControl::FilterCarriage carriage;
        ASSERT_TRUE(state.profiles().exportProfile("Room", target, &carriage));
        EXPECT_EQ(carriage.carried, 1u);
        EXPECT_TRUE(carriage.leftBehind.empty());
    }
    nlohmann::json status(std::uint16_t port) {
        return nlohmann::json::parse(httpRequest(port, "GET", "/status").body, nullptr, false);
    }
    fs::path filters() const { return data() / kApplicationName / "Correction Filters"; }
};

TEST_F(HeadlessProfileFilters, AnExportedProfileInAFreshInstallPlaysItsCorrectionFilter) {
    fs::create_directories(profiles());
    exportFromAnotherComputer(profiles() / "Room.json");
    ASSERT_FALSE(fs::exists(filters())) << "a fresh install has no filter";

    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const auto load = httpRequest(*port, "POST", "/profile/load", R"({"name": "Room"})");
    ASSERT_EQ(load.status, 200) << load.body;
    const auto started = httpRequest(*port, "POST", "/processing/start");
    ASSERT_EQ(started.status, 200) << started.body;
    nlohmann::json fir;
    EXPECT_TRUE(waitUntil(
        [&] {
            const nlohmann::json now = status(*port);
            if (!now.is_object() || now.value("buses", nlohmann::json::array()).empty()) return false;
            fir = now["buses"][0]["correctionFIR"];
            return fir.is_object() && fir.value("playing", false);
        },
        20s))
        << fir.dump() << "\n" << program->errText();
    EXPECT_EQ(fir["source"], "Impulse response room.wav");
    EXPECT_EQ(fir["taps"], 256);
    EXPECT_TRUE(fir["missing"].is_null()) << fir.dump();
    EXPECT_EQ(status(*port)["error"], nullptr) << status(*port).dump();
    std::size_t stored = 0;
    for (const auto& entry : fs::directory_iterator(filters())) stored += entry.path().extension() == ".wav" ? 1 : 0;
    EXPECT_EQ(stored, 1u) << "the filter is kept in the install's own folder";
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

}  // namespace
