/*
 * Turns one channel of a sound file into FIR taps that are finite, free of subnormals and not all
 * zero. The two load overloads differ only in how they open the file, one by path and one through
 * callbacks onto a ByteSource; both hand the open handle to loadOpened. That checks the header,
 * reads in chunks up to the wanted number of taps, normalises them and fills a LoadedIR. Refusals
 * leave as a LoadError whose factory has already built the message. The path overload also watches
 * for a stop request, which takes precedence over what the cut-short read seems to show.
 */
#include "Measurement/Files/FIRFileLoader.hpp"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "Measurement/Files/SndfilePtr.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Core/StopRequest.hpp"
#include "Platform/Files/SoundFileLibrary.hpp"
#include "Platform/Files/SoundFileReader.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

const Logger& logger() {
    static const Logger log("FIRLoader");
    return log;
}

std::string fileName(const std::filesystem::path& url) { return url.filename().string(); }

// Converting a double outside the range of long long is undefined, so such values become 0. The
// limit lies just under 2^63, about 9.223e18, and the negated test catches NaN too, as every
// comparison with NaN is false.
long long truncated(double value) {
    if (!(std::fabs(value) < 9.2e18)) return 0;
    return static_cast<long long>(value);
}

// libsndfile's error for a failed open (file == nullptr) or a failed read.
FIRFileLoader::FileError readerError(SNDFILE* file) {
    return {"libsndfile", soundfile::error(file), soundfile::errorText(file)};
}

// Shared by the two exceptions a vector can raise when it cannot grow; the code -1 is the loader's
// own, not one of libsndfile's.
FIRFileLoader::FileError allocationError() {
    return {"FIRFileLoader", -1, "The operation couldn\u2019t be completed. (FIRFileLoader error -1.)"};
}

// Bytes per frame of an uncompressed sample type; 0 for any other.
std::int64_t frameBytes(const SF_INFO& info) {
    std::int64_t sample = 0;
    // The mask drops the container and byte order bits and leaves the sample encoding. 24-bit
    // stereo gives 3 * 2 = 6 bytes; compressed encodings have no fixed frame size and give 0.
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: sample = 1; break;
        case SF_FORMAT_PCM_16: sample = 2; break;
        case SF_FORMAT_PCM_24: sample = 3; break;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: sample = 4; break;
        case SF_FORMAT_DOUBLE: sample = 8; break;
        default: break;
    }
    return sample * info.channels;
}

// The frames a header declares when the file ends before them. libsndfile reads such a file as
// far as it goes and notes the sample chunk's declared and present sizes in its log
// ("data : 8192 (should be 600)", "SSND : ..."); the frames count is what is present.
std::int64_t declaredFrames(SNDFILE* file, const SF_INFO& info) {
    const std::int64_t bytesPerFrame = frameBytes(info);
    // Without a fixed frame size the byte counts in the log cannot be turned into frames, so the
    // count libsndfile reports stands.
    if (bytesPerFrame <= 0) return info.frames;
    const std::string log = soundfile::logText(file);
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        const std::size_t marker = line.find_first_not_of(' ');
        // Skips leading spaces, then compares the 7 characters that both prefixes have.
        if (marker == std::string::npos || (line.compare(marker, 7, "data : ") != 0 && line.compare(marker, 7, "SSND : ") != 0))
            continue;
        long long declared = 0;
        long long present = 0;
        // Both numbers must be found: a chunk line without the "should be" part yields one and is
        // passed over.
        if (std::sscanf(line.c_str() + marker + 7, "%lld (should be %lld)", &declared, &present) != 2) continue;
        if (declared <= present || present < 0) continue;
        // What the chunk holds besides whole frames (an offset field, a partial frame) counts once.
        const std::int64_t overhead = present - info.frames * bytesPerFrame;
        // With 4 bytes per frame, 150 frames present and "8192 (should be 600)", the overhead is
        // 600 - 600 = 0 and the result 8192 / 4 = 2048 frames. With 8 more bytes in the chunk,
        // 8200 and 608, the overhead is 8 and the result is again 2048.
        const auto frames = static_cast<std::int64_t>(std::llround(static_cast<double>(declared - overhead) /
                                                                    static_cast<double>(bytesPerFrame)));
        return std::max<std::int64_t>(frames, info.frames);
    }
    return info.frames;
}

// Frames per read; the interleaved buffer stays near 64 Ki samples whatever the channel count.
constexpr sf_count_t kChunkSamples = 65536;

// Expects a handle just opened, positioned at its first frame, and the info that the open filled
// in. The header checks come first because the chunk size, the channel index and the buffer all
// rest on them.
FIRFileLoader::LoadedIR loadOpened(SNDFILE* file, const SF_INFO& info, const std::filesystem::path& url,
                                   std::size_t channel, std::size_t maxTaps, bool normalizePeak) {
    // Has to precede the arithmetic below: channels - 1 would wrap around and the chunk size would
    // divide by zero.
    if (info.channels <= 0) throw FIRFileLoader::LoadError::noChannels();
    if (info.frames <= 0) throw FIRFileLoader::LoadError::empty();
    if (info.channels > FIRFileLoader::kMaxChannels)
        throw FIRFileLoader::LoadError::tooManyChannels(url, info.channels);
    if (info.samplerate < FIRFileLoader::kMinSampleRate || info.samplerate > FIRFileLoader::kMaxSampleRate)
        throw FIRFileLoader::LoadError::sampleRate(url, info.samplerate);

    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t ch = std::min(channel, channels - 1);
    // Compared as size_t and cast only when maxTaps is the smaller, so a huge maxTaps cannot turn
    // negative. A maxTaps of 0 reads nothing and ends in an empty list of taps, which the silence
    // checks let through.
    const sf_count_t wanted = maxTaps < static_cast<std::size_t>(info.frames) ? static_cast<sf_count_t>(maxTaps)
                                                                              : info.frames;

    // Only the frames that can become taps are read, a chunk at a time, so a long
    // or lying file costs no more memory than the taps themselves.
    std::vector<float> taps;
    sf_count_t delivered = 0;
    bool subnormals = false;
    try {
        // Stereo gives 65536 / 2 = 32768 frames per read, 8 channels give 8192.
        const sf_count_t chunkFrames = std::max<sf_count_t>(1, kChunkSamples / info.channels);
        // Sized by the smaller of chunk and need: 8192 taps of a stereo file take 16384 floats
        // rather than 65536.
        std::vector<float> chunk(static_cast<std::size_t>(std::min(chunkFrames, wanted)) * channels);
        while (delivered < wanted) {
            const sf_count_t request = std::min(chunkFrames, wanted - delivered);
            const sf_count_t got = soundfile::readFrames(file, chunk.data(), request);
            if (got > 0) {
                for (std::size_t frame = 0; frame < static_cast<std::size_t>(got); ++frame) {
                    // Samples are interleaved: in a stereo file, frame 3 of channel 1 sits at 3 *
                    // 2 + 1 = 7.
                    const float tap = chunk[frame * channels + ch];
                    // Checked before the peak search, which relies on finite values. The count
                    // delivered before this chunk plus the index in it gives the frame's position
                    // in the whole file.
                    if (!std::isfinite(tap))
                        throw FIRFileLoader::LoadError::badSample(
                            url, delivered + static_cast<sf_count_t>(frame), static_cast<int>(ch));
                    // Subnormal taps would only slow the convolution down.
                    const bool subnormal = std::fpclassify(tap) == FP_SUBNORMAL;
                    // Remembered because flushing to 0 erases the difference between a channel
                    // that is too quiet and one that is truly silent.
                    subnormals = subnormals || subnormal;
                    taps.push_back(subnormal ? 0.0f : tap);
                }
                delivered += got;
            }
            // A short read means either a failure or the end of the data, and only the error code
            // tells them apart. The end is no error here: the taps read so far are kept.
            if (got < request) {
                if (soundfile::error(file) != SF_ERR_NO_ERROR) {
                    throw FIRFileLoader::LoadError::invalidFile(url, readerError(file));
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // A LoadError thrown inside the block derives straight from std::exception, so neither
        // handler takes it and it leaves unchanged.
        throw FIRFileLoader::LoadError::invalidFile(url, allocationError());
    } catch (const std::length_error&) {
        throw FIRFileLoader::LoadError::invalidFile(url, allocationError());
    }
    // Reads that end early reveal the real length; otherwise the header's count stands. With 10000
    // frames stated and 8192 wanted, a stop at 5000 gives 5000, while a full read gives 10000.
    const std::int64_t originalLength = delivered < wanted ? delivered : info.frames;

    float peak = 0.0f;
    for (const float tap : taps) peak = std::max(peak, std::fabs(tap));
    // A channel of subnormal samples only: flushed to zeros, although the file
    // is not silent; scaling it up would overflow.
    if (peak == 0.0f && subnormals) throw FIRFileLoader::LoadError::tooQuiet(url);
    // Zeros as a filter silence the bus: no impulse response.
    if (peak == 0.0f && !taps.empty())
        throw FIRFileLoader::LoadError::silent(url, static_cast<int>(ch), taps.size(), originalLength);
    if (normalizePeak && !taps.empty()) {
        if (peak > 0.0f) {
            // The peak is a normal number, since subnormals became 0 above. Even the smallest one,
            // about 1.18e-38, has a reciprocal of about 8.5e37, which still fits a float.
            const float scale = 1.0f / peak;
            for (float& tap : taps) tap *= scale;
        }
    }

    const auto sampleRate = static_cast<double>(info.samplerate);
    logger().info("Loaded FIR: " + numtext::integer(static_cast<long long>(taps.size())) + " taps from " +
                  fileName(url) + " (ch " + numtext::integer(static_cast<long long>(ch)) + "/" +
                  numtext::integer(info.channels) + ", " + numtext::fixed(sampleRate, 6) + "Hz)");

    FIRFileLoader::LoadedIR result;
    // The move empties taps, so the log line above has to take their count first.
    result.coefficients = std::move(taps);
    result.sampleRate = sampleRate;
    result.channelCount = info.channels;
    result.originalLength = originalLength;
    // Needs the handle still open, as the declared length comes from its log. The maximum keeps
    // this at or above originalLength, and shortfall reports an early end exactly when it is
    // greater.
    result.declaredLength = std::max(originalLength, declaredFrames(file, info));
    result.url = url;
    return result;
}

// libsndfile's virtual I/O over a ByteSource.
sf_count_t sourceLength(void* user) { return static_cast<FIRFileLoader::ByteSource*>(user)->length(); }
// The user pointer is the ByteSource given to openVirtual; each of these callbacks casts it back.
// An offset and whence pass through unchanged because libsndfile uses the SEEK_ constants too.
sf_count_t sourceSeek(sf_count_t offset, int whence, void* user) {
    return static_cast<FIRFileLoader::ByteSource*>(user)->seek(offset, whence);
}
sf_count_t sourceRead(void* destination, sf_count_t count, void* user) {
    return static_cast<FIRFileLoader::ByteSource*>(user)->read(destination, count);
}
// Fills the table's write slot; the file is opened with SFM_READ, and a write would report 0 bytes
// taken.
sf_count_t sourceWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t sourceTell(void* user) { return static_cast<FIRFileLoader::ByteSource*>(user)->tell(); }

}  // namespace

std::string FIRFileLoader::LoadedIR::description() const {
    return numtext::integer(static_cast<long long>(coefficients.size())) + " taps @ " +
           numtext::integer(truncated(sampleRate)) + "Hz from " + fileName(url);
}

// The two tests are independent. With 100 taps, 150 frames found and 2048 declared, both hold and
// the text reads "only the first 100 of its 150 samples are used; the file ends after 150 of the
// 2048 samples its header declares".
std::optional<std::string> FIRFileLoader::LoadedIR::shortfall() const {
    std::string text;
    const auto used = static_cast<std::int64_t>(coefficients.size());
    if (used < originalLength)
        text = "only the first " + numtext::integer(used) + " of its " + numtext::integer(originalLength) +
               " samples are used";
    // The explicit std::string is needed because the conditional yields a plain character pointer,
    // and two of those cannot be added.
    if (declaredLength > originalLength)
        text += (text.empty() ? "" : "; ") + std::string("the file ends after ") + numtext::integer(originalLength) +
                " of the " + numtext::integer(declaredLength) + " samples its header declares";
    if (text.empty()) return std::nullopt;
    return text;
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::invalidFile(std::filesystem::path url, FileError error) {
    // The message is built first because the lines after it move url and error away.
    LoadError e(Case::invalidFile, "Cannot read " + fileName(url) + ": " + error.description);
    e.url_ = std::move(url);
    e.fileError_ = std::move(error);
    return e;
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::tooLong(std::int64_t count, std::int64_t max) {
    return LoadError(Case::tooLong,
                     "File is too long (" + numtext::integer(count) + " samples, max " + numtext::integer(max) + ")");
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::noChannels() {
    return LoadError(Case::noChannels, "File has no audio channels");
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::empty() { return LoadError(Case::empty, "File contains no samples"); }

FIRFileLoader::LoadError FIRFileLoader::LoadError::tooManyChannels(const std::filesystem::path& url, int channels) {
    LoadError e(Case::tooManyChannels, fileName(url) + " has " + numtext::integer(channels) +
                                           " channels; an impulse response has at most " +
                                           numtext::integer(kMaxChannels));
    e.url_ = url;
    return e;
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::sampleRate(const std::filesystem::path& url, int rate) {
    LoadError e(Case::sampleRate, fileName(url) + " has a sample rate of " + numtext::integer(rate) +
                                      " Hz; an impulse response needs " + numtext::integer(kMinSampleRate) + " to " +
                                      numtext::integer(kMaxSampleRate) + " Hz");
    e.url_ = url;
    return e;
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::badSample(const std::filesystem::path& url, std::int64_t frame,
                                                             int channel) {
    // The frame is counted from 0, the channel from 1.
    LoadError e(Case::badSample, fileName(url) + ": sample " + numtext::integer(frame) + " of channel " +
                                     numtext::integer(channel + 1) + " is not a finite number");
    e.url_ = url;
    return e;
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::tooQuiet(const std::filesystem::path& url) {
    LoadError e(Case::tooQuiet, fileName(url) + ": every sample is too small to be an impulse response");
    e.url_ = url;
    return e;
}

FIRFileLoader::LoadError FIRFileLoader::LoadError::silent(const std::filesystem::path& url, int channel, std::size_t taps,
                                                          std::int64_t length) {
    const std::string which = " of channel " + numtext::integer(channel + 1);
    const auto kept = static_cast<std::int64_t>(taps);
    // The wording depends on whether the file holds more than was kept: 8192 taps of 262144 frames
    // can only vouch for the first 8192, while equal counts allow "every sample".
    LoadError e(Case::silent,
                fileName(url) + (kept < length ? ": the first " + numtext::integer(kept) + " samples" + which +
                                                     " (of its " + numtext::integer(length) +
                                                     ", as many as a filter takes) are all zero"
                                               : ": every sample" + which + " is zero") +
                    ". It holds only silence, no impulse response; as a filter it would silence the bus.");
    e.url_ = url;
    return e;
}

FIRFileLoader::LoadedIR FIRFileLoader::load(const std::filesystem::path& url, std::size_t channel, std::size_t maxTaps,
                                            bool normalizePeak) {
    // The checks below go from cause to consequence: a file that did not open has no type to ask
    // about, and one that is not regular has no sound to read.
    const SoundFileReader reader(url);
    const auto stopped = [&] {
        return LoadError::invalidFile(url, {"FIRFileLoader", ECANCELED, stoprequest::kStoppedText});
    };
    if (const int error = reader.file().openError())
        throw LoadError::invalidFile(url, {"FIRFileLoader", error, std::strerror(error)});
    if (!reader.file().regular())
        throw LoadError::invalidFile(url, {"FIRFileLoader", EINVAL,
                                           "It is not a regular file (a folder, pipe, device or socket)."});
    // Comes before the check for a sound, since a stop while opening can leave none and would
    // otherwise be reported as a libsndfile error.
    if (reader.stopped()) throw stopped();
    if (!reader.sound()) throw LoadError::invalidFile(url, readerError(nullptr));
    try {
        LoadedIR loaded = loadOpened(reader.sound(), reader.info(), url, channel, maxTaps, normalizePeak);
        // A read cut off by a stop can look like an ordinary end of file and still produce taps,
        // so success is checked as well.
        if (reader.stopped()) throw stopped();
        return loaded;
    } catch (const LoadError&) {
        // What a stopped read left looks short or broken; it is neither.
        if (reader.stopped()) throw stopped();
        // With no stop requested the error is genuine and goes on unchanged.
        throw;
    }
}

// Borrows source for the length of the call: its address travels through libsndfile as the user
// pointer. This overload has no file type test and no stop request.
FIRFileLoader::LoadedIR FIRFileLoader::load(ByteSource& source, const std::filesystem::path& url, std::size_t channel,
                                            std::size_t maxTaps, bool normalizePeak) {
    SF_VIRTUAL_IO io{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};
    // libsndfile expects a zero format when opening for reading, hence the empty braces.
    SF_INFO info{};
    SndfilePtr file(soundfile::openVirtual(&io, SFM_READ, &info, &source));
    if (!file) throw LoadError::invalidFile(url, readerError(nullptr));
    return loadOpened(file.get(), info, url, channel, maxTaps, normalizePeak);
}

}  // namespace veltro
