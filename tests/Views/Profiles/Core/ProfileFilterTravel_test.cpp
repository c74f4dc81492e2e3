// A profile's correction filter travels with it: an impulse response imported on one computer,
// the profile exported from the Profiles page and imported on a fresh install (folders of its own)
// plays the same filter there, as the simulated sink records it; where a filter cannot travel, the
// export and the import say which one stays behind, and the missing filter is named as the user
// knows it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Profiles/Core/ProfilesPresenter.hpp"
#include "Views/Routing/Core/ImpulseResponseImport.hpp"
#include "support/ImpulseResponseSignals.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 48000.0;
// The capture plays a pulse of kPulse on both channels once per kPeriod frames.
constexpr std::size_t kPeriod = 12000;
constexpr float kPulse = 0.5f;

fs::path writeWav(const fs::path& path, int channels, const std::vector<float>& frames) {
    return test::writeFloatWav(path, channels, frames, static_cast<int>(kRate));
}

double magnitudeAt(const std::vector<float>& response, double hz) { return test::magnitudeAt(response, hz, kRate); }

// Multiples of kRate / kPeriod, where one period of what was played reads the path exactly.
const std::vector<double> kProbe = {250.0, 500.0, 1000.0, 2000.0, 3000.0, 4500.0, 6000.0, 8000.0, 10000.0, 12000.0, 16000.0};

// The impulse response: a direct sound and three echoes, whose comb tells every probe apart.
std::vector<float> roomResponse() {
    std::vector<float> ir(512, 0.0f);
    ir[5] = 0.8f;
    ir[6] = -0.4f;
    ir[31] = 0.2f;
    ir[107] = -0.1f;
    return ir;
}

// One computer: a speaker on a simulated sink that records what it plays, and the program with
// folders of its own.
struct Computer : ControllerFixture {
    explicit Computer(const fs::path& scratch) {
        speaker = addDevice("sim:speaker");
        hardware.setRecording(speaker, 2 * kPeriod, true);
        std::vector<float> pulses(2 * kPeriod, 0.0f);
        pulses[0] = pulses[1] = kPulse;
        SimulatedSignalSpec spec;
        spec.kind = SimulatedSignalSpec::Kind::Wav;
        spec.path = writeWav(scratch / "pulses.wav", 2, pulses).string();
        spec.amplitude = 1.0;
        hardware.setCaptureSignal(SimulatedSignal::make(spec));
        state = &makeController();
    }
    ProfilesPresenter& page() {
        if (!page_) page_.emplace(state->profiles(), executor, ProfilesPresenter::Messages{said(true), said(false)});
        return *page_;
    }
    std::function<void(std::string)> said(bool failure) {
        return [this, failure](std::string text) { lastSaid = (failure ? "failure: " : "success: ") + std::move(text); };
    }
    void start() {
        state->processing().startProcessing();
        ASSERT_TRUE(state->status().isProcessing.get());
        ASSERT_TRUE(runUntilPublished());
    }
    // The path's gain on each channel at kProbe, from one period of what the sink recorded.
    std::vector<std::array<double, 2>> heard() {
        run(1.0);
        const SimulatedRecording r = hardware.recording(speaker);
        std::vector<std::array<double, 2>> gains;
        if (r.channels < 2 || r.samples.size() < kPeriod * r.channels) return gains;
        const std::size_t from = r.samples.size() / r.channels - kPeriod;
        for (const double hz : kProbe) {
            std::array<double, 2> g{};
            for (std::uint32_t c = 0; c < 2; ++c) {
                std::vector<float> period(kPeriod);
                for (std::size_t i = 0; i < kPeriod; ++i) period[i] = r.samples[(from + i) * r.channels + c];
                g[c] = magnitudeAt(period, hz) / static_cast<double>(kPulse);
            }
            gains.push_back(g);
        }
        return gains;
    }
    const OutputBusConfig& bus() const { return state->buses().outputBusConfigs.get().at(0); }

    AudioObjectID speaker = 0;
    DspAppState* state = nullptr;
    std::optional<ProfilesPresenter> page_;
    std::string lastSaid;
};

// What the filter of the file does at kProbe: its taps scaled to a peak of 1, as an import loads them.
std::vector<std::array<double, 2>> gainsOfTheFile() {
    std::vector<float> taps = roomResponse();
    for (float& t : taps) t /= 0.8f;
    std::vector<std::array<double, 2>> gains;
    for (const double hz : kProbe) gains.push_back({magnitudeAt(taps, hz), magnitudeAt(taps, hz)});
    return gains;
}

::testing::AssertionResult near(const std::vector<std::array<double, 2>>& heard,
                                const std::vector<std::array<double, 2>>& expected) {
    if (heard.size() != expected.size()) return ::testing::AssertionFailure() << "nothing recorded";
    for (std::size_t i = 0; i < heard.size(); ++i)
        for (std::size_t c = 0; c < 2; ++c)
            if (std::abs(heard[i][c] - expected[i][c]) > 0.02 * expected[i][c] + 0.005)
                return ::testing::AssertionFailure() << kProbe[i] << " Hz, channel " << c << ": heard " << heard[i][c]
                                                     << ", the file's filter " << expected[i][c];
    return ::testing::AssertionSuccess();
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProfileFilterTravel : public ::testing::Test {
protected:
    // On the first computer: the user's impulse response imported onto the bus, saved as "Room".
    // Returns what the bus played then.
    std::vector<std::array<double, 2>> roomOnTheFirstComputer(Computer& first) {
        TestWrite::set(first.state->buses().outputBusConfigs, {ControllerFixture::bus("Left Speaker", "sim:speaker")});
        first.start();
        const fs::path ir = writeWav(scratch.path() / "room.wav", 1, roomResponse());
        const std::string loaded = importImpulseResponse(ir, first.state->buses(), first.state->status(), first.bus().id);
        EXPECT_EQ(loaded.rfind("Loaded 512 taps @ 48000Hz from room.wav", 0), 0u) << loaded;
        EXPECT_TRUE(first.state->profiles().saveProfile("Room"));
        fs::remove(ir);  // nothing later reads the user's own file
        return first.heard();
    }

    TemporaryDirectory scratch;   // the user's files and the exported one
    TemporaryDirectory scratchB;  // another install's own scratch
};

// Every way an exported file comes into a fresh install: the Profiles page's import, and the
// file copied into the profiles folder (a folder import copies it as it is, or the user by hand).
TEST_F(ProfileFilterTravel, AnExportedProfilePlaysItsImportedResponseOnAFreshInstall) {
    const fs::path exported = scratch.path() / "Room.json";
    {
        Computer first(scratch.path());
        ASSERT_TRUE(near(roomOnTheFirstComputer(first), gainsOfTheFile())) << "the import plays on the first computer";
        first.page().exportProfile("Room", exported);
        EXPECT_EQ(first.lastSaid, "success: Exported profile to Room.json with its correction filter");
    }
    // Readers of the profile alone ignore what it carries: it decodes as any profile.
    EXPECT_TRUE(decodeProfileText(fileText(exported)));

    const struct {
        const char* way;
        std::function<void(Computer&)> bringIn;
    } ways[] = {
        {"imported on the Profiles page",
         [&](Computer& fresh) {
             fresh.page().importProfile(exported);
             EXPECT_EQ(fresh.lastSaid, "success: Imported profile 'Room' with its correction filter");
         }},
        {"copied into the profiles folder",
         [&](Computer& fresh) {
             fs::create_directories(fresh.profilesDirectory());
             fs::copy_file(exported, fresh.profilesDirectory() / "Room.json");
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        TemporaryDirectory freshScratch;
        Computer fresh(freshScratch.path());
        ASSERT_FALSE(fs::exists(fresh.correctionFiltersDirectory())) << "a fresh install has no filter of the first";
        w.bringIn(fresh);
        ASSERT_TRUE(fresh.state->profiles().loadProfile("Room"));
        fresh.start();
        EXPECT_EQ(fresh.state->status().errorMessage.get(), std::nullopt);
        ASSERT_TRUE(fresh.bus().correctionFIR);
        EXPECT_EQ(fresh.bus().correctionFIR->importedFrom, std::optional<std::string>("room.wav"));
        EXPECT_TRUE(fs::is_regular_file(fresh.correctionFiltersDirectory() / fresh.bus().correctionFIR->file));
        EXPECT_TRUE(fresh.state->buses().correctionPlaying(fresh.bus().id));
        EXPECT_TRUE(near(fresh.heard(), gainsOfTheFile())) << "the fresh install plays the file's filter";

        // Brought in again on the same computer: the file there serves, nothing is written twice.
        const auto files = [&] {
            return std::distance(fs::directory_iterator(fresh.correctionFiltersDirectory()), fs::directory_iterator());
        };
        const auto filesBefore = files();
        fresh.page().importProfile(exported);
        EXPECT_EQ(fresh.lastSaid, "success: Imported profile 'Room (2)' with its correction filter");
        ASSERT_TRUE(fresh.state->profiles().loadProfile("Room"));
        EXPECT_EQ(files(), filesBefore);
    }
}

// Where the filter cannot travel, the export says it stays behind (no success ticked off), the
// import says which bus plays without it, and the missing filter names the user's own file.
TEST_F(ProfileFilterTravel, AFilterThatCannotTravelIsSaidAtEachStep) {
    const fs::path exported = scratch.path() / "Room.json";
    std::string storedCopy;
    {
        Computer first(scratch.path());
        (void)roomOnTheFirstComputer(first);
        storedCopy = first.bus().correctionFIR->file;
        fs::remove(first.correctionFiltersDirectory() / storedCopy);
        first.page().exportProfile("Room", exported);
        EXPECT_EQ(first.lastSaid.rfind("failure: Exported profile to Room.json. This correction filter stays behind (load "
                                       "it again wherever the profile is imported): Left Speaker (Impulse response "
                                       "room.wav): its stored copy ",
                                       0),
                  0u)
            << first.lastSaid;
    }
    Computer fresh(scratchB.path());
    fresh.page().importProfile(exported);
    EXPECT_EQ(fresh.lastSaid, "failure: Imported profile 'Room'. This bus plays without its correction filter until it "
                              "is loaded again: Left Speaker (Impulse response room.wav): the profile file does not carry it");
    ASSERT_TRUE(fresh.state->profiles().loadProfile("Room"));
    fresh.start();
    const std::optional<std::string> error = fresh.state->status().errorMessage.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("The correction filter of Left Speaker (Impulse response room.wav) was not loaded: ", 0), 0u) << *error;
    EXPECT_NE(error->find("Load room.wav again to play it"), std::string::npos) << *error;
}

// A carried filter that is not what the bus names is not stored, and the bus says it is missing.
TEST_F(ProfileFilterTravel, ACarriedFileThatIsNoFilterIsNotStored) {
    const fs::path exported = scratch.path() / "Room.json";
    {
        Computer first(scratch.path());
        (void)roomOnTheFirstComputer(first);
        first.page().exportProfile("Room", exported);
    }
    nlohmann::json document = nlohmann::json::parse(fileText(exported));
    auto& carried = document["correctionFilters"];
    ASSERT_EQ(carried.size(), 1u);
    const struct {
        const char* what;
        nlohmann::json value;
        std::string why;
    } cases[] = {
        {"not base64", "***", "the copy the profile file carries is not base64"},
        {"no sound file", "bm90IGEgd2F2ZQ==", "the copy the profile file carries is no filter the bus can play: Cannot read "},
        {"not text", 42, "the profile file does not carry it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory freshScratch;
        carried.begin().value() = c.value;
        std::ofstream(exported, std::ios::binary | std::ios::trunc) << document.dump(2);
        Computer fresh(freshScratch.path());
        fresh.page().importProfile(exported);
        const std::string prefix = "failure: Imported profile 'Room'. This bus plays without its correction filter until "
                                   "it is loaded again: Left Speaker (Impulse response room.wav): " + c.why;
        EXPECT_EQ(fresh.lastSaid.rfind(prefix, 0), 0u) << fresh.lastSaid;
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(fresh.correctionFiltersDirectory(), ec) || fs::is_empty(fresh.correctionFiltersDirectory()));
    }
}

}  // namespace
}  // namespace veltro::testing
