/*
 * Exports measurement files and a metadata text into a chosen folder, with settings kept in memory
 * and files in a temporary directory. The fixture writes two source files and stores the target
 * folder, which puts a bookmark and a path into the settings. Tests pass that bookmark to
 * exportResults, which finds the folder again and returns the new subfolder's path, plus a renewed
 * bookmark if the old one was stale. The remaining tests break a source or the target and check
 * what is left behind and which error comes out.
 */
#include "Measurement/Files/MeasurementExporter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Models/Uuid.hpp"
#include "Platform/Files/FolderReference.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    // A file that cannot be opened reads as an empty string, so a missing export shows up as a
    // content mismatch.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before tests compare whole
    // lists.
    std::sort(found.begin(), found.end());
    return found;
}

class MeasurementExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        captures = temp.path() / "captures";
        target = temp.path() / "chosen";
        fs::create_directories(captures);
        fs::create_directories(target);
        ASSERT_TRUE(writeFileAtomically(captures / "A-digital.wav", "digital"));
        ASSERT_TRUE(writeFileAtomically(captures / "A-source.wav", "source"));
        MeasurementExporter::storeExportFolder(settings, target);
    }

    // Dereferences without a check, so it relies on SetUp having stored an export folder first.
    std::string bookmark() const { return *settings.getString(MeasurementExporter::bookmarkKey); }

    TemporaryDirectory temp;
    fs::path captures;
    fs::path target;
    InMemorySettings settings;
    const std::string metadata = "{\n  \"running\" : false\n}";
};

TEST_F(MeasurementExporterTest, ExportFillsANewMeasurementFolderInTheChosenFolder) {
    EXPECT_EQ(*settings.getString(MeasurementExporter::pathKey), fs::canonical(target).string());

    const auto exported = MeasurementExporter::exportResults(
        {captures / "A-digital.wav", captures / "A-source.wav"}, metadata, bookmark());
    const fs::path folder = exported.path;
    EXPECT_EQ(folder.parent_path(), fs::canonical(target));
    const std::string name = folder.filename().string();
    // The prefix is 12 characters long. It is asserted, not just expected, because substr(12)
    // below throws on a shorter name.
    ASSERT_EQ(name.rfind("Measurement-", 0), 0u);
    const auto id = Uuid::parse(name.substr(12));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->text(), name.substr(12));  // upper case
    EXPECT_FALSE(exported.refreshedBookmark.has_value());

    EXPECT_EQ(entries(folder), (std::vector<fs::path>{"A-digital.wav", "A-source.wav", "result.json"}));
    EXPECT_EQ(contents(folder / "A-digital.wav"), "digital");
    EXPECT_EQ(contents(folder / "result.json"), metadata);
    EXPECT_EQ(contents(captures / "A-source.wav"), "source");  // sources untouched

    // With no files to copy, the metadata alone still gets a folder, and a second export into the
    // same target must not reuse the first one's.
    const auto empty = MeasurementExporter::exportResults({}, metadata, bookmark());
    EXPECT_EQ(entries(empty.path), (std::vector<fs::path>{"result.json"}));
    EXPECT_NE(empty.path, exported.path);
}

TEST_F(MeasurementExporterTest, FailedCopyLeavesNoMeasurementFolder) {
    // The first listed file still exists, so the export can fail with one copy already made; the
    // empty target shows that nothing partial stays.
    fs::remove(captures / "A-source.wav");  // the second file is gone by the time it is copied
    EXPECT_THROW(MeasurementExporter::exportResults({captures / "A-digital.wav", captures / "A-source.wav"}, metadata,
                                                    bookmark()),
                 PlatformFailure);
    EXPECT_TRUE(fs::is_empty(target));
    // copyResults takes the folder itself instead of a bookmark. Here a directory stands where a
    // source file is expected.
    EXPECT_THROW(MeasurementExporter::copyResults({captures / "A-digital.wav", captures}, metadata, target),
                 PlatformFailure);
    EXPECT_TRUE(fs::is_empty(target));
    // The destination folder must already exist.
    EXPECT_THROW(MeasurementExporter::copyResults({}, metadata, target / "missing"), PlatformFailure);
}

TEST_F(MeasurementExporterTest, StaleReferenceExportsAndComesBackRenewed) {
    const std::string used = bookmark();
    // The bookmarked directory lives on under another name while a new one takes its old path. The
    // export must follow the path, so "previous" stays empty.
    fs::rename(target, temp.path() / "previous");
    fs::create_directory(target);

    const auto exported = MeasurementExporter::exportResults({captures / "A-digital.wav"}, metadata, used);
    ASSERT_TRUE(exported.refreshedBookmark.has_value());
    EXPECT_NE(*exported.refreshedBookmark, used);
    EXPECT_FALSE(FolderReference::resolve(*exported.refreshedBookmark).stale);
    EXPECT_EQ(fs::path(exported.path).parent_path(), fs::canonical(target));
    EXPECT_TRUE(fs::is_empty(temp.path() / "previous"));
}

TEST_F(MeasurementExporterTest, UnusableFolderFailsWithTheReferenceOrAccessError) {
    const std::string used = bookmark();
    // With nothing at the path, the failure comes from outside the exporter's own error domain and
    // names the folder.
    fs::remove(target);
    try {
        MeasurementExporter::exportResults({}, metadata, used);
        FAIL();
    } catch (const PlatformFailure& failure) {
        EXPECT_NE(failure.error().domain, MeasurementExporter::errorDomain);
        EXPECT_NE(failure.error().description.find(fs::path(target).string()), std::string::npos);
    }
    // Now the path exists but is no directory, which gives the exporter's own access error
    // instead.
    ASSERT_TRUE(writeFileAtomically(target, "now a file"));
    try {
        MeasurementExporter::exportResults({}, metadata, used);
        FAIL();
    } catch (const PlatformFailure& failure) {
        EXPECT_EQ(failure.error(), MeasurementExporter::accessExpiredError());
        EXPECT_EQ(failure.error().domain, "VeltroDSP.MeasurementExport");
        EXPECT_EQ(failure.error().code, 1);
        EXPECT_EQ(failure.error().description, "Export folder access expired. Choose the folder again in Settings.");
    }
    EXPECT_THROW(MeasurementExporter::storeExportFolder(settings, target), PlatformFailure);
    // The rejected attempt to store a plain file as export folder must leave the earlier bookmark
    // in place.
    EXPECT_EQ(bookmark(), used);
}

}  // namespace
}  // namespace veltro
