// The capture sink's crash record: its two copies and the names it accepts.
// (No session needed; it lives with the PipeWire backend.)
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "Platform/Files/Paths.hpp"
#include "Platform/Audio/PipeWire/PipeWireCrashRecord.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using Entry = PipeWireCrashRecord::Entry;

TEST(PipeWireCrashRecord, StoredPreviousDefaultIsACheckedSinkNameOrNone) {
    const std::string longest(255, 'a');
    const struct {
        std::string stored;
        std::optional<std::string> name;
    } cases[] = {
        {"alsa_output.pci-0000_00_1f.3.analog-stereo", "alsa_output.pci-0000_00_1f.3.analog-stereo"},
        {"{\"name\":\"speaker\"}", "speaker"},  // as the session keeps it
        {"{ \"name\" : \"speaker\", \"other\": [1] }", "speaker"},
        {longest, longest},
        {"not json {", std::nullopt},
        {"{\"name\": 5}", std::nullopt},
        {"{\"name\": \"two words\"}", std::nullopt},
        {"[\"speaker\"]", std::nullopt},
        {"quote\"d", std::nullopt},
        {"{\"nom\": \"speaker\"}", std::nullopt},
        {"", std::nullopt},
        {"line\nbreak", std::nullopt},
        {longest + "a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(PipeWireCrashRecord::previousDefault(c.stored), c.name);
    }
}

TEST(PipeWireCrashRecord, EitherCopyIsEnoughToWriteAndToRead) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "record.json";
    InMemorySettings settings;
    PipeWireCrashRecord record(&settings, file);
    const Entry entry{"ours", std::string("speaker")};
    ASSERT_TRUE(record.write(entry));
    EXPECT_TRUE(record.read() == entry);
    EXPECT_TRUE(PipeWireCrashRecord(nullptr, file).read() == entry);
    EXPECT_TRUE(PipeWireCrashRecord(&settings, {}).read() == entry);
    std::ofstream(file) << "not json {";
    EXPECT_TRUE(record.read() == entry);  // the settings copy then

    record.forget();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(record.read().has_value());
    EXPECT_FALSE(settings.contains(PipeWireCrashRecord::kSinkKey));

    // A settings folder that is a file: the runtime copy alone keeps it; with neither, nothing does.
    std::ofstream(dir.path() / "file") << "x";
    JsonFileSettings unwritable(dir.path() / "file" / "settings.json");
    EXPECT_TRUE(PipeWireCrashRecord(&unwritable, file).write({"ours", std::nullopt}));
    EXPECT_TRUE(PipeWireCrashRecord(nullptr, file).read() == (Entry{"ours", std::nullopt}));
    EXPECT_FALSE(PipeWireCrashRecord(&unwritable, dir.path() / "file" / "record.json").write(entry));
}
