#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltro {

// Reads one channel of an audio file as the taps of an FIR filter. Keeps no
// state; the taps keep the file's own sample rate (nothing is resampled).
struct FIRFileLoader {
    FIRFileLoader() = delete;

    struct LoadedIR {
        std::vector<float> coefficients;  // after truncation and normalisation
        double sampleRate = 0.0;          // the file's rate, Hz
        int channelCount = 0;             // channels of the file
        std::int64_t originalLength = 0;  // frames in the file before truncation
        std::filesystem::path url;
        // Frames the file's header declares: more than originalLength when the file ends early.
        std::int64_t declaredLength = 0;

        // "512 taps @ 44100Hz from ir.wav"
        std::string description() const;
        // What of the file is not in the taps, how many of how many: "only the first 8192 of its
        // 262144 samples are used", "the file ends after 150 of the 2048 samples its header
        // declares", or both joined by "; "; nothing when the taps are the whole file.
        std::optional<std::string> shortfall() const;
    };

    // The error under an invalid file: the reader's or the loader's own.
    struct FileError {
        std::string domain;  // "libsndfile" or "FIRFileLoader"
        int code = 0;
        std::string description;
    };

    class LoadError : public std::exception {
    public:
        enum class Case { invalidFile, tooLong, noChannels, empty, tooManyChannels, sampleRate, badSample, tooQuiet, silent };

        static LoadError invalidFile(std::filesystem::path url, FileError error);
        static LoadError tooLong(std::int64_t count, std::int64_t max);
        static LoadError noChannels();
        static LoadError empty();
        static LoadError tooManyChannels(const std::filesystem::path& url, int channels);
        static LoadError sampleRate(const std::filesystem::path& url, int rate);
        static LoadError badSample(const std::filesystem::path& url, std::int64_t frame, int channel);
        static LoadError tooQuiet(const std::filesystem::path& url);
        // Every kept sample of the channel is zero; `cut` when the file holds more than was read.
        static LoadError silent(const std::filesystem::path& url, int channel, std::size_t taps, std::int64_t length);

        Case errorCase() const noexcept { return case_; }
        const std::filesystem::path& url() const noexcept { return url_; }
        const FileError& fileError() const noexcept { return fileError_; }

        const std::string& errorDescription() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        LoadError(Case c, std::string description) : case_(c), description_(std::move(description)) {}

        Case case_;
        std::filesystem::path url_;
        FileError fileError_;
        std::string description_;
    };

    // Random access to a file's bytes; lets the loader read from something
    // other than a file on disk. Offsets and counts are in bytes.
    class ByteSource {
    public:
        virtual ~ByteSource() = default;
        virtual std::int64_t length() = 0;
        // whence is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or -1.
        virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
        // Returns the bytes copied, 0 at the end.
        virtual std::int64_t read(void* destination, std::int64_t count) = 0;
        virtual std::int64_t tell() = 0;
    };

    static constexpr std::size_t kDefaultMaxTaps = 8192;
    // What a file may be to become taps: more channels, or a rate outside
    // these, is no impulse response this program can use.
    static constexpr int kMaxChannels = 8;
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 384000;

    // Channel `channel` of the file (beyond the last reads the last), at most
    // `maxTaps` taps, scaled so the largest magnitude is 1 when `normalizePeak`.
    // Reads no more than `maxTaps` frames however long the file is. Only a
    // regular file is opened (a pipe, device or socket is refused at once);
    // a sample that is not finite is refused, subnormal ones read as 0, a
    // channel whose largest magnitude is subnormal is refused as too quiet, and
    // taps that are all zero are refused as silence (no filter plays nothing).
    static LoadedIR load(const std::filesystem::path& url, std::size_t channel = 0,
                         std::size_t maxTaps = kDefaultMaxTaps, bool normalizePeak = true);
    // The same over a byte source; `url` names it in the result and the errors.
    static LoadedIR load(ByteSource& source, const std::filesystem::path& url, std::size_t channel = 0,
                         std::size_t maxTaps = kDefaultMaxTaps, bool normalizePeak = true);

    // The taps converted from `fromRate` to `toRate` and scaled by fromRate/toRate, so that the
    // filter keeps its level; unchanged when the rates agree within 0.01 Hz. Throws what the
    // converter throws. Defined beside the recording's converter (Recording/FIRTapResampling.cpp).
    static std::vector<float> resampleTaps(const std::vector<float>& taps, double fromRate, double toRate);
};

}  // namespace veltro
