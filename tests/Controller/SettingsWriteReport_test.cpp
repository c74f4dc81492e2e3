/*
 * Checks that a failed settings write becomes the controller's error message and goes away once a
 * write succeeds. The first test sets the failure on the fixture's settings store and watches it
 * reach a whole controller. The second joins a status, a failure list and the report by hand
 * around a real JSON store, so the failure comes from the file system itself.
 */
#include "Controller/SettingsWriteReport.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Controller/Core/ControllerStatus.hpp"
#include "ControllerTestFixture.hpp"
#include "Platform/Files/Paths.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// An absent message counts as no match, so a missing error fails the expectation instead of
// dereferencing an empty optional.
bool mentions(const std::optional<std::string>& message, const std::string& part) {
    return message && message->find(part) != std::string::npos;
}

TEST(SettingsWriteReport, AFailedSettingsWriteIsTheControllersErrorUntilALaterWriteSucceeds) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    EXPECT_FALSE(s.status().errorMessage.get().has_value());

    f.settings.writeFailure.set(std::string("cannot write /cfg/.veltro-write-x: No space left on device"));
    EXPECT_TRUE(mentions(s.status().errorMessage.get(), "No space left on device")) << s.status().errorMessage.get().value_or("");
    EXPECT_TRUE(mentions(s.status().errorMessage.get(), "Settings could not be saved"));

    f.settings.writeFailure.set(std::nullopt);
    EXPECT_FALSE(s.status().errorMessage.get().has_value());

    // Another error shown after the failure is not taken back by the success.
    f.settings.writeFailure.set(std::string("full"));
    s.status().report("No enabled output devices found.");
    f.settings.writeFailure.set(std::nullopt);
    EXPECT_EQ(s.status().errorMessage.get(), std::optional<std::string>("No enabled output devices found."));
}

TEST(SettingsWriteReport, FollowsARealStoreInAFolderThatCannotBeWritten) {
    TemporaryDirectory dir;
    const auto folder = dir.path() / "veltro-dsp";
    // A plain file occupies the folder's path, so nothing can be created beneath it, whatever
    // rights the test runs with.
    std::ofstream(folder) << "a file where the folder should be";
    JsonFileSettings first(folder / "settings.json");
    first.setInt("ioBufferFrames", 256);  // fails before the report exists
    InMemorySettings second;
    ControllerStatus status;
    StorageFailures failures(status);
    // The store failed before this point, so the report must take up its present state as well as
    // later changes. Listing it twice checks that a duplicate leaves no error behind after the
    // later write succeeds.
    SettingsWriteReport report({&first, &second, &first}, failures);
    EXPECT_TRUE(mentions(status.errorMessage.get(), folder.string()));

    std::filesystem::remove(folder);
    first.setInt("ioBufferFrames", 512);
    EXPECT_TRUE(first.lastWriteSucceeded());
    EXPECT_FALSE(status.errorMessage.get().has_value());
}

}  // namespace
