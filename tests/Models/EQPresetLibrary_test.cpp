#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Models/EQBandUI.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Paths.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;
namespace fs = std::filesystem;

namespace {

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

    const auto groups = library.presetsByCategory();
    std::vector<std::string> categories, bassIds;
    for (const auto& g : groups) categories.push_back(g.category);
    for (const auto& p : groups[0].presets) bassIds.push_back(p.id);
    EXPECT_EQ(categories, (std::vector<std::string>{"Bass", "Vocal", "acoustic"}));
    EXPECT_EQ(bassIds, (std::vector<std::string>{"b1", "b2", "dup"}));

    ASSERT_NE(library.preset("dup"), nullptr);
    EXPECT_EQ(library.preset("dup")->category, "Vocal");
    EXPECT_EQ(library.preset("nope"), nullptr);
}

TEST_F(EQPresetLibraryTest, AnyFaultDiscardsTheCatalogue) {
    const std::string good = preset("ok", "C");
    const std::pair<const char*, std::string> cases[] = {
        {"no version", R"({"presets":[)" + good + "]}"},
        {"version as text", R"({"version":"1","presets":[)" + good + "]}"},
        {"no presets", R"({"version":1})"},
        {"no description", document({good, R"({"id":"x","category":"C","name":"N","bands":[]})"})},
        {"bands missing", document({R"({"id":"x","category":"C","name":"N","description":"D"})"})},
        {"freq as text", document({preset("x", "C", R"([{"type":"peaking","freq":"1000","q":1,"gain":0}])")})},
        {"band without gain", document({preset("x", "C", R"([{"type":"peaking","freq":1000,"q":1}])")})},
        {"malformed", document({good}) + ","},
    };
    for (const auto& [what, contents] : cases) {
        log.sink().clear();
        write("eq-presets.json", contents);
        EQPresetLibrary library(dir.path());
        EXPECT_TRUE(library.presets().empty()) << what;
        EXPECT_TRUE(library.presetsByCategory().empty()) << what;
        EXPECT_TRUE(log.sink().containsSubstring("Failed to load EQ presets: ")) << what;
    }
}

TEST_F(EQPresetLibraryTest, LooksInPresetsFolderFirst) {
    {
        EQPresetLibrary library(dir.path());
        EXPECT_TRUE(library.presets().empty());
        EXPECT_TRUE(log.sink().contains("EQPresetLibrary", "eq-presets.json not found in bundle"));
    }
    write("eq-presets.json", document({preset("root", "C")}));
    EXPECT_EQ(EQPresetLibrary(dir.path()).presets().at(0).id, "root");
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
    EXPECT_EQ(p.bands[0], (EQPresetBand{"low_shelf", 1000.0f, 0.707f, -3.0f}));
    EXPECT_EQ(p.toEngineJSON(), R"([{"type":"low_shelf","freq":1000.0,"q":0.707,"gain":-3.0},)"
                                R"({"type":"x\"y","freq":87.5,"q":1.0,"gain":2.5}])");
    EXPECT_EQ(library.presets()[1].toEngineJSON(), "[]");
}

TEST(EQPresetCatalogue, ShippedCatalogueIsSound) {
    const fs::path resources = veltro::test::sourceRoot() / "resources";
    ScopedMemoryLog log;
    EQPresetLibrary library(resources);
    ASSERT_GE(library.presets().size(), 12u) << "resources/eq-presets.json did not load";
    EXPECT_GE(library.presetsByCategory().size(), 3u);
    std::set<std::string> ids;
    const auto& types = EQBandUI::types();
    for (const auto& p : library.presets()) {
        EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id " << p.id;
        EXPECT_FALSE(p.name.empty() || p.description.empty() || p.bands.empty()) << p.id;
        for (const auto& b : p.bands) {
            EXPECT_NE(std::find(types.begin(), types.end(), b.type), types.end()) << p.id << ' ' << b.type;
            EXPECT_TRUE(b.freq >= 20.0f && b.freq <= 20000.0f) << p.id;
            EXPECT_TRUE(b.q >= 0.1f && b.q <= 20.0f) << p.id;
            EXPECT_TRUE(b.gain >= -24.0f && b.gain <= 24.0f) << p.id;
        }
        EXPECT_EQ(EQBandUI::fromJSON(p.toEngineJSON()).size(), p.bands.size()) << p.id;
    }
}
