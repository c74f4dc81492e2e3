// Diagnostic captures run in virtual time on a router playing simulated
// devices, with a simulated microphone hearing the measured device through a
// known room: the three recordings read back, the result document at each
// stage, the failures and where they leave the session, and the export.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Async/Connection.hpp"
#include "support/MeasurementFailureText.hpp"
#include "Audio/Capture/MeasurementSignal.hpp"
#include "Measurement/Recording/DiagnosticCapture.hpp"
#include "Measurement/Files/MeasurementDirectory.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/PlaybackRig.hpp"
#include "Measurement/WavContents.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::kRate;
using testing::readWav;
using testing::WavContents;

// The room between the left device's first channel and the room microphone.
const std::vector<float> kRoomResponse{0.6f, 0.3f};
// Scales the whole room on top of its taps. The simulated microphone and `roomGainDb` both use it,
// so the expected level follows when it is changed.
constexpr double kRoomGain = 0.5;

// The room's gain at `frequency` in dB.
double roomGainDb(double frequency) {
    // Starts at zero and sums the taps' spectrum at this one frequency, each tap turned by its
    // delay in samples.
    std::complex<double> h;
    for (std::size_t n = 0; n < kRoomResponse.size(); ++n)
        h += static_cast<double>(kRoomResponse[n]) *
             std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(n) / kRate);
    // At 1000 Hz and 48000 samples per second the second tap lags by 7.5 degrees, so |0.6 + 0.3
    // turned by -7.5°| is about 0.898; times 0.5 that is 0.449, or about -6.95 dB.
    return 20.0 * std::log10(kRoomGain * std::abs(h));
}

// A stereo 16-bit file of `seconds` at `rate`: a 500 Hz sine on the left, silence on the right.
void writeMusic(const fs::path& file, double seconds, int rate, double amplitude) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    // Ends this helper only, not the calling test, which would go on without a usable file.
    ASSERT_NE(out, nullptr);
    // Two samples per frame, all zero at first: 3 s at 44100 Hz is 132300 frames or 264600
    // samples. The loop fills the even ones, which leaves the right channel silent.
    std::vector<float> frames(static_cast<std::size_t>(seconds * rate) * 2);
    for (std::size_t f = 0; f < frames.size() / 2; ++f)
        frames[2 * f] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 500.0 * static_cast<double>(f) / rate));
    // This call counts frames, not samples, hence half the vector's size.
    sf_writef_float(out, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    // Closing completes the file. It has to happen here, since callers hand the file to a run or
    // patch its header right afterwards.
    sf_close(out);
}

// The largest RMS of any 1 s window (stepped by 0.1 s) in dB.
double loudestSecondDb(const std::vector<float>& v) {
    // One second is 48000 samples and the step 4800. Taking the loudest window finds a stretch
    // filled by the tone, so silence before or after it in the recording does not pull the level
    // down.
    const std::size_t window = static_cast<std::size_t>(kRate);
    double best = 0;
    // A recording shorter than one second has no window at all; `best` then stays 0 and the result
    // is minus infinity, which fails any near comparison.
    for (std::size_t from = 0; from + window <= v.size(); from += window / 10) {
        double sum = 0;
        for (std::size_t i = from; i < from + window; ++i) sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
        best = std::max(best, std::sqrt(sum / static_cast<double>(window)));
    }
    return 20.0 * std::log10(best);
}

// Expects interleaved stereo and keeps every second sample, starting with the first.
std::vector<float> leftChannel(const std::vector<float>& interleaved) {
    std::vector<float> out;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) out.push_back(interleaved[i]);
    return out;
}

// True when `part` (interleaved stereo) is a run of whole frames of `whole`.
bool isExcerptOf(const std::vector<float>& part, const std::vector<float>& whole) {
    // Skips leading silence to find a distinctive frame to search for; silence would match at a
    // great many places in a recording.
    std::size_t first = 0;
    while (first < part.size() && part[first] == 0.0f) ++first;
    // Back to the start of the frame: if the first sound is in sample 7, the right channel of
    // frame 3, the search begins with sample 6.
    first -= first % 2;
    // An empty or wholly silent part counts as no match, so a capture that recorded nothing cannot
    // pass.
    if (first >= part.size()) return false;
    // `k` is where the first sounding frame of `part` might lie in `whole`. The bound leaves room
    // for everything after it, and steps of two keep left on left and right on right.
    for (std::size_t k = first; k + part.size() - first <= whole.size(); k += 2) {
        // Comparing one frame first spares the full comparison at most positions.
        if (whole[k] != part[first] || whole[k + 1] != part[first + 1]) continue;
        // The leading silence of `part` needs `first` samples ahead of `k`; without this check the
        // comparison would start before the beginning of `whole`.
        if (k < first) continue;
        // Compares all of `part`, its leading silence included, and exactly: a single changed,
        // lost or repeated sample makes it fail.
        if (std::equal(part.begin(), part.end(), whole.begin() + static_cast<std::ptrdiff_t>(k - first))) return true;
    }
    return false;
}

// The playback rig with a second microphone hearing the left device's first
// channel through a room of known response, the measurements root and the
// export folder's settings in a temporary folder.
struct DiagnosticRig : testing::PlaybackRig {
    // Declared ahead of `root`, whose initializer reads its path; members are initialized in the
    // order they are declared.
    TemporaryDirectory temp;
    fs::path root = temp.path() / "home" / "tmp" / "Measurements";
    InMemorySettings settings;
    std::vector<json> stages;  // every document written, in order
    // Called from within the change notification, so a test can alter files or settings between
    // two stages of a run.
    std::function<void(const json&)> onStage;
    // Holds the subscription that fills `stages`. Declared after `stages` and `onStage`, which its
    // handler uses, so it is destroyed before them.
    Connection recordingStages;

    DiagnosticRig() {
        session->setDiagnosticSurroundings(&settings, root);
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:room-mic";
        spec.name = "Room Mic";
        spec.room = {SimulatedRoomPath{"sim:left", kRoomResponse, kRoomGain, 0.0125, {0}}};
        // Tests choose this microphone by passing its `uid` as "inputUID"; without that option a
        // run records no microphone file.
        input.addDevice(spec);
        recordingStages = session->diagnosticResult().changed.connect([this](const json& document) {
            // Stored before `onStage` is called, so the hook finds the current document at
            // `stages.back()`.
            stages.push_back(document);
            if (onStage) onStage(document);
        });
    }

    Uuid bus() { return left().id; }
    // Adds the left bus to a test's options. It works on its own copy, so a table row handed in
    // stays unchanged.
    json body(json extra = json::object()) {
        extra["busID"] = bus().text();
        return extra;
    }

    // Tests that call `startDiagnostic` themselves have to store its result here before they use
    // `ofRun`.
    std::string runID;  // of the run started last

    // Starts a run and advances virtual time until it ended.
    void run(const json& options) {
        // A start that is refused returns no id; the empty text then makes comparisons through
        // `ofRun` fail instead of throwing here.
        runID = session->startDiagnostic(options).value_or("");
        finish();
    }
    // `document` as the run started last writes it.
    json ofRun(json document) const {
        document["id"] = runID;
        return document;
    }
    // Advances virtual time until no operation holds the session.
    void finish() {
        // At most 5000 steps of 10 ms, so 50 s of virtual time. The bound keeps a run that hangs
        // from blocking the test program; the check after the loop reports it.
        for (int i = 0; i < 5000 && session->operationID().get(); ++i) {
            machine.executor.advance(10ms);
            // The router is polled after every fifth step, once per 50 ms of virtual time.
            if (i % 5 == 4) router.pollDiagnostics();
        }
        // Lets work that the last step queued finish before the tests look at results and files.
        machine.executor.runPending();
        ASSERT_FALSE(session->operationID().get());
    }

    // JSON objects of this type keep their keys sorted, so the list comes out in alphabetical
    // order and can be compared directly with the sorted lists below.
    std::vector<std::string> keys(const json& document) const {
        std::vector<std::string> out;
        for (const auto& item : document.items()) out.push_back(item.key());
        return out;
    }
};

// Has to stay in alphabetical order, since it is compared as it stands with what `keys` returns.
const std::vector<std::string> kCapturedKeys{"busID",   "deviceRate",    "digital", "directory", "dropouts",
                                             "id",      "ioFrames",      "levelDb", "mode",      "oversizeBails",
                                             "running", "source",        "sourceRate", "underrunSamples"};

// Sorting again puts the new key where `keys` will report it: "measuredUpToHz" lands between
// "levelDb" and "mode".
std::vector<std::string> withKey(std::vector<std::string> keys, const std::string& key) {
    keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Each row carries its options and a function that rebuilds the signal the run should have played.
// After the run the test walks through the stages in order, then opens the files that the
// documents name.
TEST(DiagnosticRun, EachModeWritesWhatTheBusPlayedTheSourceAndTheMicrophone) {
    const MeasurementEngine engine;
    const auto tone = engine.generateTestTone(1000.0f, 1.0f, 5.0f, static_cast<float>(kRate));
    const struct Case {
        // Doubles as the mode text expected in the document, so it must equal the row's "mode"
        // letter for letter.
        const char* name;
        json options;
        bool microphone;
        // A function, because the music row can build its signal only once its file has been
        // written in that pass's temporary folder.
        std::function<std::vector<float>(const fs::path&)> signal;  // before attenuation
    } cases[] = {
        {"tone", {{"mode", "tone"}, {"inputUID", "sim:room-mic"}}, true, [&](const fs::path&) { return tone; }},
        {"sweep", {{"mode", "sweep"}, {"inputUID", "sim:room-mic"}, {"startHz", 100}, {"endHz", 8000}}, true,
         [&](const fs::path&) { return engine.generateLogSweep(100.0f, 8000.0f, 10.0f, static_cast<float>(kRate)).sweep; }},
        {"music", {{"mode", "music"}, {"inputUID", "sim:room-mic"}, {"levelDb", -30}}, true,
         [](const fs::path& file) { return DiagnosticCapture::readMusicExcerpt(file, kRate); }},
        // Another mode text plays the tone; a level given as text counts as absent; no microphone records nothing.
        {"Sweep", {{"mode", "Sweep"}, {"levelDb", "-30"}}, false, [&](const fs::path&) { return tone; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticRig rig;
        json options = rig.body(c.options);
        const fs::path music = rig.temp.path() / "song.wav";
        if (std::string(c.name) == "music") {
            // Written at 44100 Hz on purpose: the document must still report a source rate of
            // `kRate`, and the expected excerpt is read for that rate.
            writeMusic(music, 3.0, 44100, 0.4);
            options["path"] = music.string();
        }
        rig.run(options);
        MeasurementSession& s = *rig.session;
        EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
        EXPECT_FALSE(SessionAccess::diagnosticMode(s));
        // Looking up a missing "levelDb" here adds a null entry to `options`, which does no harm
        // because the run is over. Null and the text "-30" are both not numbers, so either way -24
        // dB is expected.
        const float level = options["levelDb"].is_number() ? options["levelDb"].get<float>() : -24.0f;

        // Running, the files written, then finished with the microphone and the warnings;
        // no export without a folder.
        ASSERT_EQ(rig.stages.size(), 3u);
        EXPECT_EQ(rig.stages[0], rig.ofRun({{"running", true}}));
        const json& captured = rig.stages[1];
        // A sweep also tells the top of the band it measured.
        const bool sweep = std::string(c.name) == "sweep";
        const auto capturedKeys = sweep ? withKey(kCapturedKeys, "measuredUpToHz") : kCapturedKeys;
        // Compares the complete set of keys, so an entry added to or dropped from the document
        // fails here until the list above is adapted.
        EXPECT_EQ(rig.keys(captured), capturedKeys);
        if (sweep) {
            EXPECT_EQ(captured["measuredUpToHz"],
                      engine.generateLogSweep(100.0f, 8000.0f, 10.0f, static_cast<float>(kRate)).validTopHz);
        }
        EXPECT_EQ(captured["running"], true);
        EXPECT_EQ(captured["dropouts"], json({{"missingSamples", 0}, {"missingMs", 0.0}, {"refusedBlocks", 0},
                                              {"gaps", json::array()}}));
        EXPECT_EQ(captured["directory"], MeasurementDirectory::canonical(rig.root).string());
        EXPECT_EQ(captured["busID"], rig.bus().text());
        EXPECT_EQ(captured["mode"], c.name);
        EXPECT_EQ(captured["sourceRate"], kRate);
        EXPECT_EQ(captured["deviceRate"], kRate);
        EXPECT_EQ(captured["levelDb"], level);
        EXPECT_EQ(captured["underrunSamples"], 0);
        EXPECT_EQ(captured["oversizeBails"], 0);
        // A lower bound only: more than five seconds at 48 kHz, that is 240000 frames.
        EXPECT_GT(captured["ioFrames"].get<std::int64_t>(), static_cast<std::int64_t>(kRate * 5));
        const json& last = rig.stages.back();
        // The last document announced is also the one the session keeps; nothing may change it
        // afterwards without a notification.
        EXPECT_EQ(last, s.diagnosticResult().get());
        EXPECT_EQ(last["running"], false);
        EXPECT_EQ(rig.keys(last), c.microphone ? withKey(withKey(capturedKeys, "microphone"), "warnings")
                                               : withKey(capturedKeys, "warnings"));
        EXPECT_EQ(last["warnings"], json::array());

        const std::string digitalPath = captured["digital"];
        const std::string sourcePath = captured["source"];
        // Named after the run.
        const std::string stem = fs::path(digitalPath).filename().string().substr(0, 36);
        // The first 36 characters are a UUID's text, 32 hex digits and four hyphens;
        // "-digital.wav" follows them in the file name.
        EXPECT_EQ(stem, rig.runID);
        // Parsing and printing it again must give the same text, which shows that the name uses
        // the normal written form of the id.
        EXPECT_EQ(Uuid::parse(stem)->text(), stem);
        EXPECT_EQ(digitalPath, (rig.root / (stem + "-digital.wav")).string());
        EXPECT_EQ(sourcePath, (rig.root / (stem + "-source.wav")).string());

        const WavContents digital = readWav(digitalPath);
        EXPECT_EQ(digital.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(digital.channels, 2);
        EXPECT_EQ(digital.rate, 48000);
        // The file stores 32-bit floats, so samples can be compared with the session's own capture
        // without rounding.
        EXPECT_EQ(digital.samples, SessionAccess::diagnosticDigital(s));
        // The device's recording covers more than the run's capture, so the capture has to appear
        // somewhere inside it, sample for sample.
        EXPECT_TRUE(isExcerptOf(digital.samples, rig.machine.hardware.recording(rig.leftDevice).samples));

        const WavContents source = readWav(sourcePath);
        EXPECT_EQ(source.channels, 1);
        EXPECT_EQ(source.rate, 48000);
        // The expected samples go through the same attenuation at the same level, which allows an
        // exact comparison here as well.
        EXPECT_EQ(source.samples, MeasurementSignal::attenuated(c.signal(music), level, kRate));

        if (!c.microphone) {
            EXPECT_FALSE(last.contains("microphone"));
            // The digital and the source file and nothing else, so no empty microphone file is
            // left behind either.
            EXPECT_EQ(std::distance(fs::directory_iterator(rig.root), fs::directory_iterator()), 2);
            continue;
        }
        const std::string micPath = last["microphone"];
        EXPECT_EQ(micPath, (rig.root / (stem + "-mic.wav")).string());
        const WavContents mic = readWav(micPath);
        EXPECT_EQ(mic.channels, 1);
        EXPECT_EQ(mic.rate, 48000);
        // All the microphone rows are checked for length; only the tone, with its steady level, is
        // also checked for loudness.
        ASSERT_GT(mic.samples.size(), source.samples.size());
        if (std::string(c.name) == "tone") {
            // The microphone hears the played tone through the room's gain at 1 kHz.
            const double played = loudestSecondDb(leftChannel(digital.samples));
            // A sine's RMS lies 3.0103 dB below its peak: a tone at -24 dB should measure about
            // -27.01 dB.
            EXPECT_NEAR(played, static_cast<double>(level) - 3.0103, 0.5);
            // Subtracting the played level leaves the room alone, about -6.95 dB at 1 kHz, so the
            // microphone should read close to -33.96 dB.
            EXPECT_NEAR(loudestSecondDb(mic.samples) - played, roomGainDb(1000.0), 0.5);
        }
    }
}

TEST(DiagnosticRun, AMicrophoneRecordingClippedBelowFullScaleIsMarkedInTheDocument) {
    // An input stage cutting the sound flat at half the sweep's peak at the microphone.
    DiagnosticRig rig;
    // 0.9 is the sum of the room's two taps, the most they can add up to. At -24 dB this gives
    // 0.0631 * 0.5 * 0.9, about 0.0284.
    const double peak = std::pow(10.0, -24.0 / 20.0) * kRoomGain * 0.9;  // the test level through the room
    // The limit is about 0.0142, far below a full scale of 1.0, so comparing samples with full
    // scale would not reveal the clipping.
    rig.input.microphone(*rig.input.deviceWithUID("sim:room-mic"))->setClipLevel(0.5 * peak);
    rig.run(rig.body({{"mode", "sweep"}, {"inputUID", "sim:room-mic"}, {"startHz", 100}, {"endHz", 8000}}));
    const json& last = rig.stages.back();
    ASSERT_TRUE(last.contains("warnings")) << last.dump();
    ASSERT_EQ(last["warnings"].size(), 1u) << last.dump();
    // Looks for the telling phrase only, leaving the rest of the warning's wording free to change.
    EXPECT_NE(last["warnings"][0].get<std::string>().find("clipped below full scale"), std::string::npos);
}

// Each row must produce exactly two documents, the running one and the failure. The expected text
// is completed inside the loop, because parts of it depend on the rig's folder, the level check or
// the bus.
TEST(DiagnosticRun, FailuresEndInTheFailureDocument) {
    const struct Case {
        const char* name;
        json options;
        bool withBus;
        std::string error;  // empty: the text of the level check
        bool reachedTheBus;  // false: refused before it selected the bus, with the phase as it was
    } cases[] = {
        {"no bus", json::object(), false, "Select an enabled, unmuted configured output bus", true},
        {"start below 20", {{"mode", "sweep"}, {"startHz", 19.9}}, true, "Invalid sweep range", true},
        {"start at end", {{"mode", "sweep"}, {"startHz", 500}, {"endHz", 500}}, true, "Invalid sweep range", true},
        {"end at half the rate", {{"mode", "sweep"}, {"endHz", 24000}}, true, "Invalid sweep range", true},
        {"level too high", {{"levelDb", -10}}, true, "", true},
        {"level too low", {{"levelDb", -70}}, true, "", true},
        {"unknown microphone", {{"inputUID", "sim:nothing"}}, true, "Requested microphone is unavailable", true},
        {"music without path", {{"mode", "music"}}, true, "Music path required", true},
        {"outside the root", {{"directory", "../elsewhere"}}, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so it outlives the session whose signal writes to it.
        std::optional<Uuid> during;
        DiagnosticRig rig;
        const json options = c.withBus ? rig.body(c.options) : c.options;
        // The id is gone again when `run` returns, so the change signal is the way to see that it
        // was set. The empty value sent at the end is skipped in order to keep the one seen during
        // the run.
        auto following = rig.session->operationID().changed.connect([&](const std::optional<Uuid>& id) {
            if (id) during = id;
        });
        rig.run(options);
        MeasurementSession& s = *rig.session;
        std::string error = c.error;
        // Takes the message from the level check itself, called with the same level. Rows that
        // leave `error` empty and reach the bus must therefore have a numeric "levelDb"; `options`
        // is const, and looking up a missing key in it is not allowed.
        if (error.empty() && c.reachedTheBus)
            error = test::failureText([&] { MeasurementSignal::attenuated({0.5f}, options["levelDb"].get<float>(), kRate); });
        if (!c.reachedTheBus)
            error = "Measurement directory must be inside " + MeasurementDirectory::canonical(rig.root).string() +
                    ". Leave out \"directory\" to use that Measurements folder.";
        // Said of the bus the run measures, once it has one.
        if (c.withBus && c.reachedTheBus) error += " (bus \u201cLeft\u201d)";
        // Compared as a whole document, so a failure may carry no leftover entries such as file
        // paths or a mode.
        EXPECT_EQ(s.diagnosticResult().get(), rig.ofRun({{"running", false}, {"error", error}}));
        EXPECT_FALSE(SessionAccess::diagnosticMode(s));
        // The run holds the session from its start, and its documents carry its id.
        EXPECT_TRUE(during.has_value());
        ASSERT_EQ(rig.stages.size(), 2u);
        EXPECT_EQ(rig.stages[0], rig.ofRun({{"running", true}}));
        if (c.reachedTheBus) {
            // The phase shows the same text as the document, including the bus name where there is
            // one.
            EXPECT_EQ(s.phase().get(), MeasurementPhase::error(error));
        } else {
            EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
            EXPECT_EQ(s.selectedBusID().get(), rig.bus());  // the run never got that far
        }
        // Nothing played: the bus was never isolated.
        EXPECT_EQ(rig.controller->muteToggles, 0);
    }
}

// The run plays with a bus, microphone and level of its own: the session's selections (the room
// wizard's) are as they were after it, whether it failed or finished.
TEST(DiagnosticRun, TheSessionsSelectionsAreAsTheyWereAfterTheRun) {
    // The first options fail at the level check, -70 dB being too low; the second run to the end
    // at the default level. Both ways out have to restore the selections.
    for (const json& options : {json{{"inputUID", "sim:room-mic"}, {"levelDb", -70}}, json{{"inputUID", "sim:room-mic"}}}) {
        SCOPED_TRACE(options.dump());
        DiagnosticRig rig;
        MeasurementSession& s = *rig.session;
        // Bus, microphone and level are all set to something the run does not use: the run plays
        // on the left bus with the room microphone and not at -30 dB. Any value left over from it
        // would show.
        SessionAccess::set(s.selectedBusID(), rig.right().id);
        SessionAccess::set(s.selectedInputDevice(), std::nullopt);
        SessionAccess::set(s.signalLevelDb(), -30.0f);
        std::optional<Uuid> busDuring;
        auto following = s.diagnosticResult().changed.connect([&](const json&) {
            // Read while the operation is active, because afterwards the selection is expected to
            // be the right bus again.
            if (s.isOperationActive()) busDuring = s.selectedBusID().get();
        });
        // The wizard's level slider shows the session's level: never one outside its range.
        std::vector<float> levels;
        auto levelsFollowed = s.signalLevelDb().changed.connect([&](float level) { levels.push_back(level); });
        rig.run(rig.body(options));
        EXPECT_EQ(busDuring, rig.bus()) << "the run played on the bus it was given";
        // Passes as well when the level did not change at all; what it rules out is the run's -70
        // dB showing up in between.
        for (const float level : levels) {
            EXPECT_GE(level, MeasurementSignal::lowestLevelDb);
            EXPECT_LE(level, MeasurementSignal::highestLevelDb);
        }
        EXPECT_EQ(s.selectedBusID().get(), rig.right().id);
        EXPECT_EQ(s.selectedInputDevice().get(), std::nullopt);
        EXPECT_EQ(s.signalLevelDb().get(), -30.0f);
    }
}

TEST(DiagnosticRun, ASecondRunWhileOneIsActiveChangesNothing) {
    DiagnosticRig rig;
    MeasurementSession& s = *rig.session;
    // Started by hand, since `rig.run` would return only after the run had ended; `runID` is
    // stored for `ofRun`.
    rig.runID = s.startDiagnostic(rig.body()).value_or("");
    const auto operation = s.operationID().get();
    ASSERT_TRUE(operation);
    rig.machine.executor.advance(500ms);
    // The number of documents so far; the refused requests must not add one.
    const std::size_t stages = rig.stages.size();
    // These options are wrong in two ways, a folder outside the root and music without a path. A
    // second run that got as far as checking them would leave a failure document, so an unchanged
    // result shows it was turned away earlier.
    EXPECT_EQ(s.startDiagnostic(rig.body({{"directory", "../elsewhere"}, {"mode", "music"}})), std::nullopt);
    EXPECT_EQ(s.acceptDiagnostic(rig.body()), std::nullopt);
    EXPECT_EQ(rig.stages.size(), stages);
    EXPECT_EQ(s.operationID().get(), operation);
    EXPECT_EQ(s.diagnosticResult().get(), rig.ofRun({{"running", true}}));
    // The first run must still finish normally, untouched by the two requests.
    rig.finish();
    EXPECT_EQ(s.diagnosticResult().get()["running"], false);
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
}

TEST(DiagnosticRun, ACancelWhileItPlaysEndsTheRunWithoutWritingFiles) {
    DiagnosticRig rig;
    MeasurementSession& s = *rig.session;
    rig.runID = s.startDiagnostic(rig.body()).value_or("");
    // One second in, the run is in the middle of playing; the assertion on the phase makes sure of
    // it, so the cancel does not hit the preparation or the end.
    rig.machine.executor.advance(1s);
    ASSERT_EQ(s.phase().get().phaseCase(), MeasurementPhase::Case::playingSweep);
    // The cancel sets the phase, while the result document is written by the run itself when it
    // next checks. That is why time has to move on before the result is read.
    s.cancel();
    rig.machine.executor.advance(100ms);  // the run's next check
    EXPECT_EQ(s.diagnosticResult().get(),
              rig.ofRun({{"running", false}, {"error", std::string(TaskCancelled().what()) + " (bus \u201cLeft\u201d)"}}));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());  // as the cancel left it
    EXPECT_FALSE(SessionAccess::diagnosticMode(s));
    // Ending early does not bring the sound back: the bus stays muted after a cancel.
    EXPECT_TRUE(rig.left().isMuted);
    // `is_empty` throws when the path does not exist, so this also requires that the run had
    // already created the folder.
    EXPECT_TRUE(fs::is_empty(rig.root));
}

// A run ended by the panic or the master mute says in its result that it muted the bus, as the
// session's phase does; the bus stays muted.
TEST(DiagnosticRun, ARunEndedByThePanicOrTheMasterMuteNamesTheMuteItSet) {
    const struct {
        const char* end;
        // A plain function pointer is enough, as the lambdas capture nothing and get the
        // controller passed in.
        void (*press)(testing::FakeController&);
    } cases[] = {
        {"panic", [](testing::FakeController& c) { c.panic = true; }},
        {"master mute", [](testing::FakeController& c) { c.masterMuted = true; }},
    };
    // The same text is expected for both rows: the result names the mute but not which control
    // ended the run.
    const std::string expected = "Output settings changed; measurement discarded (bus \u201cLeft\u201d). "
                                 "The measurement muted \u201cLeft\u201d; it stays muted until you unmute it.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        DiagnosticRig rig;
        MeasurementSession& s = *rig.session;
        rig.runID = s.startDiagnostic(rig.body()).value_or("");
        rig.machine.executor.advance(1s);
        ASSERT_EQ(s.phase().get().phaseCase(), MeasurementPhase::Case::playingSweep);
        // Only sets a flag on the controller; the run notices it while `finish` advances the time.
        c.press(*rig.controller);
        rig.finish();
        EXPECT_EQ(s.diagnosticResult().get(), rig.ofRun({{"running", false}, {"error", expected}}));
        EXPECT_EQ(s.phase().get(), MeasurementPhase::error(expected));
        EXPECT_TRUE(rig.left().isMuted);
    }
}

TEST(DiagnosticRun, MusicFromAPipeOrAnAbsurdFileFailsAtOnce) {
    DiagnosticRig rig;
    const fs::path fifo = rig.temp.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nothing writes to the pipe: a blocking open would never return.
    rig.session->startDiagnostic(rig.body({{"mode", "music"}, {"path", fifo.string()}}));
    // No virtual time has been advanced, so the failure must be complete by the time
    // `startDiagnostic` returns.
    EXPECT_FALSE(rig.session->operationID().get());
    EXPECT_EQ(rig.session->diagnosticResult().get()["error"],
              fifo.string() + " is not a regular file: Invalid argument (bus \u201cLeft\u201d)");

    // A header declaring 10^9 Hz and a length to match.
    const fs::path absurd = rig.temp.path() / "absurd.wav";
    // Begins as a valid file, so the patched rate is what makes it unacceptable.
    writeMusic(absurd, 0.1, 44100, 0.4);
    {
        // Opened for reading and writing, which keeps the rest of the file; opening for output
        // alone would empty it. The block closes the stream, so the change is on disk before the
        // run starts.
        std::fstream f(absurd, std::ios::in | std::ios::out | std::ios::binary);
        const std::uint32_t rate = 1'000'000'000;
        // The sample rate of a WAV file with a plain header sits at byte 24: 12 bytes of RIFF
        // header, 8 of chunk header, then 2 each for format and channel count. Four bytes are
        // overwritten, in the machine's byte order, and WAV expects little-endian.
        f.seekp(24);
        f.write(reinterpret_cast<const char*>(&rate), 4);
    }
    rig.session->startDiagnostic(rig.body({{"mode", "music"}, {"path", absurd.string()}}));
    EXPECT_FALSE(rig.session->operationID().get());
    EXPECT_EQ(rig.session->diagnosticResult().get()["error"], "Invalid recording format (bus \u201cLeft\u201d)");
}

TEST(DiagnosticRun, ALinkSwappedInAfterTheCheckIsNotWrittenThrough) {
    DiagnosticRig rig;
    const fs::path outside = rig.temp.path() / "outside";
    fs::create_directories(outside);
    // The root has to exist so that the link can be placed in it, while "take" itself is still
    // missing when it is checked.
    fs::create_directories(rig.root);
    // The control API's check passes for a folder that does not exist yet ...
    const fs::path checked = MeasurementDirectory::resolve((rig.root / "take").string(), rig.root);
    EXPECT_EQ(checked, MeasurementDirectory::canonical(rig.root) / "take");
    // ... and a link to the outside takes its place before the run.
    fs::create_directory_symlink(outside, rig.root / "take");
    // Passes the path that was accepted a moment ago. The run has to resolve it afresh, because
    // the earlier answer no longer describes what is there.
    rig.run(rig.body({{"directory", (rig.root / "take").string()}}));
    // The text has no bus name at its end: like the folder outside the root in the failure table,
    // this is refused before the bus is selected.
    EXPECT_EQ(rig.session->diagnosticResult().get()["error"],
              MeasurementDirectory::outsideRootError(MeasurementDirectory::canonical(rig.root)).description);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
}

// Returns the single entry of `folder`, or an empty path when there are none or several. Callers
// need it because the export folder's name contains an id they do not know beforehand.
fs::path onlyExportFolder(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found.size() == 1 ? found.front() : fs::path();
}

TEST(DiagnosticRun, ExportCopiesTheRecordingsAndTheFinishedDocument) {
    DiagnosticRig rig;
    const fs::path exportFolder = rig.temp.path() / "Exports";
    fs::create_directories(exportFolder);
    // Storing a folder is what turns the export on; runs without one end after three documents
    // instead of four.
    MeasurementExporter::storeExportFolder(rig.settings, exportFolder);
    const auto stored = rig.settings.getString(MeasurementExporter::bookmarkKey);
    rig.run(rig.body({{"inputUID", "sim:room-mic"}}));

    // Running, the files written, exporting with the microphone and the warnings, finished.
    ASSERT_EQ(rig.stages.size(), 4u);
    const json& exporting = rig.stages[2];
    EXPECT_EQ(exporting["running"], true);
    EXPECT_EQ(exporting["exporting"], true);
    json captured = exporting;  // as the export writes it: finished, with every warning
    captured.erase("exporting");
    captured["running"] = false;
    EXPECT_TRUE(captured.contains("microphone"));
    EXPECT_EQ(captured["warnings"], json::array());
    const json& ended = rig.stages[3];
    const fs::path exported = onlyExportFolder(exportFolder);
    json expected = captured;
    // The finished document differs from the exported one by this entry alone.
    expected["exportedTo"] = exported.string();
    EXPECT_EQ(ended, expected);
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
    EXPECT_FALSE(SessionAccess::diagnosticMode(*rig.session));

    const std::string name = exported.filename().string();
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. It is 12 characters long, which is why the id is taken from `substr(12)`.
    ASSERT_EQ(name.rfind("Measurement-", 0), 0u);
    EXPECT_EQ(Uuid::parse(name.substr(12))->text(), name.substr(12));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(exported)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    // The export keeps the file names, so the last part of each path in the document is the name
    // expected in the folder.
    const auto last = [](const json& path) { return fs::path(path.get<std::string>()).filename().string(); };
    std::vector<std::string> want{last(captured["digital"]), last(captured["microphone"]), last(captured["source"]),
                                  "result.json"};
    // Both lists are sorted because a directory is listed in no particular order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want);
    std::ifstream in(exported / "result.json");
    const std::string metadata((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared character by character. The exported copy is built from `captured`, so it does not
    // contain "exportedTo".
    EXPECT_EQ(metadata, DiagnosticCapture::resultMetadata(captured));
    // Reads the original too, which shows that the recordings were copied, not moved.
    EXPECT_EQ(readWav(exported / last(captured["digital"])).samples, readWav(captured["digital"].get<std::string>()).samples);
    EXPECT_EQ(rig.settings.getString(MeasurementExporter::bookmarkKey), stored);  // fresh: nothing refreshed
}

TEST(DiagnosticRun, AFailedCopyLeavesNoExportFolderAndEndsIdle) {
    DiagnosticRig rig;
    const fs::path exportFolder = rig.temp.path() / "Exports";
    fs::create_directories(exportFolder);
    MeasurementExporter::storeExportFolder(rig.settings, exportFolder);
    // The second file vanishes just before the copy.
    rig.onStage = [](const json& document) {
        // Runs inside the notification of the exporting stage, after the recordings were written
        // and before they are copied.
        if (document.contains("exporting")) fs::remove(document["source"].get<std::string>());
    };
    rig.run(rig.body());
    const json& ended = rig.session->diagnosticResult().get();
    // A folder with part of the recordings must not remain, so the export has to clear away what
    // it had begun.
    EXPECT_TRUE(fs::is_empty(exportFolder));
    ASSERT_TRUE(ended.contains("exportError"));
    EXPECT_NE(ended["exportError"].get<std::string>().find(ended["source"].get<std::string>()), std::string::npos);
    // Built up from the second document, the one written after the files: it already has
    // everything but the ending. No microphone entry is added, since this run did not ask for one.
    json expected = rig.stages[1];
    expected["running"] = false;
    expected["warnings"] = json::array();
    // Taken over from the result, because the wording is not fixed here; the check above only
    // requires that it names the missing file.
    expected["exportError"] = ended["exportError"];
    EXPECT_EQ(ended, expected);
    // A failed export does not count as a failed run: the recordings exist, and the error is told
    // in the document alone.
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
}

TEST(DiagnosticRun, AStaleFolderReferenceIsRenewedOnlyWhileTheUserKeptTheFolder) {
    // The first pass leaves the settings alone during the export; in the second another folder is
    // chosen while it runs, and that choice must not be overwritten by the renewal.
    for (const bool chosenMeanwhile : {false, true}) {
        SCOPED_TRACE(chosenMeanwhile ? "another folder chosen during the export" : "kept");
        DiagnosticRig rig;
        const fs::path exportFolder = rig.temp.path() / "Exports";
        const fs::path other = rig.temp.path() / "Other";
        fs::create_directories(exportFolder);
        fs::create_directories(other);
        MeasurementExporter::storeExportFolder(rig.settings, exportFolder);
        const auto used = rig.settings.getString(MeasurementExporter::bookmarkKey);
        // The folder replaced by another at the same path: the reference is stale.
        fs::rename(exportFolder, rig.temp.path() / "Old");
        // The old folder lives on under the name "Old", so the path now leads to a different
        // folder from the one that was stored.
        fs::create_directories(exportFolder);
        if (chosenMeanwhile)
            rig.onStage = [&](const json& document) {
                // The choice is made at the exporting stage, when the run is already under way.
                if (document.contains("exporting")) MeasurementExporter::storeExportFolder(rig.settings, other);
            };
        rig.run(rig.body());
        EXPECT_FALSE(onlyExportFolder(exportFolder).empty());  // exported into the folder now at the path
        EXPECT_TRUE(rig.session->diagnosticResult().get().contains("exportedTo"));
        const auto stored = rig.settings.getString(MeasurementExporter::bookmarkKey);
        if (chosenMeanwhile) {
            // Storing the folder in empty settings gives the exact text to expect, so the test
            // does not depend on how a reference is written.
            InMemorySettings expected;
            MeasurementExporter::storeExportFolder(expected, other);
            EXPECT_EQ(stored, expected.getString(MeasurementExporter::bookmarkKey));
        } else {
            InMemorySettings renewed;
            MeasurementExporter::storeExportFolder(renewed, exportFolder);
            // The reference has to change although the path is the same, so it identifies the
            // folder itself and not just its path.
            EXPECT_NE(stored, used);
            EXPECT_EQ(stored, renewed.getString(MeasurementExporter::bookmarkKey));
        }
    }
}

}  // namespace
}  // namespace veltro
