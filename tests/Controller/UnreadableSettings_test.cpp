// Every stored setting that cannot be taken is reported, whatever form its value has in the file,
// through the one table of stored settings; and every key the program writes has a row there.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ControllerTestFixture.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/ProcessingLifecycle.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Models/StoredFields.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/UpdateChecker.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using UserPreferences::SettingKind;

// Packs up to three bytes into a 24-bit word and cuts it into four 6-bit indexes. A group of n
// bytes gives n + 1 letters and '=' for the rest: "[]" is 0x5B 0x5D, the indexes are 22, 53 and
// 52, and the result is "W10=".
std::string base64(std::string_view text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        // Going through unsigned char keeps a byte above 127 from being sign-extended over the
        // neighbouring bits of the word.
        std::uint32_t word = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << 16;
        if (n > 1) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
        if (n > 2) word |= static_cast<unsigned char>(text[i + 2]);
        for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(word >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

// One shape a value can have in the file. The takenBy set looks at the row's kind alone; the test
// loop then corrects it for rows that have a check or a range.
struct Form {
    const char* what;
    json value;
    // The kinds that take it; a row of another kind reports it.
    std::set<SettingKind> takenBy;
};

// One file per row and form: the store reads it, and the report names the key once.
TEST(UnreadableSettings, EveryUndecodableFormOfEveryKeyIsReported) {
    // Each kind appears in at most one takenBy set. Text that is sound base64 but broken JSON
    // still counts as taken by a bytes row, because only a row's own check looks inside the bytes.
    const std::vector<Form> forms = {
        {"a text", "loud", {SettingKind::text}},
        {"a number", 7, {SettingKind::number}},
        {"a flag", true, {SettingKind::flag}},
        {"not base64", {{"base64", "@@@@"}}, {}},
        {"base64 with no JSON inside", {{"base64", base64("{\"running\": tru")}}, {SettingKind::bytes}},
        {"a list", json::array({1, 2}), {}},
        {"an object", {{"a", 1}}, {}},
        {"null", nullptr, {}},
    };
    TemporaryDirectory folder;
    const auto file = folder.path() / "settings.json";
    std::size_t reported = 0;
    for (const UserPreferences::SettingRow& row : UserPreferences::settingRows()) {
        std::vector<std::pair<std::string, json>> cases;
        for (const Form& form : forms) cases.emplace_back(form.what, form.value);
        // What the row's own check refuses, and a number its range refuses.
        if (row.check) cases.emplace_back("refused by its check", row.kind == SettingKind::text ? json("huge") : json({{"base64", base64("[]")}}));
        // Only a field that refuses outside values gets this case, since a field with another
        // policy need not report one. Adding 1.5 to the upper bound puts the number clearly past
        // it.
        if (const storedfields::Field* field = storedfields::find("settings", row.key);
            field && field->outside == storedfields::Outside::refuse)
            cases.emplace_back("out of range", field->range.high + 1.5);
        for (const auto& [what, value] : cases) {
            SCOPED_TRACE(std::string(row.key) + ": " + what + " " + value.dump());
            // The two extra cases, refused by a check and out of range, match no form's name, so
            // they stay false and must be reported.
            bool taken = false;
            for (const Form& form : forms)
                if (form.what == what) taken = form.takenBy.contains(row.kind);
            // A row's check refuses what holds no record or names no case.
            if (row.check && (what == std::string("base64 with no JSON inside") || what == std::string("a text"))) taken = false;
            // Being a number is not enough for a number row: 7 is taken only when the row has a
            // field description and that field does not refuse 7. This overrides what the form
            // said.
            if (what == std::string("a number") && row.kind == SettingKind::number) {
                const storedfields::Field* field = storedfields::find("settings", row.key);
                taken = field && !storedfields::refusal(*field, 7.0);
            }
            {
                // The inner block closes the stream, so the text is on disk before the store opens
                // the file. Truncating removes the previous case, which would otherwise leave its
                // tail behind a shorter value.
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                // A braced pair that starts with a string becomes a JSON object, so the file holds
                // this single key and any problem found belongs to it.
                out << json{{std::string(row.key), value}}.dump();
            }
            const JsonFileSettings settings(file);
            // The file as a whole must parse, otherwise the test would be measuring a load failure
            // and not the handling of one value.
            ASSERT_EQ(settings.loadProblem(), std::nullopt);
            const auto problems = UserPreferences::settingProblems(settings);
            if (taken) {
                // The message after << is evaluated only when the expectation fails, so front() is
                // not called on an empty list.
                EXPECT_TRUE(problems.empty()) << problems.front();
                continue;
            }
            ASSERT_EQ(problems.size(), 1u);
            // A find from the end limited to position 0 is a prefix test. The closing quote and
            // the space are part of the prefix, so a longer key that begins with this one does not
            // match.
            EXPECT_EQ(problems[0].rfind("\"" + std::string(row.key) + "\" ", 0), 0u) << problems[0];
            ++reported;
        }
    }
    // Of the eight forms a row takes at most one, so each row adds at least seven reports. Five
    // per row is a loose floor that fails if the rules for taken values begin to excuse too much.
    EXPECT_GE(reported, 5 * UserPreferences::settingRows().size());
}

// The sentences a user reads, one per form.
TEST(UnreadableSettings, ReasonsSayWhatTheValueIsAndWhatBelongs) {
    // The values are set in a different order from the expected sentences, and the whole list is
    // compared, so the order of the report is checked along with its wording.
    InMemorySettings settings;
    settings.setString(UserPreferences::Key::autoStartOnLaunch, "yes");
    settings.setString(UserPreferences::Key::fontScale, "huge");
    // The value has the right kind and lies between the smallest and largest sizes, but it is not
    // one of the five listed, so a plain range test would let it through.
    settings.setInt(UserPreferences::Key::ioBufferFrames, 300);
    settings.setDouble(ProfileManager::kLastUsedKey, 2.5);
    // The value is stored as bytes, which is the right kind, but a lone brace is not complete
    // JSON, so it is the record that is refused and not the form.
    settings.setBytes(ProcessingLifecycle::kKey, SettingBytes{'{'});
    EXPECT_EQ(UserPreferences::settingProblems(settings),
              (std::vector<std::string>{
                  "\"ioBufferFrames\" must be 64, 128, 256, 512, or 1024 frames, not 300; it was not used",
                  "\"processingLifecycle.v1\" cannot be read as the record of whether processing was on; if it was, "
                  "it was not resumed",
                  "\"fontScale\" holds the text \"huge\", not one of \"compact\", \"normal\", \"large\"; it was not used",
                  "\"autoStartOnLaunch\" holds the text \"yes\", not true or false; it was not used",
                  "\"lastUsedProfile\" holds the number 2.5, not a text; it was not used",
              }));

    TemporaryDirectory folder;
    const auto file = folder.path() / "settings.json";
    // The JSON is written by hand because the typed setters used above cannot produce broken
    // base64 or a list.
    std::ofstream(file, std::ios::binary) << R"({"mixerWindowFrame": {"base64": "not base64!"}, "eqShowSpectrum": [true]})";
    const JsonFileSettings stored(file);
    EXPECT_EQ(UserPreferences::settingProblems(stored),
              (std::vector<std::string>{
                  "\"eqShowSpectrum\" holds a list, not true or false; it was not used",
                  "\"mixerWindowFrame\" holds bytes that are not base64, not stored bytes; it was not used",
              }));
}

// A processing record that is not base64 is reported at launch like one holding no record, and
// processing is not resumed from it.
TEST(UnreadableSettings, ARecordThatIsNotBase64IsReportedAtLaunch) {
    testing::ControllerFixture f;
    const auto file = f.folders.path() / "settings.json";
    // The file must exist before the store and the controller are made, because the record is read
    // at launch. The exclamation marks are outside the base64 alphabet, which makes the value
    // undecodable as a whole.
    std::ofstream(file, std::ios::binary) << R"({"processingLifecycle.v1": {"base64": "eyJydW5uaW5nIjp0cnVl!!"}})";
    JsonFileSettings stored(file);
    ControllerEnvironment env = f.environment();
    env.settings = &stored;
    env.profileSettings = &stored;
    DspAppState& s = f.makeController(std::move(env));
    // Comparing the full text also shows that no other key is reported.
    EXPECT_EQ(s.status().unreadableSettings.get(),
              std::string(LaunchSequence::kUnreadableSettingsPrefix) +
                  "\"processingLifecycle.v1\" cannot be read as the record of whether processing was on; if it was, it "
                  "was not resumed.");
}

// Each part's own key names have rows, and every key a launch, a start and a stop write has one.
TEST(UnreadableSettings, EveryKeyThePartsNameOrWriteHasARow) {
    for (const std::string_view key :
         {std::string_view(ProfileManager::kLastUsedKey), std::string_view(ProfileManager::kNeverAskImportKey),
          std::string_view(UpdateChecker::kLastCheckKey), std::string_view(UpdateChecker::kSkipVersionKey),
          std::string_view(UpdateChecker::kAutoCheckKey), MeasurementExporter::bookmarkKey, MeasurementExporter::pathKey,
          std::string_view(ProcessingLifecycle::kKey)})
        EXPECT_NE(UserPreferences::findSettingRow(key), nullptr) << key;

    testing::ControllerFixture f;
    f.addDevice("sim:a");
    std::set<std::string> written;
    // Connected before the controller is made, so keys written during the launch are caught too.
    // The set keeps each key once, however often it is written.
    auto connection = f.settings.changed.connect([&](const std::string& key) { written.insert(key); });
    DspAppState& s = f.makeController(f.environment());
    s.buses().addBusByDeviceUID("sim:a");
    s.processing().startProcessing();
    // Time moves on after the start, and again after the stop, so that writes put off until later
    // are also collected before the check.
    f.run(1.0);
    s.master().setMasterVolume(-3.0f);
    s.processing().stopProcessing(true);
    f.run(1.0);
    // With no keys collected the loop below would pass without testing anything.
    EXPECT_FALSE(written.empty());
    for (const std::string& key : written) EXPECT_NE(UserPreferences::findSettingRow(key), nullptr) << key;
}

}  // namespace
}  // namespace veltro
