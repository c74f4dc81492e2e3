// The stored taps of applied correction filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "Measurement/Files/FIRFileLoader.hpp"
#include "Measurement/Recording/CorrectionFilterFiles.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

TEST(CorrectionFilterFiles, TapsComeBackExactlyFromANewFileInAPrivateFolder) {
    TemporaryDirectory temp;
    const fs::path folder = temp.path() / "data" / "Correction Filters";
    // The values expose lossy storage: -1.5 would be changed by clamping to full scale, 1e-7 would
    // be rounded by a 16-bit format, and any scaling would show in all the non-zero taps.
    const std::vector<float> taps = {0.75f, -0.123456789f, 1e-7f, 0.0f, -1.5f};
    const BusCorrectionFIR first = CorrectionFilterFiles::store(folder, "Room correction wizard", taps, 44100.0);
    EXPECT_EQ(first.source, "Room correction wizard");
    EXPECT_EQ(first.taps, 5);
    EXPECT_EQ(first.sampleRate, 44100.0);
    // Neither folder exists beforehand, so store has to create both levels, and both must be open
    // to the owner alone. The mask keeps just the nine permission bits, so set-id and sticky bits
    // don't disturb the comparison.
    for (const fs::path& own : {folder, folder.parent_path()})
        EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all) << own;
    EXPECT_EQ(fs::status(folder / first.file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(CorrectionFilterFiles::load(folder, first), taps) << "not normalised, not cut";

    // Every filter gets a file of its own; the earlier one stays readable.
    const BusCorrectionFIR second = CorrectionFilterFiles::store(folder, "Room correction wizard", {1.0f}, 48000.0);
    // Both filters carry the same source text, so the file name can't be derived from that alone;
    // otherwise the second store would overwrite the first.
    EXPECT_NE(second.file, first.file);
    EXPECT_EQ(CorrectionFilterFiles::load(folder, first), taps);
    EXPECT_EQ(CorrectionFilterFiles::load(folder, second), std::vector<float>{1.0f});
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<fs::path>{first.file, second.file})) << "no temporary file left";

    // An empty filter is refused at store time, before a reference to it can exist.
    EXPECT_THROW((void)CorrectionFilterFiles::store(folder, "x", std::vector<float>{}, 48000.0), MeasurementFailure);

    // Two channels (an impulse response's left and right) come back apart; channels of unequal
    // length, or more than two, are refused.
    const std::vector<std::vector<float>> pair = {{1.0f, 0.5f, 0.0f}, {0.25f, -1.0f, 0.125f}};
    const BusCorrectionFIR stereo = CorrectionFilterFiles::storeChannels(folder, "Impulse response room.wav", pair, 48000.0);
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_EQ(stereo.taps, 3);
    EXPECT_EQ(CorrectionFilterFiles::loadChannels(folder, stereo), pair);
    // A mono filter written by store also loads through loadChannels, as a list holding one
    // channel.
    EXPECT_EQ(CorrectionFilterFiles::loadChannels(folder, first), std::vector<std::vector<float>>{taps});
    // The file holds two channels while the reference claims one. The load must fail, not hand
    // back just the left channel.
    BusCorrectionFIR namedMono = stereo;
    namedMono.channels = 1;
    EXPECT_THROW((void)CorrectionFilterFiles::loadChannels(folder, namedMono), MeasurementFailure);
    EXPECT_THROW((void)CorrectionFilterFiles::storeChannels(folder, "x", {{1.0f}, {1.0f, 0.5f}}, 48000.0), MeasurementFailure);
    EXPECT_THROW((void)CorrectionFilterFiles::storeChannels(folder, "x", {{1.0f}, {1.0f}, {1.0f}}, 48000.0), MeasurementFailure);
}

// A reference records the tap count and rate next to the file name, and load checks them against
// the file. A file swapped or altered since then is refused instead of being played as the wrong
// filter.
TEST(CorrectionFilterFiles, AFileThatIsMissingOrNotTheNamedFilterIsRefused) {
    TemporaryDirectory temp;
    const BusCorrectionFIR stored = CorrectionFilterFiles::store(temp.path(), "wizard", {0.5f, 0.25f, 0.125f}, 48000.0);
    struct Case {
        const char* what;
        BusCorrectionFIR reference;
    };
    BusCorrectionFIR longer = stored, shorter = stored, otherRate = stored, missing = stored;
    // The stored file has 3 taps, so 4 and 2 sit one step either side. Fewer taps named must fail
    // too: load may not quietly cut the filter to fit.
    longer.taps = 4;
    shorter.taps = 2;
    otherRate.sampleRate = 44100.0;
    missing.file = "gone.wav";
    for (const Case& c : {Case{"more taps named", longer}, Case{"fewer taps named", shorter},
                          Case{"another rate named", otherRate}}) {
        EXPECT_THROW((void)CorrectionFilterFiles::load(temp.path(), c.reference), MeasurementFailure) << c.what;
    }
    // A missing file surfaces as the loader's own error type, so callers of load have to handle
    // both this and MeasurementFailure.
    EXPECT_THROW((void)CorrectionFilterFiles::load(temp.path(), missing), FIRFileLoader::LoadError);
}

}  // namespace
}  // namespace veltro
