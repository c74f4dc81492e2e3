#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <sndfile.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include <sys/stat.h>

#include <QTimer>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Routing/Core/ImpulseResponseImport.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Routing/BusRoutingSections.hpp"
#include "support/ImpulseResponseSignals.hpp"

namespace veltro::testing {
namespace {

std::filesystem::path writeWav(const std::filesystem::path& path, int channels, const std::vector<float>& samples,
                               int rate = 48000) {
    return test::writeFloatWav(path, channels, samples, rate);
}

using test::magnitudeAt;

using Gain = std::array<double, 2>;  // left, right

// Where the bus's gain is compared: frequencies that every filter below tells apart.
const std::vector<double> kProbe = {1000.0, 6000.0, 12000.0};

// The gains a pair of filters has at kProbe.
std::vector<Gain> gainsOf(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<Gain> gains;
    for (double hz : kProbe) gains.push_back({magnitudeAt(left, hz, 48000.0), magnitudeAt(right, hz, 48000.0)});
    return gains;
}

// Equal within 2 % (the path's interpolation ripple), or both near zero.
bool near(const std::vector<Gain>& actual, const std::vector<Gain>& expected) {
    if (actual.size() != expected.size()) return false;
    for (std::size_t i = 0; i < actual.size(); ++i)
        for (std::size_t c = 0; c < 2; ++c)
            if (std::abs(actual[i][c] - expected[i][c]) > 0.02 * expected[i][c] + 0.005) return false;
    return true;
}

class ImpulseResponseImportTest : public BusControlTest {
protected:
    // The capture plays an impulse of kPulse on every channel once per kPeriod frames; the device
    // keeps the last two periods it played.
    static constexpr std::size_t kPeriod = 12000;
    static constexpr float kPulse = 0.5f;
    static constexpr double kStep = 48000.0 / kPeriod;

    ImpulseResponseImportTest() {
        device = addNamedDevice("usb:desk", "Desk Monitor");
        machine().hardware.setRecording(device, 2 * kPeriod, true);
        presetBuses({bus});
        DspAppStateTestAccess::resolveDeviceIDs(state());
    }
    void start() {
        std::vector<float> pulses(2 * kPeriod, 0.0f);
        pulses[0] = pulses[1] = kPulse;
        SimulatedSignalSpec spec;
        spec.kind = SimulatedSignalSpec::Kind::Wav;
        spec.path = writeWav(dir.path() / "pulses.wav", 2, pulses).string();
        spec.amplitude = 1.0;
        machine().hardware.setCaptureSignal(SimulatedSignal::make(spec));
        state().processing().startProcessing();
        ASSERT_TRUE(state().status().isProcessing.get());
        ASSERT_NE(running(), nullptr);
        ASSERT_TRUE(machine().runUntilPublished());
    }
    std::shared_ptr<OutputBus> running() { return state().router().bus(bus.id); }
    std::size_t firCount() {
        auto out = running();
        return out ? out->dsp().firFilterCount() : 0u;
    }
    // The bus's gain on each channel at each of `frequencies` (multiples of kStep), read from what
    // the device played once the filters in force have settled. The played signal repeats every
    // kPeriod frames, so a DFT over one period reads the whole path's response at those frequencies
    // exactly, wherever the impulse falls in it and however the path delays or interpolates it.
    std::vector<Gain> heard(const std::vector<double>& frequencies = kProbe) {
        machine().run(1.0);
        const SimulatedRecording r = machine().hardware.recording(device);
        std::vector<Gain> gains;
        if (r.channels < 2 || r.samples.size() < kPeriod * r.channels) return gains;
        const std::size_t from = r.samples.size() / r.channels - kPeriod;
        for (double hz : frequencies) {
            Gain g;
            for (std::uint32_t c = 0; c < 2; ++c) {
                std::vector<float> period(kPeriod);
                for (std::size_t i = 0; i < kPeriod; ++i) period[i] = r.samples[(from + i) * r.channels + c];
                g[c] = magnitudeAt(period, hz, 48000.0) / static_cast<double>(kPulse);
            }
            gains.push_back(g);
        }
        return gains;
    }
    std::string import(const std::filesystem::path& path, const routing::Loader& loader = {}) {
        return importImpulseResponse(path, state().buses(), state().status(), bus.id, loader);
    }
    std::filesystem::path file(const char* name) const { return dir.path() / name; }
    // The notice of a successful import: what was loaded, then that the bus keeps it.
    static std::string loaded(const std::string& what) { return what + routing::kKeptWithTheBus; }

    OutputBusConfig bus = ControllerFixture::bus("Mains", "usb:desk");
    AudioObjectID device = 0;
    TemporaryDirectory dir;
};

TEST_F(ImpulseResponseImportTest, FileChannelsGoToTheEngineChannelsAndTheReportNamesTheFile) {
    start();
    ASSERT_TRUE(near(heard(), gainsOf({1.0f}, {1.0f}))) << "no filter yet: the path alone is flat";
    struct Case {
        const char* name;
        int channels;
        std::vector<float> frames;
        std::vector<float> left;
        std::vector<float> right;
    } cases[] = {
        {"mono.wav", 1, {1.0f, 0.5f}, {1.0f, 0.5f}, {1.0f, 0.5f}},
        {"stereo.wav", 2, {1.0f, 0.25f, 0.5f, 1.0f}, {1.0f, 0.5f}, {0.25f, 1.0f}},
        {"six.wav", 6, {1.0f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.0f, 1.0f, 0.3f, 0.3f, 0.3f, 0.3f}, {1.0f, 0.0f}, {0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const std::string text = import(writeWav(file(c.name), c.channels, c.frames));
        EXPECT_EQ(text, loaded(std::string("Loaded 2 taps @ 48000Hz from ") + c.name));
        // A success is told, never as an error.
        EXPECT_EQ(state().status().noticeMessage.get(), std::optional<std::string>(text));
        EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
        EXPECT_EQ(firCount(), 2u) << c.name << ": each import replaces the one before";
        EXPECT_TRUE(near(heard(), gainsOf(c.left, c.right))) << c.name;
    }

    // 20000 samples: the first 8192, peak 1, so a flat gain of 1; the late 0.9 is cut off.
    std::vector<float> longer(20000, 0.0f);
    longer[100] = 0.25f;
    longer[9000] = 0.9f;
    EXPECT_EQ(import(writeWav(file("room.wav"), 1, longer)),
              loaded("Loaded 8192 taps @ 48000Hz from room.wav (only the first 8192 of its 20000 samples are used)"));
    EXPECT_TRUE(near(heard(), gainsOf({1.0f}, {1.0f})));
}

TEST_F(ImpulseResponseImportTest, AnHourLongFileIsReadNoFurtherThanTheTapsItKeeps) {
    start();
    // A 16-bit stereo WAV header for one hour at 48 kHz; the data is a hole in a sparse file.
    constexpr std::uint32_t kDataBytes = 48000u * 3600u * 4u;
    const auto path = file("hour.wav");
    {
        std::ofstream out(path, std::ios::binary);
        const auto word = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        out.write("RIFF", 4);
        word(36 + kDataBytes, 4);
        out.write("WAVEfmt ", 8);
        word(16, 4);
        word(1, 2);
        word(2, 2);
        word(48000, 4);
        word(48000 * 4, 4);
        word(4, 2);
        word(16, 2);
        out.write("data", 4);
        word(kDataBytes, 4);
        out.put(static_cast<char>(0x00));
        out.put(static_cast<char>(0x40));  // frame 0, left: 0.5
        out.put(static_cast<char>(0x00));
        out.put(static_cast<char>(0x20));  // frame 0, right: 0.25
    }
    std::filesystem::resize_file(path, 44 + kDataBytes);
    // Bytes this process has read through system calls (the kernel's count).
    const auto bytesRead = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        return -1LL;
    };
    const long long before = bytesRead();
    ASSERT_GE(before, 0);
    EXPECT_EQ(import(path),
              loaded("Loaded 8192 taps @ 48000Hz from hour.wav (only the first 8192 of its 172800000 samples are used)"));
    const long long read = bytesRead() - before;
    // Two reads (one per channel) of the header and 8192 frames, not the 691 MB of the file.
    EXPECT_LE(read, 2 * (64 * 1024 + 8192 * 4)) << read;
    EXPECT_EQ(firCount(), 2u);
    EXPECT_TRUE(near(heard(), gainsOf({1.0f}, {1.0f}))) << "the first frame, each channel scaled to a peak of 1";
}

TEST_F(ImpulseResponseImportTest, FailuresLoadNothingAndSayWhy) {
    start();
    ASSERT_EQ(import(writeWav(file("first.wav"), 1, {0.5f, 1.0f})), loaded("Loaded 2 taps @ 48000Hz from first.wav"));
    ASSERT_TRUE(near(heard(), gainsOf({0.5f, 1.0f}, {0.5f, 1.0f})));

    EXPECT_EQ(import(writeWav(file("empty.wav"), 2, {})), "FIR import failed: File contains no samples");
    {
        std::ofstream text(file("x.wav"));
        text << "not audio at all\n";
    }
    const std::string unreadable = import(file("x.wav"));
    EXPECT_EQ(unreadable.rfind("FIR import failed: Cannot read x.wav: ", 0), 0u) << unreadable;
    EXPECT_GT(unreadable.size(), std::string("FIR import failed: Cannot read x.wav: ").size());

    // The second channel's read fails: neither channel changes.
    const routing::Loader failingSecond = [](const std::filesystem::path& p, std::size_t channel) {
        if (channel == 1) throw FIRFileLoader::LoadError::invalidFile(p, {"libsndfile", 2, "Read error."});
        FIRFileLoader::LoadedIR ir;
        ir.coefficients = {0.25f, 0.25f};
        ir.sampleRate = 48000.0;
        ir.channelCount = 2;
        ir.originalLength = 2;
        ir.url = p;
        return ir;
    };
    EXPECT_EQ(import(file("two.wav"), failingSecond), "FIR import failed: Cannot read two.wav: Read error.");
    EXPECT_EQ(firCount(), 2u);
    EXPECT_TRUE(near(heard(), gainsOf({0.5f, 1.0f}, {0.5f, 1.0f})));
}

// Hostile files are refused with the file and the reason, the running bus plays on as it did and
// the window goes on answering: a pipe does not block the import.
TEST_F(ImpulseResponseImportTest, HostileFilesAreRefusedAndTheRunningBusPlaysOnUnchanged) {
    start();
    ASSERT_EQ(import(writeWav(file("first.wav"), 1, {0.5f, 1.0f})), loaded("Loaded 2 taps @ 48000Hz from first.wav"));
    const std::vector<Gain> before = heard();
    const OutputBusConfig configBefore = stored(bus.id);
    std::vector<float> withNaN(64, 0.25f), withInf(64, 0.25f);
    withNaN[5] = std::numeric_limits<float>::quiet_NaN();
    withInf[9] = std::numeric_limits<float>::infinity();
    ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
    std::ofstream(file("zero.wav")).close();
    std::ofstream(file("header.wav"), std::ios::binary) << "RIFF\x24\x00\x00\x00WAVEfmt ";
    const struct {
        std::filesystem::path path;
        std::string text;
    } cases[] = {
        {writeWav(file("nan.wav"), 1, withNaN), "FIR import failed: nan.wav: sample 5 of channel 1 is not a finite number"},
        {writeWav(file("inf.wav"), 1, withInf), "FIR import failed: inf.wav: sample 9 of channel 1 is not a finite number"},
        {writeWav(file("tiny.wav"), 1, std::vector<float>(64, 1e-42f)),
         "FIR import failed: tiny.wav: every sample is too small to be an impulse response"},
        {writeWav(file("silent.wav"), 1, std::vector<float>(64, 0.0f)),
         "FIR import failed: silent.wav: every sample of channel 1 is zero. It holds only silence, no impulse "
         "response; as a filter it would silence the bus."},
        {writeWav(file("wide.wav"), 32, std::vector<float>(32 * 8, 0.5f)),
         "FIR import failed: wide.wav has 32 channels; an impulse response has at most 8"},
        {writeWav(file("fast.wav"), 1, std::vector<float>(8, 0.5f), 1'000'000),
         "FIR import failed: fast.wav has a sample rate of 1000000 Hz; an impulse response needs 8000 to 384000 Hz"},
        {file("pipe.wav"),
         "FIR import failed: Cannot read pipe.wav: It is not a regular file (a folder, pipe, device or socket)."},
        {file("zero.wav"), "FIR import failed: Cannot read zero.wav: "},
        {file("header.wav"), "FIR import failed: Cannot read header.wav: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        bool answered = false;
        QTimer::singleShot(0, [&answered] { answered = true; });
        const std::string said = import(c.path);
        EXPECT_EQ(said.substr(0, c.text.size()), c.text) << said;
        EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>(said));
        pump();
        EXPECT_TRUE(answered) << "the window's events ran after the refusal";
        EXPECT_EQ(stored(bus.id), configBefore);
        EXPECT_EQ(firCount(), 2u);
    }
    EXPECT_TRUE(near(heard(), before)) << "the bus plays through the filter it had";
}

// Over the bus's filter, the chosen file is read before the question: one that cannot be used
// says why and asks nothing; a good one is asked about, and replaces the filter once agreed.
TEST_F(ImpulseResponseImportTest, TheFileIsReadBeforeTheReplaceQuestion) {
    start();
    ASSERT_EQ(import(writeWav(file("first.wav"), 1, {0.5f, 1.0f})), loaded("Loaded 2 taps @ 48000Hz from first.wav"));
    const OutputBusConfig before = stored(bus.id);
    BusImpulseResponseSection section(state().buses(), state().status());
    section.setBus(before, false);
    section.show();
    pump();
    {
        std::ofstream text(file("notes.wav"));
        text << "not audio\n";
    }
    const struct {
        std::filesystem::path path;
        std::string said;
    } refused[] = {
        {writeWav(file("silent.wav"), 2, std::vector<float>(128, 0.0f)), "FIR import failed: silent.wav: every sample"},
        {writeWav(file("empty.wav"), 1, {}), "FIR import failed: File contains no samples"},
        {file("notes.wav"), "FIR import failed: Cannot read notes.wav: "},
        {file("gone.wav"), "FIR import failed: Cannot read gone.wav: "},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.filename().string());
        const std::size_t questions = dialogs.requests.size();
        dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{c.path});
        click(byName<QPushButton>(&section, "loadImpulseResponse"));
        pump();
        EXPECT_EQ(dialogs.requests.size(), questions + 1) << "the file dialog only, no question";
        const std::optional<std::string> error = state().status().errorMessage.get();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->rfind(c.said, 0), 0u) << *error;
        EXPECT_EQ(stored(bus.id), before);
    }
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{writeWav(file("second.wav"), 1, {1.0f, 0.25f})});
    click(byName<QPushButton>(&section, "loadImpulseResponse"));
    pump();
    ASSERT_FALSE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.requests.back().title, "Replace the correction filter of 'Mains'?");
    EXPECT_EQ(stored(bus.id), before) << "nothing changes before the answer";
}

TEST_F(ImpulseResponseImportTest, AStoppedBusLoadsNothingAndSaysSo) {
    ASSERT_FALSE(state().status().isProcessing.get());
    EXPECT_EQ(import(writeWav(file("room.wav"), 1, {0.5f, 1.0f})), routing::kNotRunning);
    start();
    EXPECT_EQ(firCount(), 0u) << "nothing waits for the start";
    EXPECT_TRUE(near(heard(), gainsOf({1.0f}, {1.0f})));
}

// An import is the bus's correction filter: it takes the room wizard's place (the two never play in
// series), a second import replaces the first, and the bus keeps it through an EQ change, a stop
// and a start, with its file, taps and rate in the entry.
TEST_F(ImpulseResponseImportTest, AnImportIsTheBussCorrectionFilterAndOutlivesItsOutput) {
    start();
    ASSERT_TRUE(state().buses().applyCorrectionFIR(bus.id, "Room wizard", {0.5f}, 48000.0));
    const auto path = writeWav(file("room.wav"), 1, {1.0f, 0.5f});
    import(path);
    EXPECT_EQ(firCount(), 2u);
    import(path);
    EXPECT_EQ(firCount(), 2u);
    // Convolved once, without the wizard's: (1, 0.5), not 0.5 × (1, 0.5) nor (1, 1, 0.25).
    EXPECT_TRUE(near(heard(), gainsOf({1.0f, 0.5f}, {1.0f, 0.5f})));
    const std::optional<BusCorrectionFIR> kept = stored(bus.id).correctionFIR;
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->importedFrom, std::optional<std::string>("room.wav"));
    EXPECT_EQ(kept->source, "Impulse response room.wav");
    EXPECT_EQ(kept->taps, 2);
    EXPECT_EQ(kept->sampleRate, 48000.0);
    EXPECT_EQ(kept->arrival, std::optional<std::int64_t>(0));
    EXPECT_TRUE(state().buses().correctionPlaying(bus.id));

    state().buses().updateBusCrossover(bus.id, CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4});
    EXPECT_EQ(firCount(), 2u) << "a crossover change keeps the filters";
    EXPECT_TRUE(near(heard(), gainsOf({1.0f, 0.5f}, {1.0f, 0.5f}))) << "an 80 Hz high pass leaves 1 kHz and up";

    state().processing().stopProcessing(true);
    EXPECT_FALSE(state().buses().correctionPlaying(bus.id));
    start();
    EXPECT_EQ(firCount(), 2u) << "the next start plays it again";
    EXPECT_TRUE(near(heard(), gainsOf({1.0f, 0.5f}, {1.0f, 0.5f})));

    // A stereo response keeps its two channels through the store.
    import(writeWav(file("stereo.wav"), 2, {1.0f, 0.25f, 0.5f, 1.0f}));
    state().processing().stopProcessing(true);
    start();
    EXPECT_EQ(stored(bus.id).correctionFIR->channels, 2);
    EXPECT_TRUE(near(heard(), gainsOf({1.0f, 0.5f}, {0.25f, 1.0f})));
}

// Loaded into a playing bus, the response is named wherever the bus is shown: the status document's
// correctionFIR with its source, the import section ("In use") and the correction filter section
// (taps, rate, delay, Remove). As the notice says, it stays with the profiles saved from then on: a
// profile saved without it loads without it, and the one saved with it plays it again.
TEST_F(ImpulseResponseImportTest, TheLoadedResponseIsNamedEverywhereAndGoesWithTheProfilesSavedWithIt) {
    start();
    ASSERT_TRUE(state().profiles().saveProfile("Plain"));
    BusConfigEditor editor{state().status(), state().buses(), state().meters(), bus.id};
    auto* importSection = new BusImpulseResponseSection(state().buses(), state().status());
    auto* correction = new BusCorrectionFilterSection(state().buses());
    editor.addSection(importSection);
    editor.addSection(correction);
    editor.resize(640, 1300);
    editor.show();
    activate(&editor);
    std::vector<float> ir(256, 0.0f);
    ir[10] = 1.0f;
    ir[11] = -0.3f;
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{writeWav(file("good.wav"), 2, [&] {
        std::vector<float> frames;
        for (float t : ir) frames.insert(frames.end(), {t, t * 0.5f});
        return frames;
    }())});
    click(byName<QPushButton>(importSection, "loadImpulseResponse"));
    pump();
    EXPECT_EQ(state().status().noticeMessage.get(), std::optional<std::string>(loaded("Loaded 256 taps @ 48000Hz from good.wav")));
    const auto statusFIR = [&] { return ReadDocuments::build(state().apiGroups().readings).status["buses"][0]["correctionFIR"]; };
    const nlohmann::json shown = {{"source", "Impulse response good.wav"}, {"taps", 256}, {"sampleRate", 48000.0},
                                  {"playing", true}, {"missing", nullptr}};
    EXPECT_EQ(statusFIR(), shown);
    const auto named = [&] {
        return correction->isVisible() && byName<QLabel>(importSection, "impulseResponseInUse")->isVisible() &&
               byName<QLabel>(importSection, "impulseResponseInUse")->text() ==
                   QString::fromStdString(routing::importedLine("good.wav")) &&
               byName<QLabel>(correction, "correctionFilterSource")->text() == QStringLiteral("Impulse response good.wav") &&
               byName<QPushButton>(correction, "removeCorrectionFilter")->isVisible();
    };
    EXPECT_TRUE(named());
    // Its delay: the response arrives 10 samples in, plus the convolver's block.
    EXPECT_EQ(byName<QLabel>(correction, "correctionFilterLine")->text(),
              QString::fromStdString(routing::correctionFilterState(*stored(bus.id).correctionFIR, true, std::nullopt)));
    EXPECT_NE(byName<QLabel>(correction, "correctionFilterLine")->text().indexOf(QStringLiteral("256 taps at 48000 Hz (left and right)")), -1);
    capture(&editor, QStringLiteral("BusEditorImpulseResponse"));

    ASSERT_TRUE(state().profiles().saveProfile("With IR"));
    ASSERT_TRUE(state().profiles().loadProfile("Plain"));
    ASSERT_TRUE(machine().runUntilPublished());
    pump();
    EXPECT_EQ(statusFIR(), nullptr);
    EXPECT_FALSE(correction->isVisible());
    EXPECT_FALSE(byName<QLabel>(importSection, "impulseResponseInUse")->isVisible());
    ASSERT_TRUE(state().profiles().loadProfile("With IR"));
    ASSERT_TRUE(machine().runUntilPublished());
    pump();
    EXPECT_EQ(statusFIR(), shown);
    EXPECT_TRUE(named());
    EXPECT_EQ(firCount(), 2u);
}

TEST_F(ImpulseResponseImportTest, AFileAtAnotherRateIsConvertedToTheOutputsRate) {
    start();
    std::vector<float> ir(4410, 0.0f);
    for (std::size_t i = 0; i < ir.size(); ++i)  // a decaying 1 kHz ring
        ir[i] = static_cast<float>(std::exp(-static_cast<double>(i) / 400.0) * std::cos(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    const std::string text = import(writeWav(file("ring.wav"), 1, ir, 44100));
    EXPECT_EQ(text, loaded("Loaded 4410 taps @ 44100Hz from ring.wav (resampled to 48000 Hz)"));
    ASSERT_EQ(firCount(), 2u);
    // The ring in what the bus played: 1 kHz within 1 % (used as it was, it would ring at 1088 Hz).
    std::vector<double> band;
    for (double hz = 900.0; hz <= 1200.0; hz += kStep) band.push_back(hz);
    const std::vector<Gain> gains = heard(band);
    ASSERT_EQ(gains.size(), band.size());
    for (std::size_t c = 0; c < 2; ++c) {
        std::size_t loudest = 0;
        for (std::size_t i = 1; i < gains.size(); ++i)
            if (gains[i][c] > gains[loudest][c]) loudest = i;
        EXPECT_NEAR(band[loudest], 1000.0, 10.0) << "channel " << c;
    }
}

TEST_F(ImpulseResponseImportTest, TheButtonAsksForOneFileAndACancelChangesNothing) {
    BusConfigEditor editor{state().status(), state().buses(), state().meters(), bus.id};
    auto* section = new BusImpulseResponseSection(state().buses(), state().status());
    editor.addSection(section);
    editor.resize(640, 1100);
    editor.show();
    activate(&editor);
    EXPECT_EQ(byName<QGroupBox>(section, "impulseResponseBox")->title(), QStringLiteral("Impulse Response (FIR Convolution)"));
    QPushButton* load = byName<QPushButton>(section, "loadImpulseResponse");
    EXPECT_EQ(load->text(), QString::fromUtf8("Load Impulse Response\u2026"));
    EXPECT_TRUE(load->isEnabled());
    start();
    state().status().dismissError();

    dialogs.scriptedPaths.push_back(std::nullopt);
    click(load);
    pump();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Choose Impulse Response");
    EXPECT_FALSE(state().status().errorMessage.get().has_value());
    EXPECT_EQ(firCount(), 0u);

    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{writeWav(file("room.wav"), 1, {1.0f})});
    click(load);
    pump();
    EXPECT_EQ(state().status().noticeMessage.get(), std::optional<std::string>(loaded("Loaded 1 taps @ 48000Hz from room.wav")));
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    EXPECT_EQ(firCount(), 2u);
}

}  // namespace
}  // namespace veltro::testing
