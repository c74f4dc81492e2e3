#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ProfileTestSupport.hpp"
#include "Platform/Files/FileOperations.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::profileText;
using testing::readText;
using testing::writeText;

// The file system's steps, each counted, and the one numbered `failAt` failing as a read-only
// folder would make it fail (whoever runs the test, root included).
class StepFailingFiles final : public FileOperations {
public:
    int failAt = -1;
    std::vector<std::string> steps;
    // Called before each step: what a kill at that moment would leave.
    std::function<void()> beforeEach;

    std::error_code move(const fs::path& from, const fs::path& to) override {
        if (auto ec = step("move " + from.filename().string())) return ec;
        return system().move(from, to);
    }
    std::error_code remove(const fs::path& entry) override {
        if (auto ec = step("remove " + entry.filename().string())) return ec;
        return system().remove(entry);
    }
    std::error_code link(const fs::path& existing, const fs::path& link) override {
        if (auto ec = step("link " + existing.filename().string())) return ec;
        return system().link(existing, link);
    }
    std::error_code createFolder(const fs::path& folder) override {
        if (auto ec = step("create " + folder.filename().string())) return ec;
        return system().createFolder(folder);
    }
    bool write(const fs::path& file, std::string_view contents, std::string* error) override {
        if (step("write " + file.filename().string())) {
            *error = "cannot write " + file.string() + ": Read-only file system";
            return false;
        }
        return system().write(file, contents, error);
    }

private:
    std::error_code step(std::string what) {
        if (beforeEach) beforeEach();
        const bool fails = static_cast<int>(steps.size()) == failAt;
        steps.push_back(std::move(what));
        return fails ? std::make_error_code(std::errc::read_only_file_system) : std::error_code();
    }
};

class ProfileFailedStepsTest : public testing::ProfileStoreTest {
protected:
    void restart() { store = std::make_unique<ProfileManager>(settings, dir, ProfileManager::FileWriter{}, &files); }
    StepFailingFiles files;
};

// Each operation from its scene: true when it reports success.
struct Operation {
    const char* what;
    std::function<void()> scene;
    std::function<bool(ProfileManager&)> act;
};

// A step that fails changes nothing: each operation, failing at each of its file steps in turn,
// answers the failure (with why) and leaves every file, every kept file and the last-used name as
// they were.
TEST_F(ProfileFailedStepsTest, EveryOperationFailingAtAnyOfItsStepsChangesNothing) {
    const fs::path source = tmp.path() / "incoming";
    const auto keptEarlier = [this] {
        // A kept file of A from an earlier deletion, with its undo pending.
        put("A", profileText("earlier A"));
        ASSERT_TRUE(store->setAside("A"));
        put("A", profileText("A"));
    };
    // A kept file of A that an earlier import replaced, with the import's record beside it.
    const auto replacedEarlier = [this, &source] {
        testing::setModificationTime(file("A"), 1'400'000'000);
        writeText(source / "A.json", profileText("first import"));
        const auto report = store->importFolder(source, {});
        ASSERT_EQ(report.setAside.size(), 1u);
        fs::remove(source / "A.json");
        ASSERT_TRUE(store->setAsideOver(report.setAside.front().file));
    };
    const auto nothing = [] {};
    ProfileManager::KeptFile kept;
    const std::vector<Operation> operations = {
        {"save", nothing, [](ProfileManager& s) { return s.save(Profile("A")); }},
        {"delete", nothing, [](ProfileManager& s) { return s.deleteProfile("A"); }},
        {"delete kept for undo", keptEarlier, [](ProfileManager& s) { return s.setAside("A").has_value(); }},
        {"delete of an import's copy", replacedEarlier, [](ProfileManager& s) { return s.setAside("A").has_value(); }},
        {"rename", nothing, [](ProfileManager& s) { return s.rename("A", "B"); }},
        {"duplicate", nothing, [](ProfileManager& s) { return s.duplicate("A").has_value(); }},
        {"restore", [this, &kept] { kept = store->setAside("A").value_or(""); },
         [&kept](ProfileManager& s) { return s.restoreSetAside(kept); }},
        {"single import", [&source] { writeText(source / "one.json", profileText("Imported")); },
         [&source](ProfileManager& s) { return s.importProfile(source / "one.json").has_value(); }},
        {"folder import over a kept file",
         [this, &source, keptEarlier] {
             keptEarlier();
             testing::setModificationTime(file("A"), 1'500'000'000);
             writeText(source / "A.json", profileText("incoming A"));
         },
         [&source](ProfileManager& s) { return s.importFolder(source, {}).failed.empty(); }},
        {"folder import over an import's copy",
         [this, &source, replacedEarlier] {
             replacedEarlier();
             testing::setModificationTime(file("A"), 1'500'000'000);
             writeText(source / "A.json", profileText("second import"));
         },
         [&source](ProfileManager& s) { return s.importFolder(source, {}).failed.empty(); }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        int stepCount = 0;  // counted by the first run, which fails nothing
        std::set<std::string> doneFiles;  // what that run leaves
        const auto filesNow = [&] {
            std::set<std::string> names;
            // Folders left by a removal that failed hold nothing anyone reads while no file is in them.
            const auto holdsNoFile = [](const fs::path& path) {
                if (!fs::is_directory(path)) return false;
                for (const auto& entry : fs::recursive_directory_iterator(path))
                    if (!entry.is_directory()) return false;
                return true;
            };
            for (const auto& [path, bytes] : testing::snapshot(tmp.path()))
                if (!path.ends_with(".old") && !holdsNoFile(path)) names.insert(path);
            return names;
        };
        for (int failAt = -1; failAt < stepCount; ++failAt) {
            SCOPED_TRACE("failing at step " + std::to_string(failAt));
            fs::remove_all(dir);
            fs::remove_all(source);
            fs::create_directories(dir);
            fs::create_directories(source);
            files.failAt = -1;
            restart();
            put("A", profileText("A"));
            store->rememberLastUsed("Other");
            op.scene();
            const auto before = testing::snapshot(tmp.path());
            files.failAt = failAt;
            files.steps.clear();
            const bool done = op.act(*store);
            if (failAt < 0) {
                // The run without a failure counts the steps to fail at.
                ASSERT_TRUE(done) << store->lastFailure();
                stepCount = static_cast<int>(files.steps.size());
                ASSERT_GT(stepCount, 0);
                doneFiles = filesNow();
                continue;
            }
            const std::string failedStep = files.steps.at(static_cast<std::size_t>(failAt));
            SCOPED_TRACE(failedStep);
            if (done) {
                // Only the removal of what nothing reads may fail once the operation is done.
                EXPECT_TRUE(failedStep.starts_with("remove") && !failedStep.ends_with(".json") &&
                            !failedStep.ends_with(".over"));
                EXPECT_EQ(filesNow(), doneFiles);
                continue;
            }
            EXPECT_EQ(testing::snapshot(tmp.path()), before);
            EXPECT_EQ(store->lastUsedName(), "Other");
        }
    }
}

// What a kill at any moment of an operation leaves listed: the names before it or the names after
// it, never both (a rename that wrote the new file before it removed the old one listed two).
TEST_F(ProfileFailedStepsTest, AnEndAtAnyStepListsTheNamesBeforeOrAfterNeverBoth) {
    const std::vector<Operation> operations = {
        {"rename", [] {}, [](ProfileManager& s) { return s.rename("A", "B"); }},
        {"rename mending spaces", [this] { put("Base ", profileText("Base ")); }, [](ProfileManager& s) { return s.rename("Base ", "Base"); }},
        {"duplicate", [] {}, [](ProfileManager& s) { return s.duplicate("A").has_value(); }},
        {"save as", [] {}, [](ProfileManager& s) { return s.save(Profile("C")); }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        restart();
        put("A", profileText("A"));
        op.scene();
        const std::vector<std::string> before = store->listProfiles();
        std::vector<std::vector<std::string>> seen;
        files.beforeEach = [&] { seen.push_back(store->listProfiles()); };
        ASSERT_TRUE(op.act(*store)) << store->lastFailure();
        files.beforeEach = nullptr;
        const std::vector<std::string> after = store->listProfiles();
        ASSERT_NE(before, after);
        ASSERT_FALSE(seen.empty());
        for (const auto& listed : seen) EXPECT_TRUE(listed == before || listed == after) << ::testing::PrintToString(listed);
        // Each name listed at the end is its own file, and loads.
        for (const std::string& name : after) EXPECT_TRUE(store->load(name)) << name;
    }
}

// A rename that ends after its file was renamed but before the file's "name" member was rewritten
// leaves one profile, found and loaded under its new name.
TEST_F(ProfileFailedStepsTest, ARenameEndedBeforeItsRewriteLeavesOneProfileUnderTheNewName) {
    restart();
    put("A", profileText("A"));
    // The rewrite is the second step: it fails as an end there would leave it undone, and the
    // file is kept where the first step put it, by failing the move back as well.
    files.failAt = 1;
    files.beforeEach = [&] {
        if (files.steps.size() == 2) files.failAt = 2;
    };
    EXPECT_FALSE(store->rename("A", "B"));
    files.beforeEach = nullptr;
    files.failAt = -1;
    restart();
    EXPECT_EQ(store->listProfiles(), std::vector<std::string>{"B"});
    const auto loaded = store->load("B");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name, "A");  // the old member: the file's name is what lists it
}

}  // namespace
}  // namespace veltro
