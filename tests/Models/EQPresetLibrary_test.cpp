/*
 * Tests how a catalogue of EQ presets is found, read, checked and grouped. Most tests write an
 * eq-presets.json into a temporary folder, build an EQPresetLibrary on that folder and look at the
 * presets left and at the captured log. Faults come in two grades: one in the document loses the
 * whole catalogue, one inside a preset loses just that preset. The last test loads the catalogue
 * under resources and holds it to tighter ranges than the loader does.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Paths.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;
namespace fs = std::filesystem;

namespace {

// Joins raw text without escaping, so id and category must be free of quotes. The bands argument
// is inserted as JSON, which lets a test plant a faulty list inside an otherwise valid preset.
std::string preset(const std::string& id, const std::string& category, const std::string& bands = "[]") {
    return R"({"id":")" + id + R"(","category":")" + category + R"(","name":"N )" + id +
           R"(","description":"D","bands":)" + bands + "}";
}

std::string document(const std::vector<std::string>& presets) {
    std::string list;
    for (const auto& p : presets) list += (list.empty() ? "" : ",") + p;
    return R"({"version":1,"presets":[)" + list + "]}";
}

class EQPresetLibraryTest : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is closed by the end of the statement and a library
    // built next reads the full contents. An existing file is overwritten.
    void write(const fs::path& relative, const std::string& contents) {
        const fs::path file = dir.path() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }
    TemporaryDirectory dir;
    ScopedMemoryLog log;
};

}  // namespace

TEST_F(EQPresetLibraryTest, GroupsByCategoryInCodePointOrder) {
    write("eq-presets.json", document({preset("v1", "Vocal"), preset("b1", "Bass"), preset("a1", "acoustic"),
                                       preset("b2", "Bass"), preset("dup", "Vocal"), preset("dup", "Bass")}));
    EQPresetLibrary library(dir.path());
    ASSERT_EQ(library.presets().size(), 6u);
    EXPECT_TRUE(log.sink().contains("EQPresetLibrary", "Loaded 6 EQ presets from bundle"));

    // Code point order puts capitals before small letters, hence "acoustic" after "Vocal"; sorting
    // without regard to case would put it first. Inside a group the presets stand as they do in
    // the file.
    const auto groups = library.presetsByCategory();
    std::vector<std::string> categories, bassIds;
    for (const auto& g : groups) categories.push_back(g.category);
    for (const auto& p : groups[0].presets) bassIds.push_back(p.id);
    EXPECT_EQ(categories, (std::vector<std::string>{"Bass", "Vocal", "acoustic"}));
    EXPECT_EQ(bassIds, (std::vector<std::string>{"b1", "b2", "dup"}));

    // The id "dup" occurs twice and both presets are kept; a lookup by id gives the first, which
    // is the Vocal one.
    ASSERT_NE(library.preset("dup"), nullptr);
    EXPECT_EQ(library.preset("dup")->category, "Vocal");
    EXPECT_EQ(library.preset("nope"), nullptr);
}

TEST_F(EQPresetLibraryTest, ADocumentFaultDiscardsTheCatalogueAPresetFaultOnlyThatPreset) {
    const std::string good = preset("ok", "C");
    const std::pair<const char*, std::string> documentFaults[] = {
        {"no version", R"({"presets":[)" + good + "]}"},
        {"version as text", R"({"version":"1","presets":[)" + good + "]}"},
        {"no presets", R"({"version":1})"},
        {"malformed", document({good}) + ","},
    };
    for (const auto& [what, contents] : documentFaults) {
        // Without clearing, a message logged for an earlier row would satisfy the checks of this
        // one.
        log.sink().clear();
        write("eq-presets.json", contents);
        EQPresetLibrary library(dir.path());
        EXPECT_TRUE(library.presets().empty()) << what;
        EXPECT_TRUE(library.presetsByCategory().empty()) << what;
        EXPECT_TRUE(log.sink().containsSubstring("Failed to load EQ presets: ")) << what;
    }
    // The third member is the path that the skip message must start with, as deep as the fault can
    // be located. A catalogue band must state its gain, whereas peqtext::read fills in 0.0 when it
    // is missing.
    const std::tuple<const char*, std::string, std::string> presetFaults[] = {
        {"no description", R"({"id":"x","category":"C","name":"N","bands":[]})", "presets[1]"},
        {"bands missing", R"({"id":"x","category":"C","name":"N","description":"D"})", "presets[1]"},
        {"freq as text", preset("x", "C", R"([{"type":"peaking","freq":"1000","q":1,"gain":0}])"), "presets[1].bands[0].freq"},
        {"band without gain", preset("x", "C", R"([{"type":"peaking","freq":1000,"q":1}])"), "presets[1].bands[0]"},
    };
    for (const auto& [what, faulty, path] : presetFaults) {
        SCOPED_TRACE(what);
        log.sink().clear();
        // The faulty preset goes in the middle, so its path has index 1 and a preset after it must
        // still load. That one, "also", is third in the file and second in the library.
        write("eq-presets.json", document({good, faulty, preset("also", "D")}));
        EQPresetLibrary library(dir.path());
        ASSERT_EQ(library.presets().size(), 2u);
        EXPECT_EQ(library.presets()[1].id, "also");
        ASSERT_EQ(library.skipped().size(), 1u);
        // Finding the path at position 0 amounts to a starts-with check.
        EXPECT_EQ(library.skipped()[0].rfind(path, 0), 0u) << library.skipped()[0];
        EXPECT_TRUE(log.sink().containsSubstring("Skipped an EQ preset: ")) << what;
        EXPECT_FALSE(log.sink().containsSubstring("Failed to load EQ presets: ")) << what;
    }
}

// Catalogues or presets no engine should take from, each refused with the file and the reason (a
// refused preset leaves a catalogue without it).
TEST_F(EQPresetLibraryTest, HostileCataloguesAreRefusedWithTheFileAndTheReason) {
    const std::string band = R"({"type":"peaking","freq":1000,"q":1,"gain":-3})";
    const auto bands = [&band](std::size_t n) {
        std::string list = "[";
        for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + band;
        return list + "]";
    };
    std::vector<std::string> many;
    // The loop includes the limit itself, so it makes one preset too many: 1001 for a limit of
    // 1000.
    for (std::size_t i = 0; i <= EQPresetLibrary::kMaxPresets; ++i) many.push_back(preset("p" + std::to_string(i), "C"));
    std::string oversized = document({preset("ok", "C")});
    // Inserts a padding member right after the opening brace. Its spaces alone fill the allowed
    // size and the rest goes over, yet the JSON stays well formed, so size is the sole ground for
    // refusal.
    oversized.insert(1, "\"pad\":\"" + std::string(EQPresetLibrary::kMaxFileBytes, ' ') + "\",");
    const fs::path file = dir.path() / "eq-presets.json";
    struct Case {
        const char* what;
        std::string contents;  // written unless `fifo`
        std::string reason;
        bool fifo = false;
    };
    // Three gains fail at three depths. 1e400 exceeds even a double and costs the whole catalogue;
    // 1e39 fits a double but not a 32-bit float, and 1e30 fits the float but not the range of -30
    // to 30 dB, so these two cost one preset each. The truncated text ends inside the preset's
    // name.
    const Case cases[] = {
        {"0 bytes", "", "malformed JSON: "},
        {"truncated", document({preset("ok", "C", bands(2))}).substr(0, 60), "malformed JSON: parse error"},
        {"1e400 gain", document({preset("x", "C", R"([{"type":"peaking","freq":1000,"q":1,"gain":1e400}])")}),
         // The whole catalogue is refused, as for any value no number can hold.
         "eq-presets.json: presets[0].bands[0].gain is 1e400, which is larger than any number the program can hold"},
        {"gain beyond 32-bit floats", document({preset("x", "C", R"([{"type":"peaking","freq":1000,"q":1,"gain":1e39}])")}),
         "presets[0].bands[0].gain: number does not fit a 32-bit float"},
        {"gain of 1e30 dB", document({preset("x", "C", R"([{"type":"peaking","freq":1000,"q":1,"gain":1e30}])")}),
         "presets[0].bands[0].gain: must be -30 to 30 dB, not "},
        {"no frequency", document({preset("x", "C", R"([{"type":"peaking","freq":0,"q":1,"gain":0}])")}),
         "presets[0].bands[0].freq: must be above 0 and below 24000 Hz, not 0"},
        {"Q of 0", document({preset("x", "C", R"([{"type":"peaking","freq":1000,"q":0,"gain":0}])")}),
         "presets[0].bands[0].q: must be 0.001 to 100, not 0"},
        {"65 bands", document({preset("x", "C", bands(65))}), "presets[0].bands: Too many bands (at most 64)"},
        {"1001 presets", document(many), "presets: 1001 presets, more than 1000"},
        {"over 1 MiB", oversized, "is larger than 1048576 bytes"},
        {"a FIFO", "", "is not a regular file", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.sink().clear();
        fs::remove(file);
        // mkfifo fails if the path exists, hence the removal above. Nothing writes to the FIFO, so
        // a library that opened it with a plain blocking read would hang the test instead of
        // failing it.
        if (c.fifo) ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else write("eq-presets.json", c.contents);
        EQPresetLibrary library(dir.path());
        EXPECT_TRUE(library.presets().empty());
        // Reasons starting with "presets[0]" belong to a skipped preset, the others to a refused
        // catalogue. The 1e400 reason starts with the file name and so falls in the second group.
        EXPECT_TRUE(log.sink().containsSubstring(c.reason.starts_with("presets[0]") ? "Skipped an EQ preset: "
                                                                                    : "Failed to load EQ presets: "));
        EXPECT_TRUE(log.sink().containsSubstring(file.string()));
        EXPECT_TRUE(log.sink().containsSubstring(c.reason)) << (log.sink().records().empty() ? "" : log.sink().records().back().message);
    }
    // At the limits, a catalogue loads.
    fs::remove(file);  // the FIFO
    write("eq-presets.json", document({preset("x", "C", bands(64))}));
    EXPECT_EQ(EQPresetLibrary(dir.path()).presets().at(0).bands.size(), 64u);
}

TEST_F(EQPresetLibraryTest, LooksInPresetsFolderFirst) {
    {
        EQPresetLibrary library(dir.path());
        EXPECT_TRUE(library.presets().empty());
        EXPECT_TRUE(log.sink().contains("EQPresetLibrary", "eq-presets.json not found in bundle"));
    }
    write("eq-presets.json", document({preset("root", "C")}));
    EXPECT_EQ(EQPresetLibrary(dir.path()).presets().at(0).id, "root");
    // The file in the root folder is still there, so this shows which of the two wins.
    write("Presets/eq-presets.json", document({preset("sub", "C")}));
    EXPECT_EQ(EQPresetLibrary(dir.path()).presets().at(0).id, "sub");
}

TEST_F(EQPresetLibraryTest, BandsAndEngineText) {
    write("eq-presets.json",
          document({preset("p", "C", R"([{"type":"low_shelf","freq":1000,"q":0.707,"gain":-3,"extra":true},
                                        {"type":"x\"y","freq":87.5,"q":1,"gain":2.5}])"),
                    preset("empty", "C")}));
    EQPresetLibrary library(dir.path());
    ASSERT_EQ(library.presets().size(), 2u);
    const EQPreset& p = library.presets()[0];
    // The loader keeps an unknown type as text and drops the extra key. In toEngineJSON the quote
    // inside the type has to be escaped again, or the result would not be JSON.
    EXPECT_EQ(p.bands[0], (EQPresetBand{"low_shelf", 1000.0f, 0.707f, -3.0f}));
    EXPECT_EQ(p.toEngineJSON(), R"([{"type":"low_shelf","freq":1000.0,"q":0.707,"gain":-3.0},)"
                                R"({"type":"x\"y","freq":87.5,"q":1.0,"gain":2.5}])");
    EXPECT_EQ(library.presets()[1].toEngineJSON(), "[]");
}

TEST(EQPresetCatalogue, ShippedCatalogueIsSound) {
    const fs::path resources = veltro::test::sourceRoot() / "resources";
    ScopedMemoryLog log;
    EQPresetLibrary library(resources);
    // An empty library would pass the loop below without checking anything.
    ASSERT_GE(library.presets().size(), 12u) << "resources/eq-presets.json did not load";
    EXPECT_GE(library.presetsByCategory().size(), 3u);
    std::set<std::string> ids;
    for (const auto& p : library.presets()) {
        EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id " << p.id;
        EXPECT_FALSE(p.name.empty() || p.description.empty() || p.bands.empty()) << p.id;
        for (const auto& b : p.bands) {
            // Needed here because the loader itself accepts types that eqBandTypeFromText does not
            // know. The ranges below are likewise tighter than its own: gain may reach 24 dB here
            // and 30 dB there.
            EXPECT_TRUE(eqBandTypeFromText(b.type)) << p.id << ' ' << b.type;
            EXPECT_TRUE(b.freq >= 20.0f && b.freq <= 20000.0f) << p.id;
            EXPECT_TRUE(b.q >= 0.1f && b.q <= 20.0f) << p.id;
            EXPECT_TRUE(b.gain >= -24.0f && b.gain <= 24.0f) << p.id;
        }
        EXPECT_EQ(peqtext::readLenient(p.toEngineJSON()).size(), p.bands.size()) << p.id;
    }
}
