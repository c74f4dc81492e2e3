/*
 * Exercises the diagnostic capture from request to result document. A JSON request is read
 * leniently into typed fields, a signal is built from it (tone, sweep or music excerpt), and float
 * WAV files are written and read back. The facts of a run then become a JSON document, with
 * playback gaps also put into words. Failures are compared by their text, because that text ends
 * up in the failure document. The last test covers the rule for replacing a stored folder
 * bookmark.
 */
#include "Measurement/Recording/DiagnosticCapture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/WavContents.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::readWav;
using testing::WavContents;

// Turns the outcome of a call into one string. The "platform: " prefix tells a system failure from
// a measurement failure, so a test also pins which of the two types was thrown. Other exceptions
// pass through and fail the test.
std::string failureText(const std::function<void()>& run) {
    try {
        run();
    } catch (const MeasurementFailure& failure) {
        return failure.text();
    } catch (const PlatformFailure& failure) {
        return "platform: " + failure.error().description;
    }
    // Reached when nothing was thrown; the marker can't be mistaken for an empty failure text.
    return "<none>";
}

TEST(DiagnosticRequest, ValuesOfAnotherTypeCountAsAbsent) {
    const auto request = DiagnosticRequest::read(nlohmann::json::parse(R"({
        "directory": 3, "busID": "not-a-uuid", "inputUID": ["mic"], "levelDb": "-30",
        "mode": true, "startHz": "40", "endHz": null, "path": {}})"));
    EXPECT_FALSE(request.directory || request.busID || request.inputUID || request.path);
    // From here the expected values are the defaults: a field with the wrong type leaves its
    // default in place and doesn't fail the whole request. A number in quotes, such as "-30", is
    // not converted.
    EXPECT_EQ(request.levelDb, -24.0f);
    EXPECT_EQ(request.mode, "tone");
    EXPECT_EQ(request.startHz, 20.0f);
    EXPECT_EQ(request.endHz, 16000.0f);
    // A root that is not an object gives a request of defaults too, without throwing.
    EXPECT_EQ(DiagnosticRequest::read(nlohmann::json::array()).mode, "tone");
    EXPECT_EQ(DiagnosticRequest::read(nlohmann::json::parse(R"({"levelDb": false})")).levelDb, -24.0f);

    const std::string bus = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto given = DiagnosticRequest::read(nlohmann::json::parse(
        R"({"directory": "~/x", "busID": ")" + bus +
        R"(", "inputUID": "mic-1", "levelDb": -30, "mode": "Sweep", "startHz": 40.5, "endHz": 8000, "path": "/a.wav"})"));
    EXPECT_EQ(given.directory, "~/x");
    ASSERT_TRUE(given.busID.has_value());
    // The id is given in lower case and comes back in upper case, so comparisons with the original
    // text must allow for that.
    EXPECT_EQ(given.busID->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(given.inputUID, "mic-1");
    // An integer in the JSON is accepted where a float is wanted; just the kind "number" counts.
    EXPECT_EQ(given.levelDb, -30.0f);
    EXPECT_EQ(given.mode, "Sweep");
    EXPECT_EQ(given.startHz, 40.5f);
    EXPECT_EQ(given.endHz, 8000.0f);
    EXPECT_EQ(given.path, "/a.wav");
    // 1e300 is a valid double but beyond the range of float. It arrives as infinity, so reading
    // does no range check and later steps can't assume a finite level.
    EXPECT_EQ(DiagnosticRequest::read(nlohmann::json::parse(R"({"levelDb": 1e300})")).levelDb,
              std::numeric_limits<float>::infinity());
}

TEST(DiagnosticSignal, ModesAndSweepRange) {
    const MeasurementEngine engine;
    DiagnosticRequest request;
    // A request left at its defaults gives the tone: 1000 Hz, amplitude 1, 5 seconds. The
    // requested level isn't applied to the samples here.
    const auto tone = DiagnosticCapture::buildSignal(request, 48000.0, engine);
    EXPECT_EQ(tone.samples, engine.generateTestTone(1000.0f, 1.0f, 5.0f, 48000.0f));
    EXPECT_EQ(tone.maximumFrequency, 1000.0f);
    request.mode = "Sweep";  // any other text plays the tone
    EXPECT_EQ(DiagnosticCapture::buildSignal(request, 48000.0, engine).samples, tone.samples);

    request.mode = "sweep";
    const auto sweep = DiagnosticCapture::buildSignal(request, 48000.0, engine);
    EXPECT_EQ(sweep.samples, engine.generateLogSweep(20.0f, 16000.0f, 10.0f, 48000.0f).sweep);
    // maximumFrequency follows the signal: the tone's own frequency, or the end of the sweep.
    EXPECT_EQ(sweep.maximumFrequency, 16000.0f);
    request.startHz = 100.0f;
    request.endHz = 23999.0f;
    // Half of 48000 Hz is 24000 Hz. An end of 23999 is accepted, while 24000 itself is in the
    // refused list below.
    EXPECT_EQ(DiagnosticCapture::buildSignal(request, 48000.0, engine).maximumFrequency, 23999.0f);

    // Every ordering comparison with NaN is false, so a check that merely asks whether a value is
    // too low or too high would let it through. Both ends are tried for that reason.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float start, end;
    } refused[] = {{19.9f, 16000.0f}, {1000.0f, 1000.0f}, {2000.0f, 1000.0f}, {20.0f, 24000.0f},
                   {nan, 16000.0f},   {20.0f, nan},       {20.0f, std::numeric_limits<float>::infinity()}};
    for (const auto& r : refused) {
        request.startHz = r.start;
        request.endHz = r.end;
        EXPECT_EQ(failureText([&] { DiagnosticCapture::buildSignal(request, 48000.0, engine); }), "Invalid sweep range")
            << r.start << " " << r.end;
    }

    request.mode = "music";
    // The request still holds the last refused range, with an infinite end. Getting the path
    // message shows that music mode doesn't look at the sweep range.
    EXPECT_EQ(failureText([&] { DiagnosticCapture::buildSignal(request, 48000.0, engine); }), "Music path required");
}

// Gives each music test its own temporary folder and a generator for sine files of chosen rate,
// channel count, length and level.
class DiagnosticMusicExcerptTest : public ::testing::Test {
protected:
    // All channels carry the same 440 Hz sine in phase, with channel c at amplitude / (c + 1).
    // Mixing therefore can't cancel the signal, yet the channels differ. The file goes through
    // writeFloatWav, so these tests depend on the writer as well as the reader.
    fs::path writeMusic(const char* name, int rate, int channels, double seconds, float amplitude) {
        const fs::path file = temp.path() / name;
        const auto frames = static_cast<std::size_t>(seconds * rate);
        std::vector<float> samples(frames * static_cast<std::size_t>(channels));
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    amplitude / static_cast<float>(c + 1) *
                    static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(f) / rate));
        DiagnosticCapture::writeFloatWav(file, samples, channels, rate);
        return file;
    }

    TemporaryDirectory temp;
};

TEST_F(DiagnosticMusicExcerptTest, StereoFileIsMixedResampledAndNormalised) {
    const auto excerpt = DiagnosticCapture::readMusicExcerpt(writeMusic("short.wav", 44100, 2, 1.0, 0.4f), 48000.0);
    // One second at 44100 Hz becomes one second at 48000 Hz. Two samples of slack allow for the
    // resampler's rounding at the ends.
    EXPECT_NEAR(static_cast<double>(excerpt.size()), 48000.0, 2.0);
    float peak = 0.0f;
    for (const float s : excerpt) peak = std::max(peak, std::fabs(s));
    // The channels peak near 0.4 and 0.2, so neither of them nor their sum of 0.6 reaches 1.0. A
    // peak of exactly 1 can come from normalisation alone.
    EXPECT_FLOAT_EQ(peak, 1.0f);

    const auto silent = DiagnosticCapture::readMusicExcerpt(writeMusic("silent.wav", 48000, 1, 0.5, 0.0f), 48000.0);
    // Silence has a peak of zero. Dividing by it would fill the excerpt with NaN, so the zeros
    // must come back unchanged: 0.5 s at 48000 Hz is 24000 samples.
    EXPECT_EQ(silent, std::vector<float>(24000, 0.0f));

    const auto longFile = DiagnosticCapture::readMusicExcerpt(writeMusic("long.wav", 8000, 3, 21.0, 0.5f), 8000.0);
    // 21 seconds are written and 20 come back, so the excerpt is capped by time. The rates match,
    // which makes the count exact: 160000 of 168000 frames.
    EXPECT_EQ(longFile.size(), 20u * 8000u);
}

TEST_F(DiagnosticMusicExcerptTest, OnlyReadableRegularAudioFilesAreOpened) {
    const fs::path fifo = temp.path() / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it in the ordinary way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(failureText([&] { DiagnosticCapture::readMusicExcerpt(fifo, 48000.0); }),
              "platform: " + fifo.string() + " is not a regular file: Invalid argument");
    // A directory is turned away by the same check as the FIFO.
    EXPECT_NE(failureText([&] { DiagnosticCapture::readMusicExcerpt(temp.path(), 48000.0); }).find("not a regular"),
              std::string::npos);
    EXPECT_EQ(failureText([&] { DiagnosticCapture::readMusicExcerpt(temp.path() / "missing.wav", 48000.0); })
                  .rfind("platform: Cannot open", 0),
              0u);
    // A regular file with the right extension but no audio inside. The refusal has to come from
    // parsing the content, not from the name.
    ASSERT_TRUE(writeFileAtomically(temp.path() / "text.wav", "not audio at all"));
    EXPECT_EQ(failureText([&] { DiagnosticCapture::readMusicExcerpt(temp.path() / "text.wav", 48000.0); })
                  .rfind("platform: ", 0),
              0u);
}

TEST_F(DiagnosticMusicExcerptTest, AbsurdFileRatesAreRefusedBeforeReading) {
    // A WAV header declaring 10^9 Hz (and a matching byte rate) over a tiny file.
    const fs::path file = writeMusic("fast.wav", 48000, 1, 0.01, 0.5f);
    std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint32_t rate = 1000000000u;
    const std::uint32_t byteRate = 0xFFFFFFFFu;
    // In the plain WAV header the rate is the 32-bit field at byte 24 and the byte rate follows at
    // 28, so the two writes run on from one seek. The rest of the file stays valid.
    patch.seekp(24);
    patch.write(reinterpret_cast<const char*>(&rate), 4);
    patch.write(reinterpret_cast<const char*>(&byteRate), 4);
    patch.close();
    EXPECT_EQ(failureText([&] { DiagnosticCapture::readMusicExcerpt(file, 48000.0); }), "Invalid recording format");
    // The lower bound gives the same message: 4000 Hz is refused, while the 8000 Hz file in the
    // excerpt test above is read.
    EXPECT_EQ(failureText([&] { DiagnosticCapture::readMusicExcerpt(writeMusic("low.wav", 4000, 1, 0.1, 0.5f), 48000.0); }),
              "Invalid recording format");
}

TEST(DiagnosticWav, InterleavedFloatFilesReadBack) {
    TemporaryDirectory temp;
    const std::vector<float> interleaved{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f};  // 3 whole frames
    DiagnosticCapture::writeFloatWav(temp.path() / "d.wav", interleaved, 2, 44100.0);
    const WavContents wav = readWav(temp.path() / "d.wav");
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Seven values at two channels make three frames and one left over. The odd value is dropped,
    // so six come back; they match bit for bit because the file stores floats.
    EXPECT_EQ(wav.samples, std::vector<float>(interleaved.begin(), interleaved.begin() + 6));

    DiagnosticCapture::writeFloatWav(temp.path() / "empty.wav", {}, 1, 48000.0);
    // No samples still gives a readable file with a proper header.
    EXPECT_EQ(readWav(temp.path() / "empty.wav").channels, 1);

    const struct {
        int channels;
        double rate;
    } refused[] = {{0, 48000.0}, {-1, 48000.0}, {2, 0.0}, {2, -48000.0},
                   {2, std::numeric_limits<double>::quiet_NaN()}, {2, 1e12}};
    // Rates must be checked while still doubles: NaN and 1e12 have no int value, and converting
    // them would be undefined behaviour. A header field can't hold them either.
    for (const auto& r : refused) {
        EXPECT_EQ(failureText([&] { DiagnosticCapture::writeFloatWav(temp.path() / "bad.wav", interleaved, r.channels, r.rate); }),
                  "Invalid recording format")
            << r.channels << " " << r.rate;
        // The refusal comes before the file is created, so no empty file is left under the name.
        EXPECT_FALSE(fs::exists(temp.path() / "bad.wav"));
    }
    // The parent folder "no" doesn't exist, and the writer reports that instead of creating it.
    EXPECT_EQ(failureText([&] { DiagnosticCapture::writeFloatWav(temp.path() / "no" / "d.wav", interleaved, 1, 48000.0); })
                  .rfind("platform: ", 0),
              0u);

    // A write that fails leaves the name as it was and no partial file beside it.
    fs::create_directories(temp.path() / "taken.wav" / "inside");
    EXPECT_EQ(failureText([&] { DiagnosticCapture::writeFloatWav(temp.path() / "taken.wav", interleaved, 1, 48000.0); })
                  .rfind("platform: ", 0),
              0u);
    // A non-empty directory holds the target name, so a file can't take its place. It must survive
    // the attempt.
    EXPECT_TRUE(fs::is_directory(temp.path() / "taken.wav"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path())) ++entries;
    // Also covers the earlier refusals: neither bad.wav nor the folder "no" may have appeared.
    EXPECT_EQ(entries, 3u);  // d.wav, empty.wav, taken.wav
}

}  // namespace
}  // namespace veltro

namespace veltro {
namespace {

TEST(DiagnosticDocument, CapturedDocumentAndItsMetadata) {
    DiagnosticCapture::Facts facts;
    facts.directory = "/m";
    facts.busID = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    facts.mode = "Sweep";
    facts.sourceRate = 48000.0;
    facts.deviceRate = 44100.0;
    facts.levelDb = -24.0f;
    facts.underrunSamples = 3;
    facts.oversizeBails = 0;
    facts.ioFrames = 220500;
    facts.digital = "/m/S-digital.wav";
    facts.source = "/m/S-source.wav";
    facts.dropouts = PlaybackDropouts{{{1.25, 480, 0}, {3.5, 96, 1}}, 2, 48000.0, false};
    nlohmann::json document = DiagnosticCapture::capturedDocument(facts);
    // Pins the number of keys, so a field added to or dropped from the document fails here and its
    // readers can be checked along with it.
    EXPECT_EQ(document.size(), 13u);
    EXPECT_EQ(document["running"], true);  // the recording's checks are still to come
    // The totals are derived from the gaps: 480 + 96 = 576 samples counted over both channels,
    // which is 288 frames, or 6.0 ms at 48000 Hz.
    EXPECT_EQ(document["dropouts"],
              nlohmann::json::parse(R"({"missingSamples": 576, "missingMs": 6.0, "refusedBlocks": 1, "gaps": [
                  {"atSeconds": 1.25, "samples": 480, "refusedBlocks": 0},
                  {"atSeconds": 3.5, "samples": 96, "refusedBlocks": 1}]})"));
    EXPECT_EQ(document["busID"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(document["mode"], "Sweep");
    // Rates stay floating point even when whole, and counts stay integers, so a reader sees a
    // stable number type.
    EXPECT_TRUE(document["sourceRate"].is_number_float());
    EXPECT_TRUE(document["ioFrames"].is_number_integer());
    EXPECT_EQ(document["ioFrames"], 220500);

    document["microphone"] = "/m/S-mic.wav";
    const std::string metadata = DiagnosticCapture::resultMetadata(document);
    // The metadata is the same document as text, including the microphone key added after the
    // capture. Nothing is lost or reshaped on the way.
    EXPECT_EQ(nlohmann::json::parse(metadata), document);
    EXPECT_LT(metadata.find("\"busID\""), metadata.find("\"deviceRate\""));  // sorted keys
    EXPECT_LT(metadata.find("\"digital\""), metadata.find("\"running\""));
    EXPECT_NE(metadata.find("\n  \"running\": true"), std::string::npos);  // pretty-printed

    // What went missing, in words: how much, how long, and where in the signal.
    const struct {
        PlaybackDropouts dropouts;
        const char* warning;
    } warnings[] = {
        {PlaybackDropouts{{}, 2, 48000.0, false}, ""},
        {facts.dropouts,
         "The output ran out of audio while the signal played: 576 samples (6.0 ms) and 1 refused block were missing "
         "in 2 places of the signal, at 1.25, 3.50 s."},
        {PlaybackDropouts{{{0.5, 1, 0}}, 1, 48000.0, false},
         "The output ran out of audio while the signal played: 1 sample (0.0 ms) was missing in one place of the "
         "signal, at 0.50 s."},
        {PlaybackDropouts{{{0.1, 256, 0}, {0.2, 256, 0}, {0.3, 256, 0}, {0.4, 256, 0}, {0.5, 256, 0}, {0.6, 256, 0},
                           {0.7, 256, 0}, {0.8, 256, 0}, {0.9, 256, 0}, {1.0, 256, 0}},
                          2, 44100.0, false},
         "The output ran out of audio while the signal played: 2560 samples (29.0 ms) were missing in 10 places of the "
         "signal, at 0.10, 0.20, 0.30, 0.40, 0.50, 0.60, 0.70, 0.80 s and 2 more."},
    };
    // Rows cover no gaps (empty text), a refused block, the singular forms and a long list. In the
    // last row 2560 samples over 2 channels at 44100 Hz give 29.0 ms, and after eight positions
    // the rest is a count. Refused blocks are left out of the sentence when there are none.
    for (const auto& w : warnings) EXPECT_EQ(DiagnosticCapture::dropoutWarning(w.dropouts), w.warning);

    // A gap that lasts several polls is one place; a clean poll between two makes two.
    PlaybackDropouts polled{{}, 2, 48000.0, false};
    for (const auto& [at, samples] : std::vector<std::pair<double, std::int64_t>>{
             {1.0, 0}, {1.02, 512}, {1.02, 1536}, {1.04, 0}, {2.5, 96}, {2.52, 0}})
        polled.poll(at, samples, 0);
    // Each poll passes the samples newly missing since the one before, and neighbouring polls add
    // up: 512 + 1536 = 2048, dated by the first, 1.02. The zero at 1.04 closes that gap, so 96 at
    // 2.5 starts another.
    EXPECT_EQ(polled.gaps, (std::vector<PlaybackDropouts::Gap>{{1.02, 2048, 0}, {2.5, 96, 0}}));

    EXPECT_EQ(DiagnosticCapture::failureDocument("Missing bus"),
              nlohmann::json::parse(R"({"running": false, "error": "Missing bus"})"));
}

// A compare-and-replace: the refreshed bookmark is stored while the setting still equals the one
// that was used, and the result says whether that happened.
TEST(DiagnosticDocument, RefreshedBookmarkIsKeptOnlyWhileTheUsedOneIsStored) {
    InMemorySettings settings;
    const std::string key(MeasurementExporter::bookmarkKey);
    EXPECT_FALSE(DiagnosticCapture::keepRefreshedBookmark(settings, "used", "new"));  // absent differs
    EXPECT_FALSE(settings.contains(key));
    settings.setString(key, "chosen meanwhile");
    // A folder chosen while the capture ran has replaced the used bookmark. Writing the refreshed
    // one now would undo that choice.
    EXPECT_FALSE(DiagnosticCapture::keepRefreshedBookmark(settings, "used", "new"));
    EXPECT_EQ(settings.getString(key), "chosen meanwhile");
    settings.setString(key, "used");
    EXPECT_TRUE(DiagnosticCapture::keepRefreshedBookmark(settings, "used", "new"));
    EXPECT_EQ(settings.getString(key), "new");
}

}  // namespace
}  // namespace veltro
