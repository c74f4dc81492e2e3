#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileTestSupport.hpp"

using namespace veltro;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using veltro::testing::readText;

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    veltro::testing::writeText(file, text);
}

std::string profileBytes(const std::string& name, float level) {
    Profile profile(name);
    profile.masterVolumeDb = level;
    return encodeProfile(profile).value();
}

const std::string kCafe = "Caf\xC3\xA9";
const std::string kCafeDecomposed = "Cafe\xCC\x81";

// What the store should hold, and what each offered Undo or restore should bring back.
struct Model {
    struct Offer {
        std::string bytes;         // the user's own file
        std::int64_t until = 0;    // on the executor's clock
        bool wasActive = false;    // deleted while active: its restore makes it active again
    };
    std::map<std::string, std::string> stored;  // by name, the file's bytes
    std::map<std::string, Offer> offers;        // by name
};

// A random walk over every profile operation (and quit, start and kill) against the model: after
// each step every offer listed is the model's, its kept bytes are the user's own, nothing offered
// is gone from disk, and the stored files are the model's.
class KeptCopiesSequence {
public:
    explicit KeptCopiesSequence(std::uint64_t seed) : rng_(seed) { start(); }

    void run(int steps) {
        // Stops at the first step that fails: the steps after it would only repeat it.
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + " after: " + done_);
            done_ = act();
            SCOPED_TRACE("step " + std::to_string(step) + ": " + done_);
            check();
        }
    }

private:
    DspAppState& s() { return *f_.state; }
    std::int64_t now() { return f_.executor.now(); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <typename T>
    T pickFrom(const std::vector<T>& items) { return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))]; }
    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : model_.stored) names.push_back(name);
        return names;
    }
    fs::path storedFile(const std::string& name) const { return f_.profilesDirectory() / (name + ".json"); }

    void expire() {
        for (auto it = model_.offers.begin(); it != model_.offers.end();)
            it = it->second.until <= now() ? model_.offers.erase(it) : std::next(it);
    }
    void advance(std::chrono::milliseconds by) {
        f_.executor.advance(by);
        expire();
    }
    void storedByUser(const std::string& name) {
        model_.stored[name] = readText(storedFile(name));
        model_.offers.erase(name);
    }

    std::string act() {
        advance(std::chrono::milliseconds(pick(2500)));
        const std::vector<std::string> pool = {"Alpha", "Bravo", kCafe};
        const int kind = pick(100);
        if (kind < 10) {
            // Save (under the active name) or Save As.
            const auto active = s().profiles().activeProfileName.get();
            const std::string name = active && pick(2) == 0 ? *active : pickFrom(pool);
            EXPECT_TRUE(s().profiles().saveProfile(name)) << name;
            storedByUser(name);
            return "save " + name;
        }
        if (kind < 16) {
            if (model_.stored.empty()) return "nothing to load";
            const std::string name = pickFrom(storedNames());
            EXPECT_TRUE(s().profiles().loadProfile(name)) << name;
            return "load " + name;
        }
        if (kind < 24) {
            const float level = -0.5f * static_cast<float>(pick(60));
            s().master().setMasterVolume(level);
            return "master at " + std::to_string(level);
        }
        if (kind < 34 || model_.stored.size() > 10) {
            // The names copies and imports add are deleted again, so that the store stays small.
            std::vector<std::string> added;
            for (const auto& [name, bytes] : model_.stored)
                if (std::find(pool.begin(), pool.end(), name) == pool.end()) added.push_back(name);
            const std::string name = !added.empty() && (added.size() > 2 || pick(2) == 0) ? pickFrom(added) : pickFrom(pool);
            const bool wasActive = s().profiles().activeProfileName.get() == name;
            EXPECT_TRUE(s().profiles().deleteProfile(name)) << name;
            if (const auto it = model_.stored.find(name); it != model_.stored.end()) {
                // An import's copy deleted: the user's own file it replaced stays the one offered.
                if (!model_.offers.contains(name))
                    model_.offers[name] = {it->second, now() + nanos(ProfileControl::kDeletedProfileKept), wasActive};
                model_.stored.erase(it);
            }
            return "delete " + name;
        }
        if (kind < 46) return restore();
        if (kind < 52) {
            if (model_.stored.empty()) return "nothing to rename";
            const std::string from = pickFrom(storedNames());
            const std::string to = pickFrom(std::vector<std::string>{"Alpha", "Bravo", kCafe, "Delta"});
            const bool renamed = s().profiles().renameProfile(from, to);
            EXPECT_EQ(renamed, from != to && !model_.stored.contains(to)) << from << " to " << to;
            if (renamed) {
                model_.stored.erase(from);
                storedByUser(to);
            }
            return "rename " + from + " to " + to;
        }
        if (kind < 56) {
            if (model_.stored.empty()) return "nothing to duplicate";
            const std::string name = pickFrom(storedNames());
            const auto copy = s().profiles().duplicateProfile(name);
            EXPECT_TRUE(copy) << name;
            if (copy) storedByUser(*copy);
            return "duplicate " + name;
        }
        if (kind < 60) {
            const fs::path file = f_.folders.path() / "single" / "one.json";
            writeText(file, profileBytes(pickFrom(pool), -0.5f * static_cast<float>(pick(60))));
            std::string why;
            const auto stored = s().profiles().importProfile(file, &why);
            EXPECT_TRUE(stored) << why;
            if (stored) storedByUser(*stored);
            return "single import as " + stored.value_or("?");
        }
        if (kind < 90) return importFolders();
        if (kind < 94) {
            advance(ProfileControl::kDeletedProfileKept + std::chrono::milliseconds(pick(5000)));
            return "clock past the undo time";
        }
        if (kind < 97) {
            s().handleWillTerminate();
            restart();
            return "quit and start";
        }
        restart();
        return "kill and start";
    }

    static std::int64_t nanos(std::chrono::nanoseconds d) { return d.count(); }

    // The store writes each file whole and renames it into place, as always; only the flush to
    // the disk is left out, which no step here can tell apart and which would take most of the time.
    void start() {
        ControllerEnvironment env = f_.environment();
        env.profileWriter = [](const fs::path& file, std::string_view contents, std::string* error) {
            const fs::path written = file.string() + ".writing";
            std::ofstream(written, std::ios::binary | std::ios::trunc) << contents;
            std::error_code ec;
            fs::rename(written, file, ec);
            if (ec && error) *error = ec.message();
            return !ec;
        };
        f_.makeController(std::move(env));
    }

    void restart() {
        start();
        // Each kept file is offered again for the whole undo time from the start.
        for (auto& [name, offer] : model_.offers) {
            offer.until = now() + nanos(ProfileControl::kDeletedProfileKept);
            offer.wasActive = false;
        }
    }

    std::string restore() {
        const auto kept = s().profiles().keptDeletions();
        std::string why;
        if (kept.empty() || pick(8) == 0) {
            // A name offered by nobody: refused, and nothing changes.
            const std::string name = pickFrom(std::vector<std::string>{"Alpha", "Bravo", kCafe, "Delta"});
            if (model_.offers.contains(name)) return "no restore";
            EXPECT_FALSE(s().profiles().restoreDeletedProfile(name, &why)) << name;
            return "restore of " + name + ", offered by nobody";
        }
        const auto offer = pickFrom(kept);
        const bool activates = model_.offers[offer.name].wasActive && !offer.replacedByImport &&
                               !s().profiles().activeProfileName.get();
        // The views undo an import through its own restore; the API restores whatever it lists.
        const bool viewsUndo = offer.replacedByImport && pick(2) == 0;
        const bool restored = viewsUndo ? s().profiles().restoreReplacedProfile(offer.name, &why)
                                        : s().profiles().restoreDeletedProfile(offer.name, &why);
        EXPECT_TRUE(restored) << offer.name << ": " << why;
        if (restored) {
            EXPECT_EQ(readText(storedFile(offer.name)), model_.offers[offer.name].bytes) << "not the user's own bytes";
            if (activates) {
                EXPECT_EQ(s().profiles().activeProfileName.get(), offer.name) << "active again";
            }
            model_.stored[offer.name] = model_.offers[offer.name].bytes;
            model_.offers.erase(offer.name);
        }
        return std::string(viewsUndo ? "undo of the import of " : "restore of ") + offer.name;
    }

    // Imports one or two folders: a new folder of fresh files, the last one again, or one holding
    // the stored bytes of a profile.
    std::string importFolders() {
        std::vector<fs::path> locations;
        std::string what = "folder import of";
        const int count = pick(4) == 0 ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            const int kind = pick(3);
            fs::path folder;
            if (kind == 0 && lastFolder_) {
                folder = *lastFolder_;
                what += " the same folder";
            } else if (kind == 1 && !model_.stored.empty()) {
                folder = f_.folders.path() / ("equal" + std::to_string(++folders_));
                const std::string name = pickFrom(storedNames());
                writeText(folder / (name + ".json"), model_.stored[name]);
                what += " equal bytes of " + name;
            } else {
                folder = f_.folders.path() / ("incoming" + std::to_string(++folders_));
                const std::vector<std::string> files = {"Alpha", "Bravo", pick(2) == 0 ? kCafe : kCafeDecomposed};
                const int first = pick(3);
                for (int at = 0; at < 3; ++at)
                    if (at == first || pick(2) == 0) {
                        const std::string& file = files[static_cast<std::size_t>(at)];
                        writeText(folder / (file + ".json"), profileBytes(file, -0.5f * static_cast<float>(pick(60))));
                    }
                what += " another folder";
            }
            lastFolder_ = folder;
            locations.push_back(folder);
        }
        // Each source newer than anything stored, so that every differing file replaces.
        std::map<std::string, std::vector<std::string>> incoming;  // by name, each location's bytes
        for (const fs::path& folder : locations) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                fs::last_write_time(entry.path(), fs::file_time_type::clock::now() + std::chrono::hours(++touches_));
                const std::string name = ProfileManager::canonicalName(entry.path().stem().string());
                incoming[name].push_back(readText(entry.path()));
            }
        }
        // The stored files an import leaves alone keep their very file.
        std::map<std::string, std::pair<ino_t, std::int64_t>> untouched;
        for (const auto& [name, copies] : incoming) {
            struct stat st {};
            if (copies.size() == 1 && model_.stored.contains(name) && model_.stored[name] == copies.front() &&
                ::stat(storedFile(name).c_str(), &st) == 0)
                untouched[name] = {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
        }
        s().profiles().setProfileImportChooser(std::make_unique<Chooser>(f_.executor, locations));
        s().profiles().importProfilesFromUserSelectedFolder();
        f_.executor.runPending();
        EXPECT_FALSE(s().status().errorMessage.get()) << *s().status().errorMessage.get();
        // Per folder, in order: a second folder's copy goes over the first one's, which is no
        // user's file to keep.
        std::set<std::string> copied;
        for (const fs::path& folder : locations) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = ProfileManager::canonicalName(entry.path().stem().string());
                const std::string bytes = readText(entry.path());
                const auto stored = model_.stored.find(name);
                if (stored != model_.stored.end() && stored->second == bytes) continue;
                // The user's own file is kept first; a later copy keeps that earliest one.
                if (stored != model_.stored.end() && !model_.offers.contains(name) && !copied.contains(name))
                    model_.offers[name] = {stored->second, now() + nanos(ProfileControl::kDeletedProfileKept)};
                model_.stored[name] = bytes;
                copied.insert(name);
            }
        }
        for (const auto& [name, version] : untouched) {
            struct stat st {};
            EXPECT_EQ(::stat(storedFile(name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_ino, version.first) << name << ": an equal file was written again";
            EXPECT_EQ(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, version.second) << name;
        }
        return what;
    }

    void check() {
        const auto kept = s().profiles().keptDeletions();
        std::set<std::string> offered;
        for (const auto& offer : kept) {
            EXPECT_TRUE(offered.insert(offer.name).second) << "two offers of " << offer.name;
            EXPECT_GT(offer.secondsLeft, 0) << offer.name;
        }
        std::set<std::string> expected;
        for (const auto& [name, offer] : model_.offers) expected.insert(name);
        EXPECT_EQ(offered, expected);
        // Each offer's kept bytes are the user's own, and nothing else is kept.
        const auto keptFiles = s().profileManager().setAsideFiles();
        EXPECT_EQ(keptFiles.size(), model_.offers.size());
        for (const auto& [name, offer] : model_.offers) {
            int found = 0;
            for (const auto& file : keptFiles)
                if (file.name == name) {
                    ++found;
                    EXPECT_EQ(readText(f_.profilesDirectory() / ".deleted" / file.file), offer.bytes) << name;
                }
            EXPECT_EQ(found, 1) << name << ": the user's bytes are gone from disk";
        }
        // The stored files are the model's.
        const auto listed = s().profiles().availableProfiles();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), [&] {
            std::set<std::string> names;
            for (const auto& [name, bytes] : model_.stored) names.insert(name);
            return names;
        }());
        for (const auto& [name, bytes] : model_.stored) EXPECT_EQ(readText(storedFile(name)), bytes) << name;
    }

    // Answers with the locations, on the executor.
    class Chooser final : public ProfileImportChooser {
    public:
        Chooser(Executor& executor, std::vector<fs::path> answer) : executor_(executor), answer_(std::move(answer)) {}
        void choose(const ProfileImportRequest&, Completion completion) override {
            executor_.post([completion = std::move(completion), answer = answer_] { completion(answer); });
        }

    private:
        Executor& executor_;
        std::vector<fs::path> answer_;
    };

    veltro::testing::ControllerFixture f_;
    std::mt19937_64 rng_;
    Model model_;
    std::optional<fs::path> lastFolder_;
    int folders_ = 0;
    int touches_ = 0;
    std::string done_ = "nothing";
};

// Every offered Undo or restore brings back exactly the user's own bytes, whatever steps came
// before it, and is offered exactly while it can: a seeded random walk (the seed is in the trace
// of a failure; VELTRO_SEQUENCE_SEED runs another one).
TEST(ProfileKeptCopies, EveryOfferedUndoBringsBackTheUsersOwnBytesWhateverFollows) {
    std::vector<std::uint64_t> seeds = {1, 2, 3, 4};
    if (const char* seed = std::getenv("VELTRO_SEQUENCE_SEED")) seeds = {std::strtoull(seed, nullptr, 10)};
    const int steps = 10'000 / static_cast<int>(seeds.size());
    for (const std::uint64_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        KeptCopiesSequence(seed).run(steps);
    }
}

}  // namespace
