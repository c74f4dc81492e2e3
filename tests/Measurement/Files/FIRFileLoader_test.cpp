/*
 * Loads impulse responses as filter taps and compares the samples, metadata, log line and exact
 * error wording with what was put into each file. The tests write small files through libsndfile
 * into a temporary directory, load them back, and either inspect the taps or catch the LoadError
 * and check its case and text. Damaged files start as whole ones that are then cut short. A
 * ten-minute file is computed by an in-memory byte source that counts reads, so the cost of a load
 * can be checked too. Resampling is judged by the frequency response of the taps.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Measurement/Files/FIRFileLoader.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Paths.hpp"
#include "support/ImpulseResponseSignals.hpp"

using namespace veltro;

namespace {

using Writer = std::function<void(SNDFILE*)>;

// Opens the WAV, hands the open handle to `write`, and closes it before returning, because
// libsndfile settles the sizes in the header on close and the loader must read a finished file.
// The check on the handle is an EXPECT because ASSERT needs a function returning void; the `if`
// below therefore keeps a failed open from reaching the writer.
std::filesystem::path writeFile(const std::filesystem::path& path, int format, int channels, int rate,
                                const Writer& write) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason of the last failed open.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file) {
        write(file);
        sf_close(file);
    }
    return path;
}

// `samples` are interleaved, so one frame takes `channels` values in a row. The frame count is an
// integer division: six values in two channels make three frames, and an incomplete last frame
// would be left out.
std::filesystem::path writeFloats(const std::filesystem::path& path, int channels, const std::vector<float>& samples,
                                  int rate = 48000) {
    return writeFile(path, SF_FORMAT_FLOAT, channels, rate, [&](SNDFILE* f) {
        sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    });
}

// The largest magnitude whatever its sign, so a tap of -1 counts as a peak of 1. No taps give 0.
float peakOf(const std::vector<float>& taps) {
    float peak = 0.0f;
    for (const float t : taps) peak = std::max(peak, std::fabs(t));
    return peak;
}

}  // namespace

TEST(FIRFileLoader, ReadsEverySampleTypeAsFloat) {
    TemporaryDirectory dir;
    const std::vector<short> shorts{-32768, 16384, 0, 32767};
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int. Full
    // scale is 2^31, so 1 << 30 reads as 0.5, and 2147483647 / 2^31 rounds to exactly 1.0 as a
    // float.
    const std::vector<int> ints{2147483647, -2147483647 - 1, 1 << 30, 0};
    // 256 is the smallest step that survives in 24 bits: 256 / 2^31 = 1 / 8388608, the third value
    // expected below.
    const std::vector<int> ints24{-2147483647 - 1, 1 << 30, 256, 0};  // the top 24 bits are kept
    const std::vector<float> floats{0.25f, -0.75f, 1.5f, 0.0f};
    // The writers capture the vectors above by reference and run only in the loop below, so those
    // vectors must outlive the table.
    const struct {
        const char* name;
        int format;
        Writer write;
        std::vector<float> expected;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_PCM_16, [&](SNDFILE* f) { sf_writef_short(f, shorts.data(), 4); },
         {-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}},
        {"pcm24.wav", SF_FORMAT_PCM_24, [&](SNDFILE* f) { sf_writef_int(f, ints24.data(), 4); },
         {-1.0f, 0.5f, 1.0f / 8388608.0f, 0.0f}},
        {"pcm32.wav", SF_FORMAT_PCM_32, [&](SNDFILE* f) { sf_writef_int(f, ints.data(), 4); },
         {1.0f, -1.0f, 0.5f, 0.0f}},
        {"float.wav", SF_FORMAT_FLOAT, [&](SNDFILE* f) { sf_writef_float(f, floats.data(), 4); }, floats},
    };
    for (const auto& c : cases) {
        const auto path = writeFile(dir.path() / c.name, c.format, 1, 44100, c.write);
        // The last argument turns normalising off. With it on, the taps would be scaled to a peak
        // of 1 and the 1.5 in the float file could not come back as it was written.
        const auto ir = FIRFileLoader::load(path, 0, 8192, false);
        EXPECT_EQ(ir.coefficients, c.expected) << c.name;
        EXPECT_EQ(ir.sampleRate, 44100.0);
        EXPECT_EQ(ir.channelCount, 1);
        EXPECT_EQ(ir.originalLength, 4);
        EXPECT_EQ(ir.url, path);
    }
}

TEST(FIRFileLoader, ChannelBeyondTheLastReadsTheLast) {
    TemporaryDirectory dir;
    const auto path = writeFloats(dir.path() / "stereo.wav", 2, {0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f});
    // Channels count from zero, so 5 is beyond a stereo file and must give the same taps as
    // channel 1 instead of an error.
    const struct {
        std::size_t channel;
        std::vector<float> taps;
    } cases[] = {{0, {0.1f, 0.3f, 0.5f}}, {1, {-0.2f, -0.4f, -0.6f}}, {5, {-0.2f, -0.4f, -0.6f}}};
    for (const auto& c : cases) {
        const auto ir = FIRFileLoader::load(path, c.channel, 8192, false);
        EXPECT_EQ(ir.coefficients, c.taps) << "channel " << c.channel;
        EXPECT_EQ(ir.channelCount, 2);
    }
}

TEST(FIRFileLoader, TruncatesToMaxTapsBeforeNormalising) {
    TemporaryDirectory dir;
    std::vector<float> samples(10000);
    // The sine stays within 0.3, so the two samples set below decide the peak: -0.375 among the
    // first 8192 and 0.9 after them. Normalising before the cut would scale by 1 / 0.9 and leave
    // the kept peak near 0.42.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    samples[100] = -0.375f;  // the peak of the kept taps
    samples[9000] = 0.9f;    // beyond the kept taps
    const auto path = writeFloats(dir.path() / "long.wav", 1, samples);

    // The defaults are at work here: first channel, 8192 taps, normalised. `originalLength` still
    // tells the length before the cut.
    const auto ir = FIRFileLoader::load(path);
    ASSERT_EQ(ir.coefficients.size(), 8192u);
    EXPECT_EQ(ir.originalLength, 10000);
    EXPECT_EQ(peakOf(ir.coefficients), 1.0f);
    EXPECT_EQ(ir.coefficients[100], -1.0f);
    // The factor is formed first and then multiplied in, since the comparison is exact: dividing
    // each sample by 0.375 may round differently in the last bit.
    const float scale = 1.0f / 0.375f;
    for (std::size_t i = 0; i < 8192; ++i) ASSERT_EQ(ir.coefficients[i], samples[i] * scale) << i;

    // A limit above the file's length adds no padding; the 10000 samples come back unchanged.
    const auto raw = FIRFileLoader::load(path, 0, 20000, false);
    EXPECT_EQ(raw.coefficients, samples);
    EXPECT_EQ(raw.originalLength, 10000);

    // A limit of zero gives no taps and no error, even with normalising on, where there is no peak
    // to divide by.
    const auto none = FIRFileLoader::load(path, 0, 0);
    EXPECT_TRUE(none.coefficients.empty());
    EXPECT_EQ(none.originalLength, 10000);
}

// The file written whole, then cut `frames` frames after the start of its samples (found by
// the chunk that holds them), so that its header declares more than is there.
std::filesystem::path cutAfter(const std::filesystem::path& path, const std::string& chunk, std::size_t chunkHeader,
                               std::size_t frames, std::size_t frameBytes) {
    // The bytes are read in binary and held in a std::string, which may contain zeros; writing it
    // back below goes by its size and does not stop at the first zero.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t at = bytes.find(chunk);
    EXPECT_NE(at, std::string::npos);
    // `chunkHeader` is the distance from the chunk's name to its first sample: 8 bytes for a WAV's
    // "data" (name and size), 16 for an AIFF's "SSND" (name, size, offset and block size). For the
    // mono float WAV, 150 frames of 4 bytes keep 600 bytes of samples.
    bytes.resize(at + chunkHeader + frames * frameBytes);
    // The temporary stream closes at the end of this statement, so the shortened file is on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// What of a file becomes taps, said as it is: silence is refused with its reason, a long file
// says how many of its samples were used, a file that ends before its header says so.
TEST(FIRFileLoader, SilentCutAndTruncatedFilesSayWhatTheyHold) {
    TemporaryDirectory dir;
    // The only sound lies beyond the default 8192 taps, so what would be kept is silent although
    // the file is not.
    std::vector<float> lateSound(10000, 0.0f);
    lateSound[9000] = 0.5f;
    std::vector<float> long256k(262144, 0.0f);
    long256k[10] = 0.25f;
    std::vector<float> stereoRightSilent(2 * 64, 0.0f);
    stereoRightSilent[2 * 3] = 0.5f;  // left only
    // The impulse sits at sample 3, well inside the 150 frames left after the cut; otherwise the
    // cut file would be refused as silent before its shortfall could be read.
    std::vector<float> impulse(2048, 0.0f);
    impulse[3] = 0.5f;
    const auto truncatedWav = [&] {
        return cutAfter(writeFloats(dir.path() / "short.wav", 1, impulse), "data", 8, 150, 4);
    };
    // A second container with its own chunk layout and 16-bit stereo frames. Value 6 of the
    // interleaved data is frame 3 on the left, the channel the case loads.
    const auto truncatedAiff = [&] {
        const auto path = dir.path() / "short.aiff";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        std::vector<short> frames(2 * 2048, 0);
        frames[6] = 16384;
        sf_writef_short(file, frames.data(), 2048);
        sf_close(file);
        return cutAfter(path, "SSND", 16, 150, 4);
    };
    // Each case fills at most one of `refused` and `shortfall`. With neither, the file must load
    // whole and report no shortfall; refused cases leave `taps` at 0, as nothing is loaded to
    // count.
    struct Case {
        const char* what;
        std::function<std::filesystem::path()> file;
        std::size_t channel;
        std::optional<std::string> refused;    // the error's text
        std::optional<std::string> shortfall;  // what the loaded taps say
        std::size_t taps = 0;
    };
    // The files are made by functions called in the loop, so each is written just before it is
    // loaded. Channels are passed from zero but named from one in the messages: channel 1 is
    // reported as "channel 2".
    const std::vector<Case> cases = {
        {"all zero", [&] { return writeFloats(dir.path() / "zero.wav", 1, std::vector<float>(64, 0.0f)); }, 0,
         "zero.wav: every sample of channel 1 is zero. It holds only silence, no impulse response; as a filter it "
         "would silence the bus.",
         std::nullopt},
        {"silent right channel", [&] { return writeFloats(dir.path() / "half.wav", 2, stereoRightSilent); }, 1,
         "half.wav: every sample of channel 2 is zero. It holds only silence, no impulse response; as a filter it "
         "would silence the bus.",
         std::nullopt},
        {"sound after the kept taps", [&] { return writeFloats(dir.path() / "late.wav", 1, lateSound); }, 0,
         "late.wav: the first 8192 samples of channel 1 (of its 10000, as many as a filter takes) are all zero. It "
         "holds only silence, no impulse response; as a filter it would silence the bus.",
         std::nullopt},
        {"256k taps", [&] { return writeFloats(dir.path() / "long.wav", 1, long256k); }, 0, std::nullopt,
         "only the first 8192 of its 262144 samples are used", 8192},
        {"truncated WAV", truncatedWav, 0, std::nullopt,
         "the file ends after 150 of the 2048 samples its header declares", 150},
        {"truncated AIFF", truncatedAiff, 0, std::nullopt,
         "the file ends after 150 of the 2048 samples its header declares", 150},
        {"whole file", [&] { return writeFloats(dir.path() / "whole.wav", 1, impulse); }, 0, std::nullopt,
         std::nullopt, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = c.file();
        try {
            const auto ir = FIRFileLoader::load(path, c.channel);
            EXPECT_FALSE(c.refused) << "loaded " << ir.description();
            EXPECT_EQ(ir.coefficients.size(), c.taps);
            // Two optionals are compared, so an empty expectation also demands that the loader
            // reports nothing.
            EXPECT_EQ(ir.shortfall(), c.shortfall);
            EXPECT_EQ(peakOf(ir.coefficients), 1.0f);
        } catch (const FIRFileLoader::LoadError& error) {
            // This must be an ASSERT: an unexpected refusal leaves `c.refused` empty, and the last
            // check dereferences it.
            ASSERT_TRUE(c.refused) << error.errorDescription();
            EXPECT_EQ(error.errorCase(), FIRFileLoader::LoadError::Case::silent);
            EXPECT_EQ(error.errorDescription(), *c.refused);
        }
    }
}

TEST(FIRFileLoader, DescriptionAndLogLine) {
    TemporaryDirectory dir;
    const auto path = writeFloats(dir.path() / "ir.wav", 2, std::vector<float>(2 * 600, 0.25f), 44100);
    // The log capture has to be in place before the load whose line it is to hold.
    ScopedMemoryLog log;
    // Channel 3 is asked of a stereo file, so the last one is read. The log line names it by its
    // index from zero, followed by the channel count: "ch 1/2".
    const auto ir = FIRFileLoader::load(path, 3, 512);
    EXPECT_EQ(ir.description(), "512 taps @ 44100Hz from ir.wav");
    EXPECT_TRUE(log.sink().contains("FIRLoader", "Loaded FIR: 512 taps from ir.wav (ch 1/2, 44100.000000Hz)"));

    // Built by hand to reach a rate that is not whole: 47999.9 is cut to 47999 in the description,
    // not rounded to 48000.
    FIRFileLoader::LoadedIR fractional{std::vector<float>(4096), 47999.9, 1, 4096, "/x/room.wav", 4096};
    EXPECT_EQ(fractional.description(), "4096 taps @ 47999Hz from room.wav");
}

TEST(FIRFileLoader, ErrorTexts) {
    using E = FIRFileLoader::LoadError;
    // The errors are built directly, without a file. A path is shortened to its file name in the
    // text, and what() must give the same words as errorDescription().
    const std::pair<E, const char*> cases[] = {
        {E::invalidFile("/tmp/a/x.wav", {"libsndfile", 1, "Format not recognised."}),
         "Cannot read x.wav: Format not recognised."},
        {E::tooLong(10000, 8192), "File is too long (10000 samples, max 8192)"},
        {E::noChannels(), "File has no audio channels"},
        {E::empty(), "File contains no samples"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(FIRFileLoader, UnreadableAndEmptyFiles) {
    TemporaryDirectory dir;
    const auto text = dir.path() / "x.wav";
    std::ofstream(text) << "This is not audio, just some text that happens to be named like a WAV file.\n";
    // A valid header with no frames: libsndfile can open it, so it is told apart from an
    // unreadable file.
    const auto empty = writeFloats(dir.path() / "empty.wav", 1, {});

    const struct {
        std::filesystem::path path;
        FIRFileLoader::LoadError::Case errorCase;
        // Only the start is fixed here, since the rest is the file reader's own wording.
        std::string prefix;
    } cases[] = {
        {text, FIRFileLoader::LoadError::Case::invalidFile, "Cannot read x.wav: "},
        {dir.path() / "missing.wav", FIRFileLoader::LoadError::Case::invalidFile, "Cannot read missing.wav: "},
        {empty, FIRFileLoader::LoadError::Case::empty, "File contains no samples"},
    };
    for (const auto& c : cases) {
        try {
            FIRFileLoader::load(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const FIRFileLoader::LoadError& e) {
            EXPECT_EQ(e.errorCase(), c.errorCase) << e.what();
            const std::string description = e.errorDescription();
            EXPECT_EQ(description.substr(0, c.prefix.size()), c.prefix);
            if (c.errorCase == FIRFileLoader::LoadError::Case::invalidFile) {
                // The reader's reason follows, as the reader words it.
                EXPECT_GT(description.size(), c.prefix.size()) << description;
                EXPECT_EQ(description.substr(c.prefix.size()), e.fileError().description);
                EXPECT_EQ(e.url(), c.path);
            }
        }
    }
}

namespace {

// A ten-minute 16-bit stereo WAV that exists only as arithmetic, counting the bytes read from it.
class LongWavSource final : public FIRFileLoader::ByteSource {
public:
    static constexpr std::int64_t kRate = 48000;
    // 48000 x 600 = 28,800,000 frames, or 115,200,000 bytes of samples, which still fits the
    // 32-bit sizes of a WAV header.
    static constexpr std::int64_t kFrames = kRate * 600;
    static constexpr std::int64_t kBlockAlign = 4;
    static constexpr std::int64_t kHeaderBytes = 44;
    static constexpr std::int64_t kDataBytes = kFrames * kBlockAlign;

    // The fields must add up to the 44 bytes of `header_`: 12 for the RIFF part, 24 for the format
    // chunk and 8 for the name and size of the data chunk. Adding a field means changing
    // kHeaderBytes as well, because byteAt() starts the samples there.
    LongWavSource() {
        std::size_t at = 0;
        auto put = [&](const char* tag) {
            for (int i = 0; i < 4; ++i) header_[at++] = static_cast<unsigned char>(tag[i]);
        };
        // WAV numbers are stored lowest byte first, whatever the byte order of the machine.
        auto putLE = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) header_[at++] = static_cast<unsigned char>(v >> (8 * i));
        };
        put("RIFF");
        // The RIFF size leaves out its own name and size field: 44 - 8 = 36 header bytes plus the
        // samples.
        putLE(static_cast<std::uint32_t>(36 + kDataBytes), 4);
        put("WAVE");
        put("fmt ");
        putLE(16, 4);
        putLE(1, 2);  // integer PCM
        putLE(2, 2);
        putLE(static_cast<std::uint32_t>(kRate), 4);
        putLE(static_cast<std::uint32_t>(kRate * kBlockAlign), 4);
        putLE(static_cast<std::uint32_t>(kBlockAlign), 2);
        putLE(16, 2);
        put("data");
        putLE(static_cast<std::uint32_t>(kDataBytes), 4);
    }

    // Sample of `channel` at `frame`.
    static std::int16_t sample(std::int64_t frame, int channel) {
        // The remainder lies in 0 to 19999, so the value stays within -10000 to 9999 and fits 16
        // bits. The channel's offset of 5000 keeps left and right apart: frame 0 gives -10000 and
        // -5000, so reading the wrong channel shows at once.
        return static_cast<std::int16_t>((frame * 37 + channel * 5000) % 20000 - 10000);
    }

    std::int64_t bytesRead() const { return bytesRead_; }

    std::int64_t length() override { return kHeaderBytes + kDataBytes; }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : length();
        // A target before the start is refused and the position stays where it was. One beyond the
        // end is accepted, and read() then returns 0 bytes.
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return position_;
    }
    std::int64_t read(void* destination, std::int64_t count) override {
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, length() - position_));
        auto* out = static_cast<unsigned char*>(destination);
        for (std::int64_t i = 0; i < n; ++i) out[i] = byteAt(position_ + i);
        position_ += n;
        // Bytes read twice count twice, which is why the test allows more than the header's 44
        // bytes.
        bytesRead_ += n;
        return n;
    }
    std::int64_t tell() override { return position_; }

private:
    unsigned char byteAt(std::int64_t offset) const {
        if (offset < kHeaderBytes) return header_[static_cast<std::size_t>(offset)];
        const std::int64_t data = offset - kHeaderBytes;
        // Each frame is four bytes: left low, left high, right low, right high. Offset 50 is data
        // byte 6, so frame 1, channel 1 (6 % 4 / 2), low byte. Its sample is 37 + 5000 - 10000 =
        // -4963, or 0xEC9D as unsigned bits, so offset 50 gives 0x9D and offset 51 gives 0xEC.
        const auto value = static_cast<std::uint16_t>(sample(data / kBlockAlign, static_cast<int>(data % 4 / 2)));
        return static_cast<unsigned char>(data % 2 == 0 ? value & 0xff : value >> 8);
    }

    std::array<unsigned char, kHeaderBytes> header_{};
    std::int64_t position_ = 0;
    std::int64_t bytesRead_ = 0;
};

}  // namespace

TEST(FIRFileLoader, ReadsNoMoreThanMaxTapsFramesOfALongFile) {
    LongWavSource source;
    // The path opens nothing here; the bytes come from `source`, and the path supplies the name in
    // the description.
    const auto ir = FIRFileLoader::load(source, "/music/ten-minutes.wav", 1, 8192, false);
    EXPECT_EQ(ir.originalLength, LongWavSource::kFrames);
    EXPECT_EQ(ir.channelCount, 2);
    ASSERT_EQ(ir.coefficients.size(), 8192u);
    for (std::size_t i = 0; i < ir.coefficients.size(); ++i) {
        ASSERT_EQ(ir.coefficients[i], static_cast<float>(LongWavSource::sample(static_cast<std::int64_t>(i), 1)) / 32768.0f)
            << i;
    }
    // The header (libsndfile may read parts of it twice) and 8192 frames; never the 115 MB of the whole file.
    constexpr std::int64_t kHeaderAllowance = 1024;
    // 1024 + 8192 x 4 = 33792 bytes at most. The lower bound that follows shows the samples really
    // came through this counter.
    EXPECT_LE(source.bytesRead(), kHeaderAllowance + 8192 * LongWavSource::kBlockAlign);
    EXPECT_GE(source.bytesRead(), 8192 * LongWavSource::kBlockAlign);
    EXPECT_EQ(ir.description(), "8192 taps @ 48000Hz from ten-minutes.wav");
}

namespace {

using veltro::test::magnitudeAt;

// Scans in 1 Hz steps with both ends included. Only a strictly larger magnitude replaces the best,
// so the lowest frequency wins a tie, and taps without any response give `from`.
double loudestBetween(const std::vector<float>& taps, double rate, double from, double to) {
    double best = from;
    double bestMagnitude = 0.0;
    for (double hz = from; hz <= to; hz += 1.0) {
        const double m = magnitudeAt(taps, hz, rate);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = hz;
        }
    }
    return best;
}

}  // namespace

TEST(FIRFileLoader, ResampledTapsKeepTheirFrequenciesAndLevel) {
    // A decaying 1 kHz ring of 0.1 s: 4410 samples at 44.1 kHz become about 4800 at 48 kHz. If the
    // taps were only relabelled with the new rate, the peak would move to 1000 x 48000 / 44100 =
    // 1088 Hz, far outside the 10 Hz allowed.
    std::vector<float> ring(4410);
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<float>(std::exp(-static_cast<double>(i) / 800.0) * std::cos(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    const std::vector<float> converted = FIRFileLoader::resampleTaps(ring, 44100.0, 48000.0);
    EXPECT_NEAR(static_cast<double>(converted.size()), 4800.0, 2.0);
    EXPECT_NEAR(loudestBetween(converted, 48000.0, 900.0, 1100.0), 1000.0, 10.0);
    // The gain of a filter comes from the sum over its taps, so more taps of the same height would
    // be louder: 20 log10(48000 / 44100) = 0.74 dB. The 0.1 dB limit therefore requires the
    // resampling to make up for the changed tap count.
    const double before = 20.0 * std::log10(magnitudeAt(ring, 500.0, 44100.0));
    const double after = 20.0 * std::log10(magnitudeAt(converted, 500.0, 48000.0));
    EXPECT_NEAR(after, before, 0.1);

    // Rates 0.005 Hz apart count as equal, and the taps come back bit for bit.
    EXPECT_EQ(FIRFileLoader::resampleTaps(ring, 48000.0, 48000.005), ring);
}

TEST(FIRFileLoader, HostileFilesAreRefusedWithTheirReason) {
    TemporaryDirectory dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> withNaN(64, 0.25f), withInf(64, 0.25f);
    withNaN[17] = nan;
    withInf[40] = -inf;
    const auto fifo = dir.path() / "pipe.wav";
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // A loader that opened it before checking what kind of file it is would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zeroBytes = dir.path() / "zero-bytes.wav";
    std::ofstream(zeroBytes).close();
    const auto truncatedHeader = dir.path() / "truncated.wav";
    std::ofstream(truncatedHeader, std::ios::binary) << "RIFF\x24\x00\x00\x00WAVEfmt ";
    using C = FIRFileLoader::LoadError::Case;
    // `text` is compared as a beginning, so the directory and the broken files give only the part
    // that does not depend on the reader's wording. 1e-42 is below the smallest normal float,
    // about 1.2e-38.
    const struct {
        std::filesystem::path path;
        C errorCase;
        std::string text;
    } cases[] = {
        {writeFloats(dir.path() / "nan.wav", 1, withNaN), C::badSample,
         "nan.wav: sample 17 of channel 1 is not a finite number"},
        {writeFloats(dir.path() / "inf.wav", 1, withInf), C::badSample,
         "inf.wav: sample 40 of channel 1 is not a finite number"},
        {writeFloats(dir.path() / "subnormal.wav", 1, std::vector<float>(64, 1e-42f)), C::tooQuiet,
         "subnormal.wav: every sample is too small to be an impulse response"},
        {writeFloats(dir.path() / "many.wav", 32, std::vector<float>(32 * 16, 0.5f)), C::tooManyChannels,
         "many.wav has 32 channels; an impulse response has at most 8"},
        {writeFloats(dir.path() / "fast.wav", 1, std::vector<float>(16, 0.5f), 1'000'000), C::sampleRate,
         "fast.wav has a sample rate of 1000000 Hz; an impulse response needs 8000 to 384000 Hz"},
        {fifo, C::invalidFile, "Cannot read pipe.wav: It is not a regular file (a folder, pipe, device or socket)."},
        {dir.path(), C::invalidFile, "Cannot read "},
        {zeroBytes, C::invalidFile, "Cannot read zero-bytes.wav: "},
        {truncatedHeader, C::invalidFile, "Cannot read truncated.wav: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        try {
            FIRFileLoader::load(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const FIRFileLoader::LoadError& e) {
            EXPECT_EQ(e.errorCase(), c.errorCase) << e.what();
            EXPECT_EQ(e.errorDescription().substr(0, c.text.size()), c.text);
        }
    }
    // Subnormal samples among ordinary ones read as zeros.
    std::vector<float> mixed(64, 0.0f);
    mixed[0] = 0.5f;
    // Normalising doubles these samples, and 2e-42 can still be held as a subnormal float, so the
    // exact zero expected below cannot come from the scaling alone.
    mixed[3] = 1e-42f;
    const auto ir = FIRFileLoader::load(writeFloats(dir.path() / "mixed.wav", 1, mixed));
    EXPECT_EQ(ir.coefficients[0], 1.0f);
    EXPECT_EQ(ir.coefficients[3], 0.0f);
}
