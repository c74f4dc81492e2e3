/*
 * Checks how controller state becomes the status and measurement documents. The rounding, PEQ and
 * event helpers are tested alone first, with worked numbers; a fixture then fills a fake
 * controller, router view and diagnostics session and compares the built trees with expected JSON.
 * Data runs from the fakes through gather into Inputs, and from there through build into JSON
 * trees or through write into finished texts, with a cache that may be kept between writes.
 * Expected trees reuse the rounding helpers for events, so those numbers rest on the tests of the
 * helpers.
 */
#include "Network/Documents/ReadDocuments.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "Network/FakeControllerAccess.hpp"

namespace veltro {
namespace {

using json = nlohmann::json;
using testing::FakeController;
using testing::FakeDiagnosticsSession;
using testing::FakeRouterView;
using testing::FakeControllerRecord;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A single-precision value widened exactly.
double f(float v) { return static_cast<double>(v); }

// JSON equality takes 12 and 12.0 as equal; the documents promise integers
// where the expectation has them and numbers with a fraction part elsewhere.
::testing::AssertionResult sameKinds(const json& actual, const json& expected, const std::string& path = "") {
    // Folds unsigned into signed integers, because the library stores a parsed 4 as unsigned and a
    // C++ int as signed. What remains distinct is integer against floating point, which is the
    // difference this check is after.
    const auto kind = [](const json& v) {
        return v.is_number_unsigned() ? json::value_t::number_integer : v.type();
    };
    if (kind(actual) != kind(expected)) return ::testing::AssertionFailure() << "kind differs at " << path;
    if (expected.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            // The key must be known to exist before the lookup below, since indexing a const
            // object with a missing key is undefined. Members that only the actual object has are
            // not reported here; the equality checks beside each call catch those.
            if (!actual.contains(key)) return ::testing::AssertionFailure() << "missing " << path << "/" << key;
            auto r = sameKinds(actual[key], value, path + "/" + key);
            if (!r) return r;
        }
    } else if (expected.is_array()) {
        // Equal sizes are settled first so that the loop cannot index past the end of the actual
        // array. A path grows by one step per level, for example "/buses/0/id".
        if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "size differs at " << path;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            auto r = sameKinds(actual[i], expected[i], path + "/" + std::to_string(i));
            if (!r) return r;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ReadDocuments, NumberRules) {
    struct Case {
        const char* rule;
        double input;
        double expected;
    };
    // Values are in the unit the helper takes: 0.0123456 s is 12.3456 ms and rounds to 12.35. A
    // peak of 0.5 is about -6.02 dB yet reads -6.0, so peaks are rounded more coarsely than two
    // decimals, and 1e-9 would be -180 dB but stops at the floor of -160. In microseconds, halves
    // go away from zero: -0.0000005 becomes -0.000001.
    const Case cases[] = {
        {"twoDecimals", 0.1, 0.10000000149011612},
        {"twoDecimals", -12.345, -12.350000381469727},
        {"twoDecimals", -3.14159, -3.140000104904175},
        {"twoDecimals", -6.5, -6.5},
        {"twoDecimals", 1.005, f(1.01f)},  // rounds in single precision: 100.5, not 100.4999...
        {"twoDecimals", kNaN, -80.0},
        {"twoDecimals", -kInf, -80.0},
        {"peakDb", 1.0, 0.0},
        {"peakDb", 0.5, -6.0},
        {"peakDb", 0.1, -20.0},
        {"peakDb", 1e-9, -160.0},
        {"peakDb", 0.0, -160.0},
        {"peakDb", -0.5, -160.0},
        {"peakDb", kNaN, -160.0},
        {"peakDb", kInf, -160.0},
        {"milliseconds", 0.0123456, f(12.35f)},
        {"milliseconds", -0.0000049, f(-0.0f)},
        {"milliseconds", kNaN, -80.0},
        {"milliseconds", kInf, -80.0},
        {"milliseconds", 1e300, -80.0},  // beyond single precision
        {"microseconds", 1.23456749, 1.234567},
        {"microseconds", 1.2345675000001, 1.234568},
        {"microseconds", -0.0000005, -0.000001},
        {"microseconds", kNaN, -80.0},
        {"microseconds", -kInf, -80.0},
    };
    for (const auto& c : cases) {
        const std::string rule = c.rule;
        double actual = 0.0;
        // The first two helpers take single precision, so the table's doubles are narrowed here
        // and not inside the helper. A rule name that matches none of the four lines leaves the
        // result at 0.0.
        if (rule == "twoDecimals") actual = ReadDocuments::twoDecimals(static_cast<float>(c.input));
        if (rule == "peakDb") actual = ReadDocuments::peakDb(static_cast<float>(c.input));
        if (rule == "milliseconds") actual = ReadDocuments::milliseconds(c.input);
        if (rule == "microseconds") actual = ReadDocuments::microseconds(c.input);
        EXPECT_EQ(actual, c.expected) << rule << "(" << c.input << ")";
    }
}

TEST(ReadDocuments, LivePEQKeepsOnlyBandsThatReadCleanly) {
    struct Case {
        std::optional<std::string> text;
        json expected;
    };
    // Faults work at two levels. Text that is absent, unparsable, not an array, or an array with
    // one element that is not an object gives no bands at all. Within a proper array a band is
    // dropped alone: a missing q or gain takes 1.0 or 0.0, but one that is present with null, text
    // or a boolean costs the band. Of the ten bands three survive, without the "extra" member.
    const Case cases[] = {
        {std::nullopt, json::array()},
        {"[]", json::array()},
        {"not json", json::array()},
        {R"({"type":"peaking","freq":100})", json::array()},
        {R"([{"type":"peaking","freq":100}, 5])", json::array()},  // not an array of objects
        {R"([{"type":"peaking","freq":1000,"q":1.414,"gain":-3.333,"extra":1},
             {"type":"low_shelf","freq":120},
             {"type":"notch","freq":true},
             {"type":"peaking","freq":"100"},
             {"type":"peaking","freq":500,"q":null},
             {"type":"peaking","freq":500,"gain":"1"},
             {"freq":500},
             {"type":7,"freq":500},
             {"type":"high_shelf","freq":8000.5,"gain":false},
             {"type":"band_pass","freq":2000.004,"q":0,"gain":1}])",
         json::array({{{"type", "peaking"}, {"freq", 1000.0}, {"q", f(1.41f)}, {"gain", f(-3.33f)}},
                      {{"type", "low_shelf"}, {"freq", 120.0}, {"q", 1.0}, {"gain", 0.0}},
                      {{"type", "band_pass"}, {"freq", 2000.0}, {"q", 0.0}, {"gain", 1.0}}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDocuments::livePEQ(c.text), c.expected) << c.text.value_or("(absent)");
    }
    // Booleans are numbers to some readers: never here.
    const json values = json::array({true, false, nullptr, "1", 2.5, -3, kNaN});
    // Matched to the values by index, so both lists must change together. NaN is stored as a
    // floating-point number and has to be refused by its value, not its type; dump writes it as
    // null, which is how a failure message would show it.
    const std::optional<double> expected[] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              2.5,          -3.0,         std::nullopt};
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(ReadDocuments::finiteNumber(&values[i]), expected[i]) << values[i].dump();
    }
    // A null pointer stands for a member that is not there, and gives no number just as a wrong
    // type does.
    EXPECT_EQ(ReadDocuments::finiteNumber(nullptr), std::nullopt);
}

// Builds a varied event from its index, with codes that run past both ends of the named ranges.
// For i = 32 the kind is 32 % 9 - 1 = 4 and the reason 32 % 13 - 1 = 5, both named; i = 13 gives
// reason -1 and i = 12 gives 11, both unknown. Callers pass i of 1 or more.
RTEventLog::Event event(int i) {
    RTEventLog::Event e;
    e.time = 1000.0 + i * 0.0123456789;
    e.kind = i % 9 - 1;  // -1 … 7
    e.shortfallUs = i * 1.005;
    e.captureDuration = 0.0021 + i * 1e-5;
    e.writeLag = 0.0005 * i;
    e.outputTimestampDelta = -0.00001 * i;
    e.reasonCode = i % 13 - 1;  // -1 … 11
    e.reasonValue = 0.5 * i + 0.001;
    return e;
}

// Restates the name tables separately, so a reordered table in the code under test shows up as a
// difference. The numbers go through the helpers under test, and are therefore checked against
// literals only elsewhere.
json expectedEvent(const RTEventLog::Event& e) {
    static const char* const kinds[] = {"acquisition", "starvation", "position-discontinuity", "target-change",
                                        "soft-relock"};
    static const char* const reasons[] = {"none",         "no-data",       "padding",
                                          "boundary-step", "fraction-out-of-range", "window-span",
                                          "overflow-gap", "acquisition",   "position-discontinuity",
                                          "late-write",   "target-change"};
    // Shorter than the reason list on purpose of the data: codes 6 to 10 have a name but the unit
    // "none". That is why the unit has its own bound of 5 below.
    static const char* const units[] = {"none", "us", "us", "samples", "fraction", "samples"};
    const auto kind = e.kind >= 0 && e.kind <= 4 ? kinds[e.kind] : "unknown";
    const auto reason = e.reasonCode >= 0 && e.reasonCode <= 10 ? reasons[e.reasonCode] : "unknown";
    const auto unit = e.reasonCode >= 0 && e.reasonCode <= 5 ? units[e.reasonCode] : "none";
    return {{"captureCallbackDurationMs", ReadDocuments::milliseconds(e.captureDuration)},
            {"kind", kind},
            {"outputTimestampDeltaMs", ReadDocuments::milliseconds(e.outputTimestampDelta)},
            {"reason", reason},
            {"reasonValue", ReadDocuments::twoDecimals(static_cast<float>(e.reasonValue))},
            {"reasonValueUnit", unit},
            {"shortfallUs", ReadDocuments::twoDecimals(static_cast<float>(e.shortfallUs))},
            {"time", ReadDocuments::microseconds(e.time)},
            {"writeLagMs", ReadDocuments::milliseconds(e.writeLag)}};
}

TEST(ReadDocuments, EventAndMetricObjects) {
    RTEventLog::Event e;
    e.time = 12.3456785;
    e.kind = 7;
    e.shortfallUs = 250.125;
    e.captureDuration = 0.00212345;
    e.writeLag = kNaN;
    e.outputTimestampDelta = -0.0001;
    e.reasonCode = -1;
    e.reasonValue = 0.333;
    // Literal results for one event: 12.3456785 s rounds up to 12.345679, 0.00212345 s becomes
    // 2.12 ms, and 250.125 becomes 250.13. The NaN write lag turns into -80.0, and both codes
    // outside their range read "unknown".
    EXPECT_EQ(ReadDocuments::eventJSON(e), (json{{"captureCallbackDurationMs", f(2.12f)},
                                                {"kind", "unknown"},
                                                {"outputTimestampDeltaMs", f(-0.1f)},
                                                {"reason", "unknown"},
                                                {"reasonValue", f(0.33f)},
                                                {"reasonValueUnit", "none"},
                                                {"shortfallUs", f(250.13f)},
                                                {"time", 12.345679},
                                                {"writeLagMs", -80.0}}));
    // Crosses all kinds with all reasons, two steps beyond each end, to show that kind and reason
    // are named independently. Only the three text members are compared, as the numbers do not
    // change in the loop.
    for (int kind = -2; kind <= 6; ++kind) {
        for (int reason = -2; reason <= 12; ++reason) {
            e.kind = kind;
            e.reasonCode = reason;
            const auto actual = ReadDocuments::eventJSON(e);
            const auto expected = expectedEvent(e);
            EXPECT_EQ(actual["kind"], expected["kind"]) << kind;
            EXPECT_EQ(actual["reason"], expected["reason"]) << reason;
            EXPECT_EQ(actual["reasonValueUnit"], expected["reasonValueUnit"]) << reason;
        }
    }

    EXPECT_EQ(ReadDocuments::metricJSON({}), (json{{"count", 0}, {"maxMs", 0.0}, {"meanMs", 0.0}, {"minMs", 0.0}}));
    // The braces hold count, minimum, mean and maximum, the times in seconds: 0.0010004 s becomes
    // 1.0 ms. An infinite maximum is replaced by -80.0 without affecting its neighbours.
    EXPECT_EQ(ReadDocuments::metricJSON({42, 0.0010004, 0.0015, kInf}),
              (json{{"count", 42}, {"maxMs", -80.0}, {"meanMs", 1.5}, {"minMs", 1.0}}));
}

// Three configured buses: A (everything set, running), B (PEQ text "[]",
// running, ahead of A in the router), C (unparsable PEQ text, not running).
class ReadDocumentsGolden : public ::testing::Test {
protected:
    // Fills the fakes with values that each leave a recognisable mark in the documents, mixing
    // set, unset, rounded and out-of-range cases. Changing a value here means changing the
    // expected trees below as well.
    ReadDocumentsGolden() {
        a.deviceChannelOffset = 2;
        a.volumeDb = -3.14159f;
        a.isSoloed = true;
        a.outputCapDb = -1.234f;
        a.limiterThresholdDb = -0.1f;
        a.delayMs = 0.1;
        a.correctionFIR = BusCorrectionFIR{"Room correction", 4096, 44100.0, "taps.wav"};
        a.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.004f, 4};
        // The second band has a boolean frequency, so only the first may appear in the status,
        // without "extra" and with q and gain rounded.
        a.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1.414,"gain":-3.333,"extra":1},{"type":"notch","freq":true}])");
        a.channelRouting = ChannelRouting::monoSum;
        a.polarityInverted = true;
        b.userBands = PEQBandText("[]");
        b.delayMs = 0.0;
        b.isMuted = true;
        b.limiterEnabled = false;
        c.userBands = PEQBandText("not json");
        c.isEnabled = false;
        c.channelRouting = ChannelRouting::rightOnly;
        c.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 2500.0f, 8};

        // The list copies the three configurations, so their fields must be complete by this line.
        // Later edits to a, b or c do not reach the controller.
        controller.buses = {a, b, c};
        controller.processing = true;
        controller.playback = PlaybackState{PlaybackState::Kind::waiting, "PipeWire, the audio server, is not running"};
        controller.stopReason = "deviceLoss";
        controller.unclean = true;
        controller.abComparing = true;
        controller.masterDb = -6.5f;
        controller.masterMuted = true;
        controller.keyboardStatus = "Keyboard volume active";
        // Gives A the peaks 0.0 and -6.0 dB and puts both of B's at the floor of -160. C has no
        // entry and is expected at the floor too.
        controller.peaks = {{a.id, {1.0f, 0.5f}}, {b.id, {1e-9f, 0.0f}}};
        controller.renderingById = {{a.id, true}, {b.id, false}};
        controller.reductionById = {{a.id, 1.005f}, {b.id, 0.0f}};
        // The false says that the correction is not playing, and the text beside it comes out as
        // "missing" in A's correctionFIR.
        controller.correctionById = {{a.id, {false, "cannot open taps.wav: No such file or directory"}}};
        controller.stalled = {a.id};
        controller.waiting = {c.id};
        // Sub muted by a stopped test signal; Rear's entry no longer holds (unmuted since).
        controller.programMutes = std::vector<ProgramMute>{{b.id, ProgramMute::Cause::panic},
                                                           {c.id, ProgramMute::Cause::cancelled}};
        controller.recoveries = {{a.id,
                                  {std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours{1} +
                                       std::chrono::minutes{2} + std::chrono::seconds{3},
                                   "restarted"}}};
        // The controller gets addresses, not copies, so a test can edit the view or the session
        // afterwards and the next gather sees it.
        controller.view = &view;
        controller.session = &session;

        view.targetMs = 37.123456;
        view.marginMs = 2.25;
        view.tapDrift = true;
        view.raises = 2;
        view.captureFrames = 480;
        view.lag = {};
        view.callback = {10, 0.001, 0.0015, 0.0031234};
        // B goes first, the reverse of the configuration order, so the measurement shows which
        // order it follows. The seeds 1 and 2 keep the counters of the two buses apart.
        view.buses = {running(b, 256, 44100.0, 1), running(a, 128, 48000.0, 2)};
        // A negative fill is expected to read 0 in the measurement; B keeps its 1800.
        view.buses[1].fillFrames = -5;

        session.inputs = {{"mic-1", "USB Mic", 48000.0}, {"mic-2", "Line In", 44100.0}};
        // This tree is expected in the measurement as it stands, with nested members kept and no
        // rounding.
        session.result() = {{"status", "done"}, {"levels", {-12.5, -30.25}}, {"nested", {{"ok", true}}}};
    }

    static APIRouterView::RunningBus running(const OutputBusConfig& config, std::int64_t frames, double rate,
                                             int seed) {
        APIRouterView::RunningBus bus;
        bus.id = config.id;
        bus.grantedBufferFrames = frames;
        bus.deviceSampleRate = rate;
        bus.sampleRate = 48000.0;
        // Beyond 32 bits, so a narrowed frame counter would show in the measurement.
        bus.frames = 123456789012 * seed;
        bus.underrunSamples = 7 * seed;
        bus.oversizeBails = seed;
        bus.outputLead = {100, 0.002, 0.0025, 0.003};
        bus.writeLag = {0, 0.0, 0.0, 0.0};
        bus.target = 0.0375;
        bus.measured = 0.0381234;
        bus.relocks = 3.0;
        // Counters held as floating point are cut, not rounded: 2.9 is expected as 2 and the 12.99
        // below as 12.
        bus.softRelocks = 2.9;
        bus.corrections = 12.99;
        bus.underruns = 5.0;
        bus.fillFrames = 1800;
        // With the two xruns below, this gives the expected glitch total of 252 + 2 = 254; the
        // other glitch counters stay at 0.
        bus.glitches.starvedSamples = 252;
        bus.glitches.outputXruns = 2;
        for (int i = 0; i < 32; ++i) bus.events.push_back(event(i + seed));
        return bus;
    }

    // Builds the expected entry for a bus made by running(). The ring fill is a parameter because
    // the view may hold a negative value that the document shows as 0. Relock counts appear twice
    // from different sources: 3 and 2 from the latency figures, 0 and 0 within the glitches.
    json expectedMeasurementBus(const APIRouterView::RunningBus& bus, std::int64_t ringFill) const {
        json events = json::array();
        for (const auto& e : bus.events) events.push_back(expectedEvent(e));
        return {{"driftCorrections", 12},
                {"events", events},
                {"frames", bus.frames},
                {"glitches",
                 {{"captureDiscontinuities", 0}, {"captureXruns", 0}, {"droppedBlocks", 0}, {"lockLosses", 0},
                  {"outputDiscontinuities", 0}, {"outputXruns", 2}, {"positionJumps", 0}, {"relocks", 0},
                  {"softRelocks", 0}, {"starvedSamples", 252}, {"total", 254}}},
                {"id", bus.id.text()},
                {"ioBufferFrames", bus.grantedBufferFrames},
                {"latencyMeasuredMs", 0.0381234 * 1000.0},
                {"latencyRelocks", 3},
                {"latencyTargetMs", 37.5},
                {"latencyUnderruns", 5},
                {"outputLead", {{"count", 100}, {"maxMs", 3.0}, {"meanMs", 2.5}, {"minMs", 2.0}}},
                {"oversizeBails", bus.oversizeBails},
                {"rate", bus.deviceSampleRate},
                {"ringFillFrames", ringFill},
                {"safetyRaises", 2},
                {"softRelocks", 2},
                {"sourceRate", 48000.0},
                {"underrunSamples", bus.underrunSamples},
                {"writeLag", {{"count", 0}, {"maxMs", 0.0}, {"meanMs", 0.0}, {"minMs", 0.0}}}};
    }

    // The test framework builds a new fixture object for each test, so tests may change these
    // members without affecting one another.
    OutputBusConfig a{"Left Tower", "dev-a"};
    OutputBusConfig b{"Sub", "dev-b"};
    OutputBusConfig c{"Rear", "dev-c"};
    FakeController controller;
    FakeRouterView view;
    FakeDiagnosticsSession session;
};

TEST_F(ReadDocumentsGolden, StatusDocument) {
    const auto documents = ReadDocuments::build(controller);
    const json& status = documents.status;
    // The bus with everything set. Its numbers show the rounding at work: a volume of -3.14159
    // becomes -3.14, a crossover at 80.004 becomes 80.0, and a gain reduction of 1.005 becomes
    // 1.01 in single precision.
    const json expectedA = {
        {"channelRouting", "mono_sum"},
        {"correctionFIR",
         {{"missing", "cannot open taps.wav: No such file or directory"},
          {"playing", false},
          {"sampleRate", 44100.0},
          {"source", "Room correction"},
          {"taps", 4096}}},
        {"crossover", {{"frequency", 80.0}, {"order", 4}, {"type", "high_pass"}}},
        {"delayMs", 0.10000000149011612},
        {"deviceChannelOffset", 2},
        {"deviceUID", "dev-a"},
        {"hasCrossover", true},
        {"hasDelay", true},
        {"hasOutputCap", true},
        {"hasPEQ", true},
        {"hasPolarityFlip", true},
        {"id", a.id.text()},
        {"ioBufferFrames", 128},
        {"isEnabled", true},
        {"isMuted", false},
        {"isSoloed", true},
        {"lastStallRecovery", {{"at", "2026-12-13T01:02:03Z"}, {"result", "restarted"}}},
        {"limiterEnabled", true},
        {"limiterGainReductionDb", f(1.01f)},
        {"limiterThresholdDb", f(-0.1f)},
        {"name", "Left Tower"},
        {"outputCapDb", f(-1.23f)},
        {"peakLeft", 0.0},
        {"peakRight", -6.0},
        {"peq", json::array({{{"type", "peaking"}, {"freq", 1000.0}, {"q", f(1.41f)}, {"gain", f(-3.33f)}}})},
        {"polarityInverted", true},
        {"programMute", nullptr},
        {"rendering", true},
        {"stalled", true},
        {"volumeDb", -3.140000104904175},
        {"waiting", false},
    };
    // The bus with nearly everything absent. A delay of 0.0 is still written as a number while
    // hasDelay is false, and the PEQ text "[]" counts as no PEQ. Its mute by a panic is spelled
    // out as cause, reason and note.
    const json expectedB = {
        {"channelRouting", "stereo"},
        {"correctionFIR", nullptr},
        {"crossover", nullptr},
        {"delayMs", 0.0},
        {"deviceChannelOffset", 0},
        {"deviceUID", "dev-b"},
        {"hasCrossover", false},
        {"hasDelay", false},
        {"hasOutputCap", false},
        {"hasPEQ", false},
        {"hasPolarityFlip", false},
        {"id", b.id.text()},
        {"ioBufferFrames", 256},
        {"isEnabled", true},
        {"isMuted", true},
        {"isSoloed", false},
        {"lastStallRecovery", nullptr},
        {"limiterEnabled", false},
        {"limiterGainReductionDb", 0.0},
        {"limiterThresholdDb", f(-0.1f)},
        {"name", "Sub"},
        {"outputCapDb", nullptr},
        {"peakLeft", -160.0},
        {"peakRight", -160.0},
        {"peq", json::array()},
        {"polarityInverted", false},
        {"programMute",
         {{"cause", "panic"},
          {"note", "Muted by the measurement: Panic was pressed while it played a test signal."},
          {"reason", "Panic was pressed while it played a test signal"}}},
        {"rendering", false},
        {"stalled", false},
        {"volumeDb", 0.0},
        {"waiting", false},
    };
    // Starts from B's members and replaces those that differ. C's unreadable PEQ text still sets
    // hasPEQ, though the inherited peq list is empty; its unset delay is null where B has 0.0, and
    // its buffer size is null because it is not in the router view. Its programMute is null
    // because C is not muted now.
    json expectedC = expectedB;
    expectedC.update(json{{"channelRouting", "right_only"},
                          {"crossover", {{"frequency", 2500.0}, {"order", 8}, {"type", "low_pass"}}},
                          {"delayMs", nullptr},
                          {"deviceUID", "dev-c"},
                          {"hasCrossover", true},
                          {"hasPEQ", true},
                          {"id", c.id.text()},
                          {"ioBufferFrames", nullptr},
                          {"isEnabled", false},
                          {"isMuted", false},
                          {"limiterEnabled", true},
                          {"name", "Rear"},
                          {"programMute", nullptr},
                          {"waiting", true}});
    const json expected = {
        {"activeProfile", nullptr},
        {"activeProfileModified", false},
        {"buses", {expectedA, expectedB, expectedC}},
        {"captureBufferFrames", 480},
        {"deviceChangeBanner", nullptr},
        {"error", nullptr},
        {"isMasterMuted", true},
        {"keyboardVolumeStatus", "Keyboard volume active"},
        {"lastStopReason", "deviceLoss"},
        {"latencyMarginMs", 2.25},
        {"latencyTargetMs", 37.123456},
        {"masterVolumeDb", -6.5},
        {"panic", false},
        {"playback", {{"reason", "PipeWire, the audio server, is not running"}, {"state", "waiting"}}},
        {"processing", true},
        {"resumedFromUnclean", true},
        {"tapDriftCompensation", true},
        {"unreadableSettings", nullptr},
        {"unreadableWorkingSet", nullptr},
        {"unsavedSetup", false},
        {"userVoicingBypassed", true},
    };
    ASSERT_EQ(status.size(), 21u);  // "rebuilding" is the store's
    ASSERT_EQ(status["buses"].size(), 3u);
    // Each bus is compared alone before the whole document, so a failure names the bus instead of
    // printing the full tree only.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(status["buses"][i].size(), 31u);
        EXPECT_EQ(status["buses"][i], expected["buses"][i]) << i;
    }
    EXPECT_EQ(status, expected);
    EXPECT_TRUE(sameKinds(status, expected));
    // Ids are written with upper-case hexadecimal digits; a lower-case one would break clients
    // that compare the text exactly.
    EXPECT_EQ(status["buses"][0]["id"].get<std::string>().find_first_of("abcdef"), std::string::npos);
}

TEST_F(ReadDocumentsGolden, MeasurementDocument) {
    const auto documents = ReadDocuments::build(controller);
    const json& measurement = documents.measurement;
    // Two entries only, since C is configured but not running. The latency margin and the raises
    // come from the router view, the inputs and the result from the session.
    const json expected = {
        {"buses", {expectedMeasurementBus(view.buses[0], 1800), expectedMeasurementBus(view.buses[1], 0)}},
        {"captureCallbackDuration", {{"count", 10}, {"maxMs", f(3.12f)}, {"meanMs", 1.5}, {"minMs", 1.0}}},
        {"captureLag", {{"count", 0}, {"maxMs", 0.0}, {"meanMs", 0.0}, {"minMs", 0.0}}},
        {"inputs",
         {{{"name", "USB Mic"}, {"rate", 48000.0}, {"uid", "mic-1"}},
          {{"name", "Line In"}, {"rate", 44100.0}, {"uid", "mic-2"}}}},
        {"latencyMarginMs", 2.25},
        {"result", session.result()},
        {"safetyRaises", 2},
        {"tapDriftCompensation", true},
    };
    ASSERT_EQ(measurement.size(), 8u);
    ASSERT_EQ(measurement["buses"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(measurement["buses"][i].size(), 19u);
        EXPECT_EQ(measurement["buses"][i]["events"].size(), 32u);
        EXPECT_EQ(measurement["buses"][i], expected["buses"][i]) << i;
    }
    // Router order, not configuration order.
    EXPECT_EQ(measurement["buses"][0]["id"], b.id.text());
    EXPECT_EQ(measurement, expected);
    EXPECT_TRUE(sameKinds(measurement, expected));

    // No session bound: no inputs and an empty result.
    controller.session = nullptr;
    const auto unbound = ReadDocuments::build(controller).measurement;
    EXPECT_EQ(unbound["inputs"], json::array());
    EXPECT_EQ(unbound["result"], json::object());
    EXPECT_EQ(unbound.size(), 8u);
}

TEST_F(ReadDocumentsGolden, WithoutTheControllerTheFallbacksApply) {
    // The same delegate values, but without the engine.
    controller.engine = false;
    const auto documents = ReadDocuments::build(controller);
    const json& status = documents.status;
    // Checked by type as well, because the equality below would also accept 40.0.
    EXPECT_TRUE(status["latencyTargetMs"].is_number_integer());
    EXPECT_EQ(status["latencyTargetMs"], 40);
    EXPECT_EQ(status["latencyMarginMs"], 3.5);
    EXPECT_EQ(status["tapDriftCompensation"], false);
    EXPECT_EQ(status["captureBufferFrames"], nullptr);
    for (const auto& bus : status["buses"]) {
        EXPECT_EQ(bus["ioBufferFrames"], nullptr);
        // A was stalled and had a recovery when the engine was present, so false and null here are
        // fallbacks, not leftovers of the fixture.
        EXPECT_EQ(bus["stalled"], false);
        EXPECT_EQ(bus["lastStallRecovery"], nullptr);
        EXPECT_EQ(bus.size(), 31u);
    }
    // Delegate values still show.
    EXPECT_EQ(status["buses"][0]["rendering"], true);
    EXPECT_EQ(status["buses"][0]["peakRight"], -6.0);
    // The measurement shrinks to three members without an engine, whereas the status keeps its 21
    // and fills them with fallbacks.
    EXPECT_EQ(documents.measurement, (json{{"buses", json::array()}, {"inputs", json::array()},
                                           {"result", json::object()}}));

    FakeControllerRecord plainRecord;
    const testing::RecordingReadings plain(plainRecord);
    // Readings with no controller state set up still give a full status document, with "stopped"
    // as the playback state and null for the texts.
    const auto bare = ReadDocuments::build(plain);
    EXPECT_EQ(bare.status["buses"], json::array());
    EXPECT_EQ(bare.status.size(), 21u);
    EXPECT_EQ(bare.status["panic"], false);
    EXPECT_EQ(bare.status["playback"], (json{{"reason", nullptr}, {"state", "stopped"}}));
    EXPECT_TRUE(bare.status["error"].is_null());
    EXPECT_TRUE(bare.status["deviceChangeBanner"].is_null());
    EXPECT_TRUE(bare.status["unreadableWorkingSet"].is_null());
    EXPECT_TRUE(bare.status["unreadableSettings"].is_null());
    EXPECT_EQ(bare.measurement.dump(), R"({"buses":[],"inputs":[],"result":{}})");
}

// Texts written with the cache kept from write to write are what a fresh cache gives, through
// changes of PEQ text, order, count, nested members and the engine's presence; the status texts
// carry the server's members and the two values of the flag.
TEST_F(ReadDocumentsGolden, WrittenWithAKeptCacheTheTextsAreWhatAFreshWriteGives) {
    // The steps build on one another. The order starts as A, B, C; the swap makes it C, B, A, the
    // removal drops A and clears C's crossover, and the last step appends A again from the
    // fixture's copy.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"the start", [] {}},
        {"new peaks and PEQ text", [&] {
             controller.peaks[a.id] = {0.25f, 0.125f};
             controller.buses.mutate([](auto& buses) {
                 buses[1].userBands = PEQBandText(R"([{"type":"peaking","freq":100,"q":1,"gain":2}])");
             });
         }},
        {"the same PEQ texts in another order", [&] {
             controller.buses.mutate([](auto& buses) { std::swap(buses[0], buses[2]); });
         }},
        {"a bus fewer, a crossover gone", [&] {
             controller.buses.mutate([](auto& buses) {
                 buses.pop_back();
                 buses[0].crossover.reset();
             });
             controller.recoveries = std::map<Uuid, StallRecovery>{};
         }},
        {"no engine", [&] { controller.engine = false; }},
        {"the engine and a bus back", [&] {
             controller.engine = true;
             controller.buses.mutate([&](auto& buses) { buses.push_back(a); });
         }},
    };
    // The quotes in the backend name check that the server's members are escaped when they go into
    // the text.
    const ReadDocuments::StatusMembers members{"pipewire \"test\"", true};
    // Declared outside the loop so that it carries entries from earlier steps, while the cache it
    // is compared with is created anew for each step.
    ReadDocuments::TextCache kept;
    ReadDocuments::Inputs inputs;
    for (const auto& [what, change] : steps) {
        change();
        // Gathered into the kept inputs, each step reads as a change, then as none.
        EXPECT_TRUE(ReadDocuments::gather(controller, inputs)) << what;
        EXPECT_EQ(inputs, ReadDocuments::gather(controller)) << what;
        EXPECT_FALSE(ReadDocuments::gather(controller, inputs)) << what;
        ReadDocuments::Texts texts, fresh;
        ReadDocuments::TextCache freshCache;
        ASSERT_TRUE(ReadDocuments::write(inputs, &members, texts, kept)) << what;
        ASSERT_TRUE(ReadDocuments::write(inputs, &members, fresh, freshCache)) << what;
        EXPECT_EQ(texts.status, fresh.status) << what;
        EXPECT_EQ(texts.measurement, fresh.measurement) << what;

        // The texts are the trees' own compact dumps, so keys come sorted and numbers as the
        // library writes them; the server's members and the flag sit where the tree puts them.
        json status = ReadDocuments::build(inputs).status;
        status["audioBackend"] = members.audioBackend;
        status["noAudioSession"] = members.noAudioSession;
        // The built tree has no flag, so it is added here, first as false and then as true, to get
        // the expected form of both status variants.
        status["rebuilding"] = false;
        EXPECT_EQ(texts.status, status.dump()) << what;
        status["rebuilding"] = true;
        EXPECT_EQ(texts.rebuildingStatus, status.dump()) << what;
        // Parsing and dumping again must reproduce the text, which checks key order and number
        // format; the content was compared with the fresh write above.
        EXPECT_EQ(texts.measurement, json::parse(texts.measurement).dump()) << what;
    }
}

// A number that is not finite anywhere in the documents keeps them from being published.
TEST_F(ReadDocumentsGolden, ANonFiniteNumberFailsTheWrite) {
    ReadDocuments::TextCache cache;
    ReadDocuments::Texts texts;
    EXPECT_TRUE(ReadDocuments::write(ReadDocuments::gather(controller), nullptr, texts, cache));
    // The measured latency is not among the values that fall back to -80, so NaN reaches the
    // writer and the write must report failure.
    view.buses[0].measured = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(ReadDocuments::write(ReadDocuments::gather(controller), nullptr, texts, cache));
    // Restored first, so that the next failure can only come from the infinite value inside the
    // session's result.
    view.buses[0].measured = 0.01;
    session.result() = json{{"level", std::numeric_limits<double>::infinity()}};
    EXPECT_FALSE(ReadDocuments::write(ReadDocuments::gather(controller), nullptr, texts, cache));
    session.result() = json{{"level", 1.5}};
    // The same cache and texts are used after two failed writes, which shows that a failure does
    // not spoil later ones.
    EXPECT_TRUE(ReadDocuments::write(ReadDocuments::gather(controller), nullptr, texts, cache));
    EXPECT_NE(texts.measurement.find(R"("result":{"level":1.5})"), std::string::npos);
}

// Unlike the measured latency, the master volume goes through a rule with a fallback, so NaN
// becomes -80.0 in the document.
TEST_F(ReadDocumentsGolden, NonFiniteMasterVolumeIsMinus80) {
    controller.masterDb = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ReadDocuments::build(controller).status["masterVolumeDb"], -80.0);
}

}  // namespace
}  // namespace veltro
