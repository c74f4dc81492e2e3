/*
 * Prepares the signal for a diagnostic capture, reads and writes the audio files around it, and
 * puts the outcome into JSON documents and warnings. A request read from JSON picks the signal by
 * its mode; for a sweep, buildSignal also returns the inverse filter that recordingWarnings needs
 * to get an impulse response from the recording. Bad requests and formats throw
 * MeasurementFailure, while failures of the system or of libsndfile throw PlatformFailure. The
 * functions keep no state of their own between calls.
 */
#include "Measurement/Recording/DiagnosticCapture.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <nlohmann/json.hpp>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/Analysis/RecordingChecks.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Measurement/Files/SndfilePtr.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Core/StopRequest.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/SoundFileLibrary.hpp"
#include "Platform/Files/SoundFileReader.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

namespace {

constexpr const char* kInvalidSweep = "Invalid sweep range";
constexpr const char* kMusicPathRequired = "Music path required";
constexpr const char* kCannotAllocate = "Cannot allocate excerpt";
constexpr const char* kInvalidCaptureFormat = "Invalid recording format";

constexpr float kDiagnosticToneFrequency = 1000.0f;
constexpr float kDiagnosticToneSeconds = 5.0f;
// Used both to generate the sweep and to check its recording; the two must agree, or the checks
// would assume a sweep of the wrong length.
constexpr float kSweepSeconds = 10.0f;
// Passed along with a music signal where a sweep passes its end frequency; the excerpt is not
// filtered to it here.
constexpr float kMusicMaximumFrequency = 20000.0f;
// Samples per read, whatever the channel count.
constexpr sf_count_t kCaptureChunkSamples = 65536;

// A missing key, null and a value of another type all give nothing, so the caller keeps its
// default.
std::optional<std::string> stringMember(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Integers count as numbers too: 50 and 50.0 give the same result.
std::optional<float> numberMember(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    return static_cast<float>(it->get<double>());
}

PlatformError posixError(int code, const std::string& what) {
    return {"POSIX", code, what + ": " + std::strerror(code), {}};
}

// Called with null where opening failed, as there is no handle yet to ask.
PlatformError sndfileError(SNDFILE* file) { return {"libsndfile", soundfile::error(file), soundfile::errorText(file), {}}; }

// A file in memory for libsndfile to write, so the finished bytes reach the disk
// in one atomic write.
struct MemoryFile {
    std::string bytes;
    // May lie beyond the end after a seek; read and write each deal with that.
    sf_count_t position = 0;

    static MemoryFile& of(void* user) { return *static_cast<MemoryFile*>(user); }
    static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).bytes.size()); }
    // Offsets count from the start, the position or the end: with 100 bytes, -20 from the end
    // gives 80. A target before the start returns -1 and leaves the position alone.
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        MemoryFile& m = of(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : length(user);
        if (base + offset < 0) return -1;
        m.position = base + offset;
        return m.position;
    }
    static sf_count_t read(void* out, sf_count_t count, void* user) {
        MemoryFile& m = of(user);
        // Clamped because a position past the end would make the difference negative; the read
        // then returns 0, the sign for end of data.
        const sf_count_t available = std::max<sf_count_t>(0, length(user) - m.position);
        const sf_count_t n = std::min(count, available);
        if (n > 0) std::memcpy(out, m.bytes.data() + m.position, static_cast<std::size_t>(n));
        m.position += n;
        return n;
    }
    static sf_count_t write(const void* in, sf_count_t count, void* user) {
        MemoryFile& m = of(user);
        const auto end = static_cast<std::size_t>(m.position + count);
        // Grows but never shrinks, so libsndfile can go back and rewrite the header without losing
        // the samples after it. A gap left by a seek past the end is filled with zeros.
        if (end > m.bytes.size()) m.bytes.resize(end);
        std::memcpy(m.bytes.data() + m.position, in, static_cast<std::size_t>(count));
        m.position += count;
        return count;
    }
    static sf_count_t tell(void* user) { return of(user).position; }
};

}  // namespace

// Does not refuse a request: a body that is no object gives the defaults, and a field that is
// missing or of the wrong type keeps its own. The mode is taken as written; buildSignal decides
// what it means.
DiagnosticRequest DiagnosticRequest::read(const nlohmann::json& body) {
    DiagnosticRequest request;
    if (!body.is_object()) return request;
    request.directory = stringMember(body, "directory");
    if (const auto bus = stringMember(body, "busID")) request.busID = Uuid::parse(*bus);
    request.inputUID = stringMember(body, "inputUID");
    if (const auto level = numberMember(body, "levelDb")) request.levelDb = *level;
    if (const auto mode = stringMember(body, "mode")) request.mode = *mode;
    if (const auto start = numberMember(body, "startHz")) request.startHz = *start;
    if (const auto end = numberMember(body, "endHz")) request.endHz = *end;
    request.path = stringMember(body, "path");
    return request;
}

namespace DiagnosticCapture {

// Modes other than "sweep" and "music" fall through to the 1 kHz tone of five seconds. Only the
// sweep comes with an inverse filter, so its absence later means that there is nothing to
// deconvolve.
DiagnosticSignal buildSignal(const DiagnosticRequest& request, double sourceRate, const MeasurementEngine& engine) {
    const float rate = static_cast<float>(sourceRate);
    if (request.mode == "sweep") {
        // The range must start at 20 Hz or above and end below half the rate: at 48000 Hz an end
        // of 23999 passes and 24000 is refused.
        const float start = request.startHz;
        const float end = request.endHz;
        // Written so that NaN fails every comparison.
        if (!(start >= 20.0f) || !(start < end) || !(end < rate * 0.5f)) throw MeasurementFailure::message(kInvalidSweep);
        MeasurementEngine::LogSweep sweep = engine.generateLogSweep(start, end, kSweepSeconds, rate);
        return {std::move(sweep.sweep), end, sweep.validTopHz, std::move(sweep.inverseFilter)};
    }
    if (request.mode == "music") {
        if (!request.path) throw MeasurementFailure::message(kMusicPathRequired);
        return {readMusicExcerpt(*request.path, sourceRate), kMusicMaximumFrequency};
    }
    return {engine.generateTestTone(kDiagnosticToneFrequency, 1.0f, kDiagnosticToneSeconds, rate), kDiagnosticToneFrequency};
}

// Returns the start of the file as one channel at `targetRate`, at most maximumExcerptSeconds long
// and scaled to a peak of 1. A stop request ends it with an ECANCELED failure rather than a
// shortened excerpt.
std::vector<float> readMusicExcerpt(const std::filesystem::path& path, double targetRate) {
    const SoundFileReader reader(path);
    const auto stopped = [&] { return PlatformFailure(posixError(ECANCELED, stoprequest::kStoppedText)); };
    if (const int error = reader.file().openError()) throw PlatformFailure(posixError(error, "Cannot open " + path.string()));
    if (!reader.file().regular()) throw PlatformFailure(posixError(EINVAL, path.string() + " is not a regular file"));
    // Asked before the sound handle is tested, so that a stop during opening is reported as a stop
    // and not as a libsndfile error.
    if (reader.stopped()) throw stopped();
    if (!reader.sound()) throw PlatformFailure(sndfileError(nullptr));
    SNDFILE* const file = reader.sound();
    const SF_INFO& info = reader.info();
    const double fileRate = info.samplerate;
    if (info.channels <= 0 || fileRate < minimumFileRate || fileRate > maximumFileRate)
        throw MeasurementFailure::message(kInvalidCaptureFormat);

    const sf_count_t limit = static_cast<sf_count_t>(maximumExcerptSeconds * fileRate);
    // A negative frame count is taken as an unknown length: the limit applies, and the loop ends
    // earlier if the data does.
    const sf_count_t frames = info.frames < 0 ? limit : std::min(info.frames, limit);
    const sf_count_t channels = info.channels;
    std::vector<float> mono;
    std::vector<float> chunk;
    try {
        // Reserved in full here, so that running out of memory shows up inside this try and the
        // push_back calls below need not reallocate.
        mono.reserve(static_cast<std::size_t>(frames));
        // Holds whole frames, at least one: with 6 channels, 65536 / 6 gives 10922 frames, or
        // 65532 samples.
        chunk.resize(static_cast<std::size_t>(std::max<sf_count_t>(kCaptureChunkSamples / channels, 1) * channels));
    } catch (const std::bad_alloc&) {
        throw MeasurementFailure::message(kCannotAllocate);
    }
    const sf_count_t chunkFrames = static_cast<sf_count_t>(chunk.size()) / channels;
    sf_count_t remaining = frames;
    while (remaining > 0) {
        const sf_count_t got = soundfile::readFrames(file, chunk.data(), std::min(chunkFrames, remaining));
        // End of data, a stop and an error all leave the loop here; the checks after it tell them
        // apart.
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0.0f;
            for (sf_count_t c = 0; c < channels; ++c) sum += chunk[static_cast<std::size_t>(f * channels + c)];
            // The average, not the sum: 0.5 on both channels stays 0.5.
            mono.push_back(sum / static_cast<float>(channels));
        }
        remaining -= got;
    }
    if (reader.stopped()) throw stopped();
    if (soundfile::error(file) != SF_ERR_NO_ERROR) throw PlatformFailure(sndfileError(file));

    // Resampling comes before the peak search because it can change the peak; scaling first would
    // not guarantee a peak of 1.
    std::vector<float> excerpt = MeasurementRecording::resample(mono, fileRate, targetRate);
    float peak = 0.0f;
    for (const float s : excerpt) peak = std::max(peak, std::fabs(s));
    // A silent excerpt stays all zeros; dividing by its peak would give NaN.
    if (peak > 0.0f)
        for (float& s : excerpt) s /= peak;
    return excerpt;
}

void writeFloatWav(const std::filesystem::path& file, const std::vector<float>& interleaved, int channels,
                   double sampleRate) {
    // Keeps the conversion to int below within range. NaN needs the finite test, as it would pass
    // both comparisons.
    if (channels <= 0 || !std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > INT_MAX)
        throw MeasurementFailure::message(kInvalidCaptureFormat);
    SF_INFO info{};
    // Rounded to whole hertz, so a reader has to allow for a difference from the rate passed in.
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (!soundfile::formatCheck(info)) throw MeasurementFailure::message(kInvalidCaptureFormat);
    // Encoded in memory, then written to a temporary file and renamed: a failed
    // write never leaves a partial file under the final name.
    MemoryFile memory;
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell};
    // `memory` is declared before the handle and so outlives it, which matters because closing the
    // handle still writes through the callbacks.
    SndfilePtr out(soundfile::openVirtual(&io, SFM_WRITE, &info, &memory));
    if (!out) throw PlatformFailure(sndfileError(nullptr));
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    // A short count is a failure as well. With no frames the write is skipped, but the file is
    // still finished and stored.
    if (frames > 0 && soundfile::writeFrames(out.get(), interleaved.data(), frames) != frames)
        throw PlatformFailure(sndfileError(out.get()));
    // Closing writes the header sizes; a failure there is a failed write too.
    if (soundfile::close(out.release()) != 0)
        throw PlatformFailure({"libsndfile", SF_ERR_SYSTEM, "Cannot finish " + file.string(), {}});
    std::string error;
    if (!writeFileAtomically(file, memory.bytes, &error))
        throw PlatformFailure({"libsndfile", SF_ERR_SYSTEM, "Cannot write " + file.string() + ": " + error, {}});
}

nlohmann::json capturedDocument(const Facts& facts) {
    nlohmann::json gaps = nlohmann::json::array();
    for (const PlaybackDropouts::Gap& g : facts.dropouts.gaps)
        gaps.push_back({{"atSeconds", g.atSeconds}, {"samples", g.samples}, {"refusedBlocks", g.refusedBlocks}});
    // nlohmann makes an object of this list because each entry is a pair that starts with a
    // string. "running" is true here and false in failureDocument, so a reader can tell the two
    // apart by it.
    nlohmann::json document{{"running", true},
                          {"directory", facts.directory},
                          {"busID", facts.busID.text()},
                          {"mode", facts.mode},
                          {"sourceRate", facts.sourceRate},
                          {"deviceRate", facts.deviceRate},
                          {"levelDb", facts.levelDb},
                          {"underrunSamples", facts.underrunSamples},
                          {"oversizeBails", facts.oversizeBails},
                          {"ioFrames", facts.ioFrames},
                          {"digital", facts.digital},
                          {"source", facts.source},
                          {"dropouts",
                           {{"missingSamples", facts.dropouts.missingSamples()},
                            {"missingMs", facts.dropouts.missingMilliseconds()},
                            {"refusedBlocks", facts.dropouts.refusedBlocks()},
                            {"gaps", std::move(gaps)}}}};
    // Left out when there is no measured top, so a reader must expect the key to be absent.
    if (facts.measuredTopHz > 0.0f) document["measuredUpToHz"] = facts.measuredTopHz;
    return document;
}

// An empty string means that there is nothing to warn about.
std::string dropoutWarning(const PlaybackDropouts& dropouts) {
    if (dropouts.empty()) return {};
    return "The output ran out of audio while the signal played: " + dropouts.text();
}

// `request` and `inverseFilter` must belong to the signal that was played, since the range and the
// impulse response are checked against each other's sweep. Without an inverse filter or a
// recording, the checks get an empty impulse response.
std::vector<std::string> recordingWarnings(const std::vector<float>& recording, const DiagnosticRequest& request,
                                           const std::vector<float>& inverseFilter, double sourceRate,
                                           float measuredTopHz, const MeasurementEngine& engine) {
    std::vector<float> impulse =
        inverseFilter.empty() || recording.empty() ? std::vector<float>{} : engine.deconvolve(recording, inverseFilter);
    std::vector<std::string> warnings = RecordingChecks::warnings(
        recording, impulse, RecordingChecks::Sweep{request.startHz, request.endHz, kSweepSeconds, sourceRate, measuredTopHz});
    // Gives the buffer up to the engine, so it has to come after the checks that read it.
    MeasurementEngine::reuseDeconvolution(std::move(impulse));
    return warnings;
}

nlohmann::json failureDocument(const std::string& error) { return nlohmann::json{{"running", false}, {"error", error}}; }

std::string resultMetadata(const nlohmann::json& document) {
    // nlohmann's objects keep their keys sorted; invalid UTF-8 is replaced, not thrown.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Stores the refreshed bookmark only while the setting still holds the one that was used. If "A"
// was used but "B" has been stored meanwhile, "B" stays and the result is false, as it is when no
// bookmark is stored.
bool keepRefreshedBookmark(Settings& settings, const std::string& used, const std::string& refreshed) {
    const auto stored = settings.getString(MeasurementExporter::bookmarkKey);
    if (!stored || *stored != used) return false;
    settings.setString(MeasurementExporter::bookmarkKey, refreshed);
    return true;
}

}  // namespace DiagnosticCapture

}  // namespace veltro
