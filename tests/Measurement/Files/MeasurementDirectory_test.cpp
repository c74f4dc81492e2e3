/*
 * Checks how a requested folder becomes a canonical path inside a root folder, and how that folder
 * is then made on disk. The fixture builds a small tree in a temporary directory and spells the
 * same root twice: through a symbolic link and in its canonical form. Requests go in with the
 * linked spelling in most tests, and the results are compared with the canonical one. resolve
 * turns a request into a path or throws PlatformFailure, create takes a resolved path and checks
 * it again, and prepare goes from a raw request to a finished folder.
 */
#include "Measurement/Files/MeasurementDirectory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Files/Paths.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, since that call may invalidate the pointer
        // getenv returned. A variable that was not set leaves previous_ empty.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that did not exist before is removed again, which differs from leaving it set
        // to an empty string.
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// real/home/tmp/Measurements is the root, reached through "linked" -> real (a
// link above the root); "outside" lies beside it.
class MeasurementDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary directory may itself be reached through a link, so it is made canonical
        // before expected paths are built from it.
        real = fs::canonical(temp.path()) / "real";
        fs::create_directories(real / "home" / "tmp" / "Measurements" / "existing");
        // Its name begins with the root's name, so a check that compared only leading characters
        // would take it for a folder inside the root.
        fs::create_directories(real / "home" / "tmp" / "MeasurementsOther");
        fs::create_directories(real / "outside");
        fs::create_directory_symlink(real, fs::canonical(temp.path()) / "linked");
        root = fs::canonical(temp.path()) / "linked" / "home" / "tmp" / "Measurements";
        canonicalRoot = real / "home" / "tmp" / "Measurements";
    }

    std::string refusal() const {
        return "Measurement directory must be inside " + canonicalRoot.string() +
               ". Leave out \"directory\" to use that Measurements folder.";
    }

    TemporaryDirectory temp;
    fs::path real;
    fs::path root;
    fs::path canonicalRoot;
};

TEST_F(MeasurementDirectoryTest, AcceptedFoldersResolveToTheirCanonicalForm) {
    // A link whose target stays inside the root is allowed, and the result names the target.
    fs::create_directory_symlink(canonicalRoot / "existing", canonicalRoot / "inner-link");
    const struct {
        std::optional<std::string> path;
        fs::path expected;
    } cases[] = {
        {std::nullopt, canonicalRoot},
        {root.string(), canonicalRoot},
        {root.string() + "/", canonicalRoot},
        {root.string() + "/./existing/../existing", canonicalRoot / "existing"},
        {root.string() + "/new/deeper", canonicalRoot / "new" / "deeper"},
        {(root / "inner-link" / "x").string(), canonicalRoot / "existing" / "x"},
        {(real / "outside" / ".." / "home" / "tmp" / "Measurements" / "a").string(), canonicalRoot / "a"},
    };
    for (const auto& c : cases) {
        // Path equality compares the spelling, not the folder on disk, so a result that kept
        // "linked", a ".." or a trailing slash would fail here.
        EXPECT_EQ(MeasurementDirectory::resolve(c.path, root), c.expected) << c.path.value_or("<none>");
    }
    EXPECT_FALSE(fs::exists(canonicalRoot / "new"));  // resolving creates nothing
}

TEST_F(MeasurementDirectoryTest, FoldersOutsideTheRootAreRefusedNamingTheCanonicalRoot) {
    fs::create_directory_symlink(real / "outside", canonicalRoot / "escape");
    // The fourth entry climbs from Measurements to home, goes down to tmp/Measurements and up once
    // more, ending at home/tmp/x beside the root.
    const std::string refused[] = {
        (root / ".." / "MeasurementsOther").string(),
        real.string() + "/home/tmp/MeasurementsOther",
        real.string() + "/home/tmp/Measurements2/new",
        root.string() + "/../../tmp/Measurements/../x",
        (root / "escape").string(),
        (root / "escape" / "new" / "deeper").string(),
        "/",
        "relative/path",
    };
    for (const auto& path : refused) {
        try {
            MeasurementDirectory::resolve(path, root);
            ADD_FAILURE() << "accepted " << path;
        } catch (const PlatformFailure& failure) {
            EXPECT_EQ(failure.error().domain, "VeltroDSP.MeasurementDirectory");
            EXPECT_EQ(failure.error().code, 1);
            EXPECT_EQ(failure.error().description, refusal()) << path;
        }
    }
}

TEST_F(MeasurementDirectoryTest, MissingRootResolvesThroughItsDeepestExistingAncestor) {
    // "fresh" does not exist, so "linked" is the last part that can be followed; it becomes real
    // and the missing names are appended unchanged.
    const fs::path missingRoot = fs::canonical(temp.path()) / "linked" / "fresh" / "tmp" / "Measurements";
    EXPECT_EQ(MeasurementDirectory::resolve(std::nullopt, missingRoot), real / "fresh" / "tmp" / "Measurements");
    EXPECT_EQ(MeasurementDirectory::resolve((missingRoot / "x").string(), missingRoot),
              real / "fresh" / "tmp" / "Measurements" / "x");
}

TEST_F(MeasurementDirectoryTest, TildeExpandsToTheHomeFolder) {
    const ScopedEnv home("HOME", (real / "home").string());
    EXPECT_EQ(MeasurementDirectory::resolve("~/tmp/Measurements/run", root), canonicalRoot / "run");
    // The home folder contains the root but is not inside it, so it is refused.
    EXPECT_THROW(MeasurementDirectory::resolve("~", root), PlatformFailure);
}

TEST_F(MeasurementDirectoryTest, DefaultFolderIsTheApplicationsMeasurementsFolder) {
    const ScopedEnv data("XDG_DATA_HOME", (real / "data").string());
    EXPECT_EQ(MeasurementDirectory::defaultURL(), real / "data" / "Veltro DSP" / "tmp" / "Measurements");
}

TEST_F(MeasurementDirectoryTest, PrepareCreatesPrivateFoldersInsideTheRoot) {
    const fs::path freshRoot = real / "data" / "Veltro DSP" / "tmp" / "Measurements";
    const fs::path folder = MeasurementDirectory::prepare(std::string((freshRoot / "a" / "b").string()), freshRoot);
    EXPECT_EQ(folder, freshRoot / "a" / "b");
    // real/data lies above the root and was missing too, so the private mode is required of
    // created parents as well.
    for (const fs::path& made : {real / "data", freshRoot, freshRoot / "a" / "b"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        // The mask drops the file type bits and leaves the permissions for user, group and others.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    EXPECT_EQ(MeasurementDirectory::prepare(std::nullopt, freshRoot), freshRoot);
}

TEST_F(MeasurementDirectoryTest, PrepareRefusesALinkThatTurnsUpInsideTheRootAfterTheCheck) {
    // "run" is missing when checked; a link to the outside takes its place before
    // the folder is used. The second resolution sees the link and refuses.
    const fs::path folder = MeasurementDirectory::resolve((root / "run").string(), root);
    fs::create_directory_symlink(real / "outside", folder);
    EXPECT_THROW(MeasurementDirectory::create(folder, root), PlatformFailure);
    EXPECT_TRUE(fs::is_empty(real / "outside"));
    // This removes the link itself, not the folder it points to, so the same path can then be
    // created normally.
    fs::remove(folder);
    EXPECT_EQ(MeasurementDirectory::create(folder, root), canonicalRoot / "run");

    // A dangling link in place of a missing folder is not created through either.
    fs::create_directory_symlink(real / "outside" / "made", canonicalRoot / "dangling");
    // Either call may throw; the test only asks that the pair refuses and that nothing appears at
    // the link's target.
    EXPECT_THROW(MeasurementDirectory::create(MeasurementDirectory::resolve((root / "dangling").string(), root), root),
                 PlatformFailure);
    EXPECT_FALSE(fs::exists(real / "outside" / "made"));
}

}  // namespace
}  // namespace veltro
