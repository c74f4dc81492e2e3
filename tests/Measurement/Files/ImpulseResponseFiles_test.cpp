// Impulse-response files: names, the document and its strict reading, and a
// session's save and load of a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "support/RouterTestRig.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Names in these tests end in this id's first eight characters, 3F2504E0, so the expected strings
// below depend on this value.
const Uuid kID = *Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

// A file name is the mended label, an underscore, the first eight characters of the id and
// ".json". "Seat A" and "Seat_A" mend to the same text, so only the id part can keep two such
// files apart.
TEST(ImpulseResponseFiles, FileNamesKeepOrdinaryLabelsAndMendDangerousOnes) {
    const std::string e200(200, 'e');
    std::string accents;
    // Makes 300 bytes of two-byte characters, well over the 200 bytes of label that a name keeps.
    for (int i = 0; i < 150; ++i) accents += "\u00e9";  // two bytes each
    struct Case {
        std::string label;
        std::string name;
    };
    // Only a leading dot is replaced, so ".." gives "_.". The control-character case passes its
    // length of 6, because a plain C string would end at the zero byte after "a"; its zero, tab
    // and 0x7f bytes each become an underscore. The last case is 301 bytes long: a cut at 200
    // would split the character in bytes 199 and 200, counting from 0, so the name keeps 1 + 198 =
    // 199 bytes.
    const std::vector<Case> cases = {
        {"Position 1", "Position_1_3F2504E0.json"},
        {"Seat A", "Seat_A_3F2504E0.json"},
        {"Seat_A", "Seat_A_3F2504E0.json"},
        {"L/R", "L-R_3F2504E0.json"},
        {".hidden seat", "_hidden_seat_3F2504E0.json"},
        {"..", "_._3F2504E0.json"},
        {std::string("a\0b\tc\x7f", 6), "a_b_c__3F2504E0.json"},
        {e200 + "tail", e200 + "_3F2504E0.json"},
        {accents, accents.substr(0, 200) + "_3F2504E0.json"},
        {"x" + accents, "x" + accents.substr(0, 198) + "_3F2504E0.json"},  // not inside a character
    };
    for (const Case& c : cases) EXPECT_EQ(ImpulseResponseFiles::fileName(c.label, kID), c.name) << c.label;
}

// The label carries quotes so that encoding has something to escape, and the default samples cover
// an exact fraction, a rounded one, an exponent and a zero. Each call returns the same id, label
// and time, so only the samples tell two results apart.
ImpulseResponse sample(std::vector<float> samples = {0.5f, -0.1f, 1e-7f, 0.0f}) {
    return ImpulseResponse(kID, "Seat \"1\"", 48000.0, std::move(samples),
                           ImpulseResponse::TimePoint(seconds(1772389325)));  // 2026-03-01T18:22:05Z
}

TEST(ImpulseResponseFiles, TheDocumentIsPrettyPrintedWithSortedKeysAndReadsBackExactly) {
    const std::string text = ImpulseResponseFiles::encode(sample());
    // Samples are written with the shortest digits that give back the same 32-bit float. Widened
    // to a double, -0.1f would print as -0.10000000149011612; here it is -0.1, and the equality
    // check after decoding shows that nothing is lost.
    EXPECT_EQ(text,
              "{\n"
              "  \"id\": \"3F2504E0-4F89-11D3-9A0C-0305E82C3301\",\n"
              "  \"label\": \"Seat \\\"1\\\"\",\n"
              "  \"measuredAt\": \"2026-03-01T18:22:05Z\",\n"
              "  \"sampleRate\": 48000.0,\n"
              "  \"samples\": [\n"
              "    0.5,\n"
              "    -0.1,\n"
              "    1e-07,\n"
              "    0.0\n"
              "  ]\n"
              "}");
    const auto decoded = ImpulseResponseFiles::decode(text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, sample());
    // The same text a JSON library writes for that document.
    EXPECT_EQ(jsoncoding::dump(nlohmann::json::parse(text), 2), text);

    // JSON has no way to write NaN or infinity, so encoding throws instead of producing a document
    // that the strict reader would then refuse.
    EXPECT_THROW(ImpulseResponseFiles::encode(sample({0.1f, NAN})), PlatformFailure);
    EXPECT_THROW(ImpulseResponseFiles::encode(sample({INFINITY})), PlatformFailure);
    // Fractions of a second are dropped when written.
    const ImpulseResponse late(kID, "x", 48000.0, {1.0f},
                               ImpulseResponse::TimePoint(seconds(1772389325)) + std::chrono::milliseconds(999));
    // With 999 ms past second 05, rounding to the nearest second would give 06; the expected text
    // still says 05.
    EXPECT_NE(ImpulseResponseFiles::encode(late).find("\"2026-03-01T18:22:05Z\""), std::string::npos);

    // Where the sweep stopped covering is kept when known, and a loaded position's response is marked there.
    const ImpulseResponse marked(kID, "x", 44100.0, {1.0f, 0.5f}, ImpulseResponse::TimePoint(seconds(1772389325)), 20412.5f);
    const std::string markedText = ImpulseResponseFiles::encode(marked);
    // The key takes its sorted place between measuredAt and sampleRate. When the value is not
    // known the key is left out altogether, as the full text expected earlier in this test shows.
    EXPECT_NE(markedText.find("\"measuredAt\": \"2026-03-01T18:22:05Z\",\n  \"measuredUpToHz\": 20412.5,\n  \"sampleRate\""),
              std::string::npos);
    EXPECT_EQ(jsoncoding::dump(nlohmann::json::parse(markedText), 2), markedText);
    const auto markedBack = ImpulseResponseFiles::decode(markedText);
    ASSERT_TRUE(markedBack) << markedBack.error();
    EXPECT_EQ(*markedBack, marked);
    // Everything but the negative frequency is acceptable here, so the refusal comes from that
    // value alone.
    EXPECT_FALSE(ImpulseResponseFiles::decode(
        "{\"id\": \"3F2504E0-4F89-11D3-9A0C-0305E82C3301\", \"label\": \"x\", \"measuredAt\": \"2026-03-01T18:22:05Z\", "
        "\"measuredUpToHz\": -1, \"sampleRate\": 48000, \"samples\": [1.0]}"));
}

// Each refused document differs from an accepted one in a single respect where it can, so a
// failure points at the rule that was lost.
TEST(ImpulseResponseFiles, DocumentsThatWouldMisleadTheAnalysisAreRefused) {
    // The arguments are pasted in as raw JSON, so a string must bring its own quotes. That is what
    // lets a case put a value of the wrong type in any of these places.
    const auto doc = [](const std::string& id, const std::string& at, const std::string& rate,
                        const std::string& samples) {
        return "{\"id\":" + id + ",\"label\":\"L\",\"measuredAt\":" + at + ",\"sampleRate\":" + rate +
               ",\"samples\":" + samples + "}";
    };
    const std::string id = "\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"";
    const std::string at = "\"2026-03-01T18:22:05Z\"";
    // These must pass first, or the refusals below would prove nothing about the part they change.
    // They also fix the sample-rate limits as inclusive: 8000 and 192000 are read, while 7999 and
    // 192001 are refused further down.
    ASSERT_TRUE(ImpulseResponseFiles::decode(doc(id, at, "44100", "[1,0.5]")));
    ASSERT_TRUE(ImpulseResponseFiles::decode(doc(id, at, "8000", "[1]")));
    ASSERT_TRUE(ImpulseResponseFiles::decode(doc(id, at, "192000", "[1]")));
    // Unknown keys are skipped whatever they hold, even when nested keys repeat the names
    // "samples" and "id". The substr(1) drops the second document's opening brace so that the two
    // halves form one object.
    ASSERT_TRUE(ImpulseResponseFiles::decode(R"({"extra":{"samples":"x","id":[]},"more":[[1],null],)" +
                                             doc(id, at, "48000", "[1]").substr(1)));
    // Times must be whole seconds ending in Z: a fraction, a "+00:00" offset and the impossible 30
    // February are all refused. 1e39 is a valid JSON number but exceeds the largest 32-bit float,
    // about 3.4e38, so it would turn into infinity.
    const std::vector<std::string> refused = {
        "{\"id\":" + id + ",\"label\":\"L\",\"measuredAt\":" + at + ",\"sampleRate\":48000}",  // no samples
        doc(id, at, "48000", "[]"),
        doc(id, at, "48000", "[1,\"x\"]"),
        doc(id, at, "48000", "[1,null]"),
        doc(id, at, "48000", "[1e39]"),  // beyond a 32-bit float
        doc(id, at, "48000", "null"),
        doc(id, at, "48000", "[[1]]"),
        doc(id, at, "48000", "{\"a\":1}"),
        doc(id, "[\"2026-03-01T18:22:05Z\"]", "48000", "[1]"),
        doc(id, at, "7999", "[1]"),
        doc(id, at, "192001", "[1]"),
        doc(id, at, "\"48000\"", "[1]"),
        doc(id, "\"2026-03-01T18:22:05.250Z\"", "48000", "[1]"),
        doc(id, "\"2026-03-01T18:22:05+00:00\"", "48000", "[1]"),
        doc(id, "\"2026-02-30T18:22:05Z\"", "48000", "[1]"),
        doc("\"not-a-uuid\"", at, "48000", "[1]"),
        "[1,2]",
        "{",
    };
    for (const std::string& text : refused) EXPECT_FALSE(ImpulseResponseFiles::decode(text)) << text;
}

// A session of its own: files need no router.
struct FilesRig {
    // The order of these members matters: the input is built on the machine's hardware and the
    // session on the input. Members are built from top to bottom and destroyed in reverse, so each
    // outlives what uses it.
    testing::RouterRig machine;
    SimulatedAudioInput input{machine.hardware};
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    std::shared_ptr<MemoryLogSink> log = std::make_shared<MemoryLogSink>();
    TemporaryDirectory temp;

    // The sink is set on Logger itself, not on this rig's session, so check one rig's log before
    // building a second rig.
    FilesRig() { Logger::setSink(log); }
    // Runs before the members are destroyed, and takes this rig's log out of the logger so that
    // later tests do not write to it.
    ~FilesRig() { Logger::setSink(nullptr); }

    // Puts a position straight into the session's list, with no sweep played. The position and its
    // impulse response get different random ids: the file name carries the position's, the
    // document the response's.
    void addPosition(const std::string& label, std::vector<float> samples, std::int64_t at) {
        const MeasurementEngine& e = session->engine();
        ImpulseResponse ir(Uuid::random(), label, 48000.0, samples, ImpulseResponse::TimePoint(seconds(at)));
        const auto raw = e.computeFrequencyResponse(samples, 48000.0);
        MeasurementSessionTestAccess::mutate(session->positions(), [&](std::vector<MeasurementPosition>& list) {
            // The correction range and the last id are filled in so that the load test can see
            // them come back absent. Smoothing uses 3 here, and that test loads with 6 to tell the
            // two apart.
            list.emplace_back(Uuid::random(), label, ir, raw, e.smoothOctave(raw, 3.0f), ir.measuredAt(),
                              FrequencyRange{20, 20000}, Uuid::random());
        });
    }
};

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns. Failure to open or write is not reported.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(ImpulseResponseFiles, SavedPositionsLoadBackInNameOrderAsFilePositions) {
    FilesRig rig;
    rig.addPosition("Seat A", {1.0f, 0.25f, -0.125f}, 1772389325);
    rig.addPosition("L/R", {0.5f, 0.1f}, 1772389400);
    rig.addPosition(".front", {0.75f}, 1772389500);
    // Neither "deep" nor "er" exists yet, so saving has to create both levels.
    const fs::path folder = rig.temp.path() / "deep" / "er";
    rig.session->saveImpulseResponses(folder);
    EXPECT_TRUE(rig.log->contains("MeasurementSession", "Saved 3 IR(s) to " + folder.string()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives no promised order. In byte order "L" comes before "S" and "S"
    // before "_", which fixes the three names checked below.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    // Recordings of the user's room are theirs alone, as exported profiles are.
    for (const std::string& name : names)
        EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << name;
    // A reference into the first session's list, used until the end of the test; it stays good
    // because nothing adds to or removes from that list after this point.
    const auto& saved = rig.session->positions().get();
    EXPECT_EQ(names[0], "L-R_" + saved[1].id().text().substr(0, 8) + ".json");
    EXPECT_EQ(names[1], "Seat_A_" + saved[0].id().text().substr(0, 8) + ".json");
    EXPECT_EQ(names[2], "_front_" + saved[2].id().text().substr(0, 8) + ".json");

    FilesRig other;
    // The loading session smooths with 6 where the saved positions used 3, so a smoothed curve
    // carried over instead of computed anew would show.
    MeasurementSessionTestAccess::mutate(other.session->correctionConfig(), [](CorrectionConfig& c) { c.smoothingFraction = 6.0f; });
    other.session->loadImpulseResponses(folder);
    const auto& loaded = other.session->positions().get();
    ASSERT_EQ(loaded.size(), 3u);
    // Loaded entry 0 is "L/R", which was added second, entry 1 is "Seat A", added first, and entry
    // 2 is ".front".
    const std::vector<std::size_t> order = {1, 0, 2};  // by file name
    for (std::size_t i = 0; i < 3; ++i) {
        const MeasurementPosition& from = saved[order[i]];
        const MeasurementPosition& p = loaded[i];
        EXPECT_EQ(p.impulseResponse(), from.impulseResponse());
        EXPECT_EQ(p.label(), from.label());
        // A loaded position gets a new id of its own. Its raw curve is worked out again from the
        // samples and must equal the old one exactly, while the range and the source bus are not
        // in the file and stay empty.
        EXPECT_NE(p.id(), from.id());
        EXPECT_EQ(p.recordedAt(), from.impulseResponse().measuredAt());
        EXPECT_FALSE(p.correctionRange());
        EXPECT_FALSE(p.sourceBusID());
        EXPECT_EQ(p.rawFrequencyResponse(), from.rawFrequencyResponse());
        EXPECT_EQ(p.smoothedFrequencyResponse(), other.session->engine().smoothOctave(p.rawFrequencyResponse(), 6.0f));
    }
    EXPECT_EQ(other.session->phase().get(), MeasurementPhase::analysisReady());
    EXPECT_TRUE(other.session->averagedSmoothedResponse().get());
    EXPECT_TRUE(other.log->contains("MeasurementSession", "Loaded 3 impulse response(s)"));

    // Saving again overwrites the same names and leaves other files alone.
    writeText(folder / "notes.txt", "keep");
    rig.session->saveImpulseResponses(folder);
    // Label and id have not changed, so the three names are the same again: 3 files rewritten plus
    // notes.txt make 4.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST(ImpulseResponseFiles, SaveCreatesTheFolderAndStopsAtTheFirstFailureKeepingWhatItWrote) {
    FilesRig rig;
    const fs::path empty = rig.temp.path() / "a" / "b";
    // Saving no positions is not an error: the folder is still made and the count of 0 is logged.
    rig.session->saveImpulseResponses(empty);
    EXPECT_TRUE(fs::is_directory(empty));
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_TRUE(rig.log->contains("MeasurementSession", "Saved 0 IR(s) to " + empty.string()));

    rig.addPosition("one", {1.0f}, 0);
    // The NaN makes encoding throw on the second position. By then "one" is on disk and stays
    // there, nothing is left behind for "two", and "three" is not reached.
    rig.addPosition("two", {1.0f, NAN}, 0);
    rig.addPosition("three", {1.0f}, 0);
    const fs::path folder = rig.temp.path() / "f";
    EXPECT_THROW(rig.session->saveImpulseResponses(folder), PlatformFailure);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // Asking rfind to search at position 0 only is a test that the name starts with "one_".
    EXPECT_EQ(names[0].rfind("one_", 0), 0u);

    // A path that is a file cannot be a folder.
    writeText(rig.temp.path() / "file", "x");
    EXPECT_THROW(rig.session->saveImpulseResponses(rig.temp.path() / "file" / "sub"), PlatformFailure);
}

TEST(ImpulseResponseFiles, LoadTakesOnlyVisibleJsonFilesAndAppendsNothingWhenOneIsBad) {
    FilesRig rig;
    const fs::path folder = rig.temp.path();
    const std::string good = ImpulseResponseFiles::encode(sample());
    writeText(folder / ".hidden.json", good);
    writeText(folder / "notes.txt", good);
    writeText(folder / "UPPER.JSON", good);
    // All three files hold a good document, so only their names keep them out: a leading dot,
    // another extension, and an extension in capitals, since the match is case-sensitive. A folder
    // with nothing to load is no error and leaves the phase idle.
    rig.session->loadImpulseResponses(folder);
    EXPECT_TRUE(rig.session->positions().get().empty());
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
    EXPECT_TRUE(rig.log->contains("MeasurementSession", "Loaded 0 impulse response(s)"));

    writeText(folder / "a.json", good);
    // Lacks its samples. It sits between two good files, so the load has a reason to stop after
    // a.json was already read.
    writeText(folder / "b.json", R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","label":"L",)"
                                 R"("measuredAt":"2026-03-01T18:22:05Z","sampleRate":48000})");
    writeText(folder / "c.json", good);
    EXPECT_THROW(rig.session->loadImpulseResponses(folder), PlatformFailure);
    EXPECT_TRUE(rig.session->positions().get().empty()) << "a.json read well but is not kept";
    EXPECT_FALSE(rig.session->averagedSmoothedResponse().get());
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());

    // A folder named like a file fails to read; a missing folder fails to list.
    fs::remove(folder / "b.json");
    // The name alone selects an entry, so a directory called b.json is tried and fails the whole
    // load; it is not passed over.
    fs::create_directory(folder / "b.json");
    EXPECT_THROW(rig.session->loadImpulseResponses(folder), PlatformFailure);
    EXPECT_TRUE(rig.session->positions().get().empty());
    EXPECT_THROW(rig.session->loadImpulseResponses(folder / "missing"), PlatformFailure);
    // A pipe does not make the load wait.
    fs::remove(folder / "b.json");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. A load that opened it that way would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "b.json").c_str(), 0600), 0);
    EXPECT_THROW(rig.session->loadImpulseResponses(folder), PlatformFailure);
}

TEST(ImpulseResponseFiles, FoldersOfTooManyOrTooLargeFilesAreRefusedBeforeAnyIsRead) {
    FilesRig rig;
    const std::string good = ImpulseResponseFiles::encode(sample());
    const fs::path many = rig.temp.path() / "many";
    fs::create_directory(many);
    // The <= makes one file more than the limit: 101 files, p1000.json to p1100.json, against a
    // limit of 100.
    for (std::size_t i = 0; i <= PositionMeasurement::kMaxLoadedFiles; ++i)
        writeText(many / ("p" + std::to_string(1000 + i) + ".json"), good);
    const fs::path large = rig.temp.path() / "large";
    fs::create_directory(large);
    writeText(large / "a.json", good);
    // Sparse: the size is there without the bytes.
    std::ofstream(large / "b.json").close();
    // One byte over the limit, the smallest size that must be refused.
    fs::resize_file(large / "b.json", PositionMeasurement::kMaxLoadedFileBytes + 1);
    const struct {
        fs::path folder;
        std::string text;
    } cases[] = {
        {many, many.string() + " holds more than 100 impulse-response files; choose a folder of one measurement"},
        {large, "Cannot read b.json: it is larger than 64 MiB, more than any saved impulse response"},
    };
    for (const auto& c : cases) {
        // Written out by hand because EXPECT_THROW cannot look at the message, and the exact text
        // is what is checked here. The count message gives the whole folder path, the size message
        // only the file's name.
        try {
            rig.session->loadImpulseResponses(c.folder);
            ADD_FAILURE() << c.folder << " loaded";
        } catch (const PlatformFailure& e) {
            EXPECT_EQ(e.error().description, c.text);
        }
        EXPECT_TRUE(rig.session->positions().get().empty());
    }
}

// A background load reads one file at a time on the worker pool, says how far it got, and adds
// the positions only once every file is read; a bad file adds none and leaves no progress behind.
TEST(ImpulseResponseFiles, ABackgroundLoadReportsEachFileAndAddsThePositionsTogether) {
    FilesRig rig;
    // Pool work runs on the simulated executor, so nothing moves until the test advances the
    // clock, and each step comes in a fixed order.
    ExecutorWorkerPool pool(rig.machine.executor);
    const std::string good = ImpulseResponseFiles::encode(sample());
    const fs::path folder = rig.temp.path() / "three";
    fs::create_directory(folder);
    // All three files carry the same response id, and all three load: repeated ids are not
    // refused.
    for (const char* name : {"a.json", "b.json", "c.json"}) writeText(folder / name, good);
    using Progress = std::optional<PositionMeasurement::LoadProgress>;
    // Each progress change is stored with the number of positions held at that moment, which shows
    // when the positions arrive relative to the progress.
    std::vector<std::pair<Progress, std::size_t>> seen;
    auto connection = rig.session->impulseResponseLoadProgress().changed.connect(
        [&](const Progress& p) { seen.emplace_back(p, rig.session->positions().get().size()); });

    bool done = false;
    // The captures live in the lambda object, not in the coroutine's frame, so this lambda must
    // outlive each task it starts. The path is taken by reference and has to last as long.
    const auto run = [&](const fs::path& from) -> Task<void> {
        done = false;
        std::exception_ptr failure;
        try {
            co_await rig.session->loadImpulseResponsesInBackground(from);
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached on success and on failure alike, before the error is thrown on, so the waiting
        // loops below always see the load end.
        done = true;
        if (failure) std::rethrow_exception(failure);
    };
    startTask(run(folder), TaskContext::make(rig.machine.executor, pool));
    EXPECT_EQ(rig.session->positions().get().size(), 0u) << "nothing is read before the pool runs";
    // The limit of 100 steps turns a load that never finishes into a failed assertion instead of
    // an endless loop.
    for (int i = 0; i < 100 && !done; ++i) rig.machine.executor.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(done);
    using P = PositionMeasurement::LoadProgress;
    // The count runs over files already read, 0 to 2 of 3; there is no 3 of 3. Progress is cleared
    // instead, and by then all 3 positions are in the list, so a listener that sees it empty can
    // already use them.
    const std::vector<std::pair<Progress, std::size_t>> expected = {
        {P{0, 3}, 0}, {P{1, 3}, 0}, {P{2, 3}, 0}, {std::nullopt, 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::analysisReady());

    // Valid JSON but not a valid document: the id is a number and the other keys are missing. The
    // three good files beside it must not be added either.
    writeText(folder / "d.json", "{\"id\": 1}");
    seen.clear();
    bool threw = false;
    // Catches the error that run throws on, so it ends inside the task and is noted for the check
    // below.
    const auto failing = [&]() -> Task<void> {
        try {
            co_await run(folder);
        } catch (const PlatformFailure&) {
            threw = true;
        }
    };
    startTask(failing(), TaskContext::make(rig.machine.executor, pool));
    // done is still true from the first load. The loop runs only because startTask has already
    // entered run, which sets done to false before its first wait.
    for (int i = 0; i < 100 && !done; ++i) rig.machine.executor.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(threw);
    EXPECT_EQ(rig.session->positions().get().size(), 3u) << "the bad folder added none";
    // Asserted because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, std::nullopt);
}

TEST(ImpulseResponseFiles, AFailedLoadLeavesTheMeasuredPositionsTheirAverageAndPhase) {
    FilesRig rig;
    rig.addPosition("Sofa", {1.0f, 0.5f, 0.25f}, 1772389325);
    rig.session->updateAveragedResponses();
    // Set by hand to a phase other than the analysisReady that a load leaves, so a failed load
    // that touched the phase would be noticed.
    MeasurementSessionTestAccess::set(rig.session->phase(), MeasurementPhase::correctionReady());
    // A copy, not a reference, so it still holds the old average after the later load replaces it.
    const std::optional<FrequencyResponse> average = rig.session->averagedSmoothedResponse().get();
    ASSERT_TRUE(average);
    // One counter serves both signals. The connections are made after the setup, so only changes
    // caused by loading are counted.
    int notified = 0;
    auto connection2 = rig.session->positions().changed.connect([&](const auto&) { ++notified; });
    auto connection3 = rig.session->averagedSmoothedResponse().changed.connect([&](const auto&) { ++notified; });

    const fs::path folder = rig.temp.path() / "in";
    fs::create_directory(folder);
    writeText(folder / "a.json", ImpulseResponseFiles::encode(sample()));
    writeText(folder / "b.json", "{\"id\":");
    EXPECT_THROW(rig.session->loadImpulseResponses(folder), PlatformFailure);
    ASSERT_EQ(rig.session->positions().get().size(), 1u);
    EXPECT_EQ(rig.session->positions().get()[0].label(), "Sofa");
    EXPECT_EQ(rig.session->averagedSmoothedResponse().get(), average);
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::correctionReady());
    // Zero also rules out a load that adds positions and then takes them back, since listeners
    // would have seen both changes.
    EXPECT_EQ(notified, 0);

    // Once the bad file is mended the whole folder comes in after the measured position, in one change.
    writeText(folder / "b.json", ImpulseResponseFiles::encode(sample({0.25f, 0.5f})));
    rig.session->loadImpulseResponses(folder);
    ASSERT_EQ(rig.session->positions().get().size(), 3u);
    EXPECT_EQ(rig.session->positions().get()[0].label(), "Sofa");
    EXPECT_NE(rig.session->averagedSmoothedResponse().get(), average);
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::analysisReady());
    // Two files were added, yet the positions changed once and not once per file, and the average
    // was worked out once afterwards: 1 + 1 = 2.
    EXPECT_EQ(notified, 2) << "positions once, the average once";
}

}  // namespace
}  // namespace veltro
