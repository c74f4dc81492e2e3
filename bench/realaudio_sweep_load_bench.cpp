// A measurement sweep through the program beside a busy desktop, on a private
// PipeWire session (scripts/bench.sh starts one): the real controller on a
// plain event loop plays the room wizard's sweep through one bus on the left
// test sink, recorded by a virtual microphone fed from that sink's monitor,
// while a bare client (one small stream of the same quantum, in a process of
// its own: this program started again with --bare-client) plays the same
// sweep into the right test sink and records that sink's monitor. Busy
// processes, twice as many as cores, run beside both for the whole run and
// are killed at its end.
//
// Prints per sweep, for the program and the bare client side by side: each
// stream's own count of missing frames (the frames the bus starved or the
// server ran without it; the client's lost cycles), exact silence inside the
// sweep as the sink played it, the measurement's outcome and how late the
// streams ran, and how often a core did not run for longer than a cycle
// (CoreStallWatch); then the totals, the clean sweeps of each, the
// measurement's success rate, the same over the sweeps in which no core
// stalled, and the scheduling of the threads of this process, the bare client
// and the audio server.
//
//   bench_realaudio_sweep_load_bench [--runs N] [--frames F] [--seconds S] [--load K] [--hear-program]
//                                    [--no-measurement] [--tools] [--alternate]
//   (10 sweeps of 10 s at the program's default 256-frame buffer beside 2 x cores busy processes;
//   --hear-program records the program's sink too, whose recorder then shares the program's graph;
//   --no-measurement leaves the bus playing the capture, with no microphone stream, while the client plays;
//   --tools makes the bare client pw-play and pw-record, judged by what its sink played;
//   --alternate starts the bare client's sweep once the program's has ended, instead of beside it)
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "BenchSupport.hpp"
#include "BusyLoops.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "ControllerBench.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "PipeWireBench.hpp"
#include "PipeWireProbe.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Async/ThreadExecutor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioInput.hpp"
#include "Platform/Text/NumberText.hpp"
#include "VirtualMicrophone.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// One thread per core this process may run on, at the lowest real-time priority
// (above every busy process, below the audio threads), waking every millisecond.
// A wake-up much later than asked while the thread waited in none of this
// machine's run queues is time the core itself did not run: a virtual
// machine's host took it, and every audio client on that core lost it alike.
class CoreStallWatch {
public:
    struct Reading {
        double longestMs = 0;           // the latest wake-up
        double longestQueuedMs = 0;     // of it, the time the thread waited in this machine's run queue
        int outsideStalls = 0;          // wake-ups later than `limit` that this machine's scheduler did not cause
        int queuedStalls = 0;           // wake-ups later than `limit` spent waiting behind other threads here
    };

    explicit CoreStallWatch(std::chrono::nanoseconds limit) : limit_(limit.count()) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) cores_.push_back(std::make_unique<Core>());
        std::size_t i = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                Core& core = *cores_[i++];
                core.thread = std::thread([this, &core, cpu] { watch(core, cpu); });
            }
    }
    ~CoreStallWatch() {
        stop_.store(true);
        for (auto& core : cores_)
            if (core->thread.joinable()) core->thread.join();
    }
    CoreStallWatch(const CoreStallWatch&) = delete;
    CoreStallWatch& operator=(const CoreStallWatch&) = delete;

    // Whether every watching thread got its real-time priority (else its own scheduling shows too).
    bool realtime() const {
        return std::all_of(cores_.begin(), cores_.end(), [](const auto& c) { return c->realtime.load(); });
    }
    // What the cores saw since the last call.
    Reading take() {
        Reading r;
        for (auto& core : cores_) {
            const std::int64_t longest = core->longestNs.exchange(0);
            const std::int64_t queued = core->longestQueuedNs.exchange(0);
            if (static_cast<double>(longest) * 1e-6 > r.longestMs)
                r.longestMs = static_cast<double>(longest) * 1e-6, r.longestQueuedMs = static_cast<double>(queued) * 1e-6;
            r.outsideStalls += core->outsideStalls.exchange(0);
            r.queuedStalls += core->queuedStalls.exchange(0);
        }
        return r;
    }

private:
    struct Core {
        std::thread thread;
        std::atomic<bool> realtime{false};
        std::atomic<std::int64_t> longestNs{0}, longestQueuedNs{0};
        std::atomic<int> outsideStalls{0}, queuedStalls{0};
    };

    static std::int64_t monotonicNs() {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    // Nanoseconds the thread has waited in a run queue, from the scheduler's statistics ("<ran> <waited> <slices>").
    static std::int64_t queuedNs(int schedstat) {
        char text[96];
        const ssize_t n = schedstat >= 0 ? ::pread(schedstat, text, sizeof text - 1, 0) : -1;
        if (n <= 0) return 0;
        text[n] = 0;
        char* end = nullptr;
        std::strtoll(text, &end, 10);
        return std::strtoll(end, nullptr, 10);
    }

    void watch(Core& core, int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        sched_param lowest{};
        lowest.sched_priority = sched_get_priority_min(SCHED_FIFO);
        core.realtime.store(::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &lowest) == 0);
        const int schedstat =
            ::open(("/proc/self/task/" + std::to_string(::gettid()) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
        constexpr std::int64_t period = 1'000'000;
        std::int64_t next = monotonicNs();
        std::int64_t queuedBefore = queuedNs(schedstat);
        while (!stop_.load()) {
            next += period;
            const timespec at{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const std::int64_t now = monotonicNs();
            const std::int64_t queuedNow = queuedNs(schedstat);
            const std::int64_t late = now - next, queued = queuedNow - queuedBefore;
            queuedBefore = queuedNow;
            if (late <= period) continue;
            if (late > core.longestNs.load()) core.longestNs.store(late), core.longestQueuedNs.store(queued);
            if (late > limit_) (2 * queued < late ? core.outsideStalls : core.queuedStalls).fetch_add(1);
            next = now;
        }
        if (schedstat >= 0) ::close(schedstat);
    }

    std::int64_t limit_;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Core>> cores_;
};

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Frames of exact silence, in runs of at least 16 frames, on channel 0 of an
// interleaved stereo recording between the first and the last frame above a
// hundredth of its peak: what a listener hears as a dropout in a sweep.
std::int64_t silentFramesInside(const std::vector<float>& recording) {
    const std::size_t frames = recording.size() / 2;
    float peak = 0;
    for (std::size_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(recording[2 * i]));
    if (peak <= 0) return -1;
    std::size_t first = frames, last = 0;
    for (std::size_t i = 0; i < frames; ++i)
        if (std::fabs(recording[2 * i]) > 0.01f * peak) first = std::min(first, i), last = i;
    if (first >= last) return -1;
    std::int64_t silent = 0, run = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (recording[2 * i] == 0.0f) {
            ++run;
        } else {
            if (run >= 16) silent += run;
            run = 0;
        }
    }
    return silent;
}

// The threads of a process (this one by default) and the scheduling each runs at, e.g. "veltro-pipewi:TS".
std::string threadScheduling(const std::string& process = "self") {
    std::string out;
    const std::string tasks = "/proc/" + process + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string w; rest >> w;) f.push_back(w);
        // After the name: state is field 3; rt_priority is field 40, policy 41 (1-based over the whole line).
        if (f.size() < 39) continue;
        const int priority = std::atoi(f[37].c_str());
        const int policy = std::atoi(f[38].c_str());
        out += " " + line.substr(open + 1, close - open - 1) + ":" +
               (policy == SCHED_FIFO ? "FIFO" + std::to_string(priority)
                                     : policy == SCHED_RR ? "RR" + std::to_string(priority) : "TS");
    }
    ::closedir(dir);
    return out;
}

// The wizard's sweep at its level and fades, on both channels of interleaved stereo.
std::vector<float> stereoSweep(double seconds, float f1, float f2, float levelDb) {
    MeasurementEngine engine;
    const auto sweep = engine.generateLogSweep(f1, f2, static_cast<float>(seconds), PipeWireProbe::kRate);
    const auto mono = MeasurementSignal::attenuated(sweep.sweep, levelDb, PipeWireProbe::kRate,
                                                    MeasurementSignal::kFadeSeconds, sweep.topFadeSeconds);
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    return stereo;
}

// The bare client: this program started again, a process of its own with one
// player and two recorders. Says "ready" once its streams run, starts its
// sweep on "go", and says "result <lost frames> <silent left or -1> <silent right>
// <recorder lost cycles> <latest wake-up ms>" when both recordings are full.
int bareClient(double seconds, int frames, float f1, float f2, float levelDb, bool hearProgram) {
    const std::vector<float> stereo = stereoSweep(seconds, f1, f2, levelDb);
    PipeWireProbe probe(static_cast<std::uint32_t>(frames));
    // A recorder of the program's sink joins its graph group: a late recorder
    // then costs the program cycles too, so it is there only when asked for.
    PipeWireProbe::Stream* left = hearProgram ? &probe.record(kLeftSpeaker, seconds + 8.0) : nullptr;
    auto& right = probe.record(kRightSpeaker, seconds + 8.0);
    auto& player = probe.player(kRightSpeaker, stereo);
    const auto wait = [](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    if (!wait([&] { return player.streaming() && (!left || left->frames() > 4800) && right.frames() > 4800; },
              std::chrono::seconds(10)))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin)) return 1;
    PipeWireProbe::start(player);
    const auto full = static_cast<std::uint64_t>((seconds + 8.0) * PipeWireProbe::kRate);
    if (!wait([&] { return player.frames() >= stereo.size() / 2 && (!left || left->frames() >= full) && right.frames() >= full; },
              std::chrono::seconds(static_cast<long>(seconds) + 40)))
        return 1;
    std::printf("result %lld %lld %lld %llu %.1f\n", static_cast<long long>(player.lostCycles()) * frames,
                static_cast<long long>(left ? silentFramesInside(left->samples()) : -1),
                static_cast<long long>(silentFramesInside(right.samples())),
                static_cast<unsigned long long>((left ? left->lostCycles() : 0) + right.lostCycles()), player.latestWakeUp() * 1e3);
    std::fflush(stdout);
    return 0;
}

// A program of this machine's audio tools, started with its standard input and
// output on the given files (-1: unchanged); 0 when it did not start.
pid_t spawnTool(const std::vector<std::string>& words, int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, words.front().c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The bare client as the session's own command-line tools: pw-record on the
// right sink's monitor (and the left's with --hear-program), pw-play of the
// same sweep, both at the program's quantum. Speaks as bareClient does; the
// tools count no lost cycles of their own, so those read -1.
int toolClient(double seconds, int frames, float f1, float f2, float levelDb, bool hearProgram) {
    const std::vector<float> stereo = stereoSweep(seconds, f1, f2, levelDb);
    char dirTemplate[] = "/tmp/veltro-sweep-peer-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string signalPath = std::string(dir) + "/sweep.f32", rightPath = std::string(dir) + "/right.f32",
                      leftPath = std::string(dir) + "/left.f32";
    {
        std::ofstream out(signalPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stereo.data()), static_cast<std::streamsize>(stereo.size() * sizeof(float)));
    }
    const std::string quantum = std::to_string(frames);
    const std::vector<std::string> format = {"--format", "f32", "--rate", "48000", "--channels", "2", "--latency", quantum};
    auto recorder = [&](const char* sink, const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words = {"pw-record", "--target", sink, "-P", "{ stream.capture.sink = true }"};
        words.insert(words.end(), format.begin(), format.end());
        words.push_back("-");
        const pid_t pid = spawnTool(words, -1, fd);
        ::close(fd);
        return pid;
    };
    const pid_t right = recorder(kRightSpeaker, rightPath);
    const pid_t left = hearProgram ? recorder(kLeftSpeaker, leftPath) : 0;
    auto fileFrames = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return in ? static_cast<std::int64_t>(in.tellg()) / 8 : 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fileFrames(rightPath) < 4800 || (hearProgram && fileFrames(leftPath) < 4800)) {
        if (right == 0 || std::chrono::steady_clock::now() > until) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin)) return 1;
    const int signal = ::open(signalPath.c_str(), O_RDONLY);
    std::vector<std::string> words = {"pw-play", "--target", kRightSpeaker};
    words.insert(words.end(), format.begin(), format.end());
    words.push_back("-");
    const pid_t player = spawnTool(words, signal, -1);
    ::close(signal);
    if (player == 0) return 1;
    ::waitpid(player, nullptr, 0);
    // The tail the program's sweep still plays, as bareClient records it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const pid_t pid : {right, left})
        if (pid > 0) ::kill(pid, SIGINT), ::waitpid(pid, nullptr, 0);
    auto samples = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<float> data(in ? static_cast<std::size_t>(in.tellg()) / sizeof(float) : 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
        return data;
    };
    const long long heardRight = silentFramesInside(samples(rightPath));
    const long long heardLeft = hearProgram ? silentFramesInside(samples(leftPath)) : -1;
    for (const auto& path : {signalPath, rightPath, leftPath}) ::unlink(path.c_str());
    ::rmdir(dir);
    std::printf("result -1 %lld %lld -1 0.0\n", heardLeft, heardRight);
    std::fflush(stdout);
    return 0;
}

// The bare client's process and the two pipes to it.
class BareClientProcess {
public:
    BareClientProcess(double seconds, int frames, float f1, float f2, float levelDb, bool hearProgram, bool tools) {
        int in[2], out[2];
        if (::pipe(in) != 0) return;
        if (::pipe(out) != 0) {
            ::close(in[0]), ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::vector<std::string> words = {"bench_realaudio_sweep_load_bench", "--bare-client",
                                                std::to_string(seconds), std::to_string(frames), std::to_string(f1),
                                                std::to_string(f2), std::to_string(levelDb), hearProgram ? "1" : "0",
                                                tools ? "tools" : "own"};
        std::vector<char*> argv;
        for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        ::fcntl(fromChild_, F_SETFL, ::fcntl(fromChild_, F_GETFL) | O_NONBLOCK);
    }
    ~BareClientProcess() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BareClientProcess(const BareClientProcess&) = delete;
    BareClientProcess& operator=(const BareClientProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void go() {
        if (toChild_ >= 0 && ::write(toChild_, "go\n", 3) != 3) {
            ::close(toChild_);
            toChild_ = -1;
        }
    }
    // Lines the client has said so far.
    const std::vector<std::string>& lines() {
        char buf[512];
        for (ssize_t n; fromChild_ >= 0 && (n = ::read(fromChild_, buf, sizeof buf)) > 0;) pending_.append(buf, static_cast<std::size_t>(n));
        for (std::size_t at; (at = pending_.find('\n')) != std::string::npos; pending_.erase(0, at + 1))
            lines_.push_back(pending_.substr(0, at));
        return lines_;
    }
    bool said(const std::string& word) {
        for (const auto& l : lines())
            if (l.rfind(word, 0) == 0) return true;
        return false;
    }
    std::string line(const std::string& word) {
        for (const auto& l : lines())
            if (l.rfind(word, 0) == 0) return l;
        return {};
    }

private:
    pid_t pid_ = 0;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

struct SweepRun {
    bool bareStarted = false;
    bool sweepPlayed = false;              // the program's sweep began (a measurement that failed before it never did)
    std::string outcome;                   // empty: the measurement succeeded
    std::int64_t programStreamFrames = 0;  // frames the bus starved or the server ran without it
    std::int64_t programHeardFrames = -1;  // silence inside the sweep as the left sink played it
    std::int64_t bareStreamFrames = -1;    // the client's lost cycles over the run, in frames
    std::int64_t bareHeardFrames = -1;     // silence inside the sweep as the right sink played it
    long long recorderLost = -1;           // cycles the recorders themselves lost
    double bareWakeUp = 0;                 // ms
    GlitchCounters bus;                    // the bus's glitch counters over the run
    double captureLagMax = 0, outputLeadMin = 1;
    CoreStallWatch::Reading cores;         // from the sweep's start to its end
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int frames = 256;
    double seconds = 10.0;
    int load = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool hearProgram = false;
    if (argc == 9 && std::strcmp(argv[1], "--bare-client") == 0)
        return (std::strcmp(argv[8], "tools") == 0 ? toolClient : bareClient)(std::atof(argv[2]), std::atoi(argv[3]), static_cast<float>(std::atof(argv[4])),
                          static_cast<float>(std::atof(argv[5])), static_cast<float>(std::atof(argv[6])),
                          std::strcmp(argv[7], "1") == 0);
    // Without the measurement the bus plays the capture (silence) with no microphone
    // stream beside it: the output path alone against the bare client.
    bool measuring = true;
    bool tools = false;      // the bare client is pw-play and pw-record
    bool alternate = false;  // the bare client plays once the program's sweep has ended
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hear-program") == 0) hearProgram = true;
        if (std::strcmp(argv[i], "--no-measurement") == 0) measuring = false;
        if (std::strcmp(argv[i], "--tools") == 0) tools = true;
        if (std::strcmp(argv[i], "--alternate") == 0) alternate = true;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::clamp(std::atoi(argv[i + 1]), 64, 1024);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::clamp(std::atof(argv[i + 1]), 1.0, 20.0);
        if (std::strcmp(argv[i], "--load") == 0) load = std::max(0, std::atoi(argv[i + 1]));
    }
    if (!bench::pipeWireSessionRuns()) return 0;
    SystemClock clock;
    Clock::setShared(&clock);
    ThreadExecutor executor{clock};
    bench::ControllerSurroundings around;
    around.settings.setInt("ioBufferFrames", frames);
    auto hardware = bench::connectToPipeWire(executor, around.settings);
    if (!hardware) return 1;
    VirtualMicrophone microphone;
    if (!microphone.feedFromLeftSpeaker()) {
        std::printf("the virtual microphone could not be fed from the left test sink\n");
        return 1;
    }
    PipeWireAudioInput input(*hardware, executor);
    ThreadWorkerPool pool;

    std::unique_ptr<DspAppState> controller;
    std::shared_ptr<MeasurementSession> session;
    std::unique_ptr<veltro::bench::BusyLoops> busy;
    std::unique_ptr<BareClientProcess> bare;
    std::unique_ptr<CoreStallWatch> stalls;
    std::vector<SweepRun> results;
    OutputBus::IODiagnostics ioBefore;
    // The bus's counters over the sweep itself, as the client's are: from its start
    // to its end (the tail after it is silence either way).
    std::optional<OutputBus::IODiagnostics> ioSweepStart, ioSweepEnd;
    std::chrono::steady_clock::time_point wentAt;
    GlitchCounters glitchBefore;
    std::shared_ptr<bool> measured;
    std::string bareThreads;
    int status = 0;
    std::chrono::steady_clock::time_point since;

    auto fail = [&](const std::string& why) {
        std::printf("%s\n", why.c_str());
        status = 1;
        executor.stop();
    };
    auto bus = [&]() -> std::shared_ptr<OutputBus> {
        const auto& list = controller->router().outputBuses();
        return list.empty() ? nullptr : list.front();
    };

    std::function<void()> beginRun, watchRun, finishRun, waitForLock;
    beginRun = [&] {
        results.emplace_back();
        bare = std::make_unique<BareClientProcess>(seconds, frames, session->sweepStartFreq().get(),
                                                   session->sweepEndFreq().get(), session->signalLevelDb().get(),
                                                   hearProgram, tools);
        if (!bare->started()) return fail("the bare client did not start");
        since = std::chrono::steady_clock::now();
        watchRun();
    };
    // Waits for the bare client's streams, then starts the measurement and,
    // once its signal renders, the bare client's sweep beside it.
    watchRun = [&] {
        SweepRun& run = results.back();
        const auto elapsed = std::chrono::steady_clock::now() - since;
        if (!measured) {
            if (!bare->said("ready")) {
                if (elapsed > std::chrono::seconds(15)) return fail("the bare client's streams did not start");
                executor.postAfter(std::chrono::milliseconds(20), watchRun);
                return;
            }
            // Both sides' audio threads should run alike: read once while the client's streams run.
            if (bareThreads.empty()) bareThreads = threadScheduling(std::to_string(bare->pid()));
            const auto b = bus();
            if (!b) return fail("the bus is not running");
            ioBefore = b->ioDiagnostics();
            glitchBefore = controller->router().glitchCounters(*b);
            measured = std::make_shared<bool>(false);
            auto finishing = [](Task<void> op, std::shared_ptr<bool> flag) -> Task<void> {
                co_await std::move(op);
                *flag = true;
            };
            if (measuring) {
                startTask(finishing(session->runMeasurement(""), measured), TaskContext::make(executor, pool));
            } else {
                *measured = true;
            }
        }
        if (const auto b = bus()) {
            run.captureLagMax = std::max(run.captureLagMax, controller->router().capture().captureLag().maximum);
            if (b->outputLead().count > 0) run.outputLeadMin = std::min(run.outputLeadMin, b->outputLead().minimum);
        }
        const MeasurementPhase phase = session->phase().get();
        if (!measuring || (phase.phaseCase() == MeasurementPhase::Case::playingSweep && phase.progress() > 0))
            run.sweepPlayed = true;
        if (!ioSweepStart && (*measured || run.sweepPlayed)) {
            stalls->take();
            if (const auto b = bus()) ioSweepStart = b->ioDiagnostics();
            wentAt = std::chrono::steady_clock::now();
        }
        if (!run.bareStarted && (alternate ? *measured : (*measured || run.sweepPlayed))) {
            bare->go();
            run.bareStarted = true;
        }
        const double sweepShare = seconds / (seconds + 1.5);
        if (ioSweepStart && !ioSweepEnd && (*measured || (phase.phaseCase() == MeasurementPhase::Case::playingSweep &&
                                                          phase.progress() >= sweepShare)))
            if (const auto b = bus()) ioSweepEnd = b->ioDiagnostics();
        if (!measuring && ioSweepStart && !ioSweepEnd &&
            std::chrono::steady_clock::now() - wentAt > std::chrono::milliseconds(static_cast<long>(seconds * 1000)))
            if (const auto b = bus()) ioSweepEnd = b->ioDiagnostics();
        if (*measured && bare->said("result")) return finishRun();
        if (elapsed > std::chrono::seconds(static_cast<long>(seconds) + 60)) return fail("a sweep did not end");
        executor.postAfter(std::chrono::milliseconds(20), watchRun);
    };
    finishRun = [&] {
        SweepRun& run = results.back();
        run.cores = stalls->take();
        const MeasurementPhase phase = session->phase().get();
        run.outcome = !measuring                                          ? ""
                      : phase.phaseCase() == MeasurementPhase::Case::error ? phase.message()
                      : session->positions().get().empty()              ? "no position kept"
                                                                         : "";
        session->reset();
        if (const auto b = bus()) {
            const auto io = b->ioDiagnostics();
            // Starved frames and the frames of cycles the server ran without the bus's stream, while the sweep played.
            const auto from = ioSweepStart.value_or(ioBefore), to = ioSweepEnd.value_or(io);
            run.programStreamFrames =
                (to.underrunSamples - from.underrunSamples) / std::max<std::int64_t>(1, b->channels()) +
                (to.lostFrames - from.lostFrames);
            run.bus = controller->router().glitchCounters(*b).since(glitchBefore);
        }
        long long lost = -1, left = -1, right = -1, recorders = -1;
        double wake = 0;
        std::sscanf(bare->line("result").c_str(), "result %lld %lld %lld %lld %lf", &lost, &left, &right, &recorders,
                    &wake);
        if (results.size() == 1) std::printf("bare client threads:%s\n", bareThreads.c_str());
        bare.reset();
        run.bareStreamFrames = lost;
        run.programHeardFrames = left;
        run.bareHeardFrames = right;
        run.recorderLost = recorders;
        run.bareWakeUp = wake;
        measured.reset();
        ioSweepStart.reset();
        ioSweepEnd.reset();
        std::printf("sweep %zu: program %s; %lld frames silent at the sink, bus lost %lld frames in the sweep%s (over the run: %s)\n"
                    "         bare client: %lld frames silent at the sink, lost cycles %lld frames; its recorders lost "
                    "%lld cycles\n"
                    "         late: capture lag up to %.1f ms, output lead down to %.1f ms, bare client woke up to %.1f "
                    "ms after its cycle began; load %s\n",
                    results.size(), run.outcome.empty() ? "measured" : ("failed: " + run.outcome).c_str(),
                    static_cast<long long>(run.programHeardFrames), static_cast<long long>(run.programStreamFrames),
                    run.sweepPlayed ? "" : ", which never played", run.bus.text().c_str(), static_cast<long long>(run.bareHeardFrames),
                    static_cast<long long>(run.bareStreamFrames), run.recorderLost, run.captureLagMax * 1e3,
                    run.outputLeadMin * 1e3, run.bareWakeUp, loadAverage().c_str());
        std::printf("         cores: %d wake-ups later than a cycle that this machine's scheduler did not cause, %d spent "
                    "waiting behind its threads; the latest %.1f ms (%.1f ms of it waiting)\n",
                    run.cores.outsideStalls, run.cores.queuedStalls, run.cores.longestMs, run.cores.longestQueuedMs);
        std::fflush(stdout);
        // A take cut short mutes its bus; the next one needs it as the user had it.
        for (const auto& c : controller->buses().outputBusConfigs.get())
            if (c.isMuted) {
                std::printf("         the bus was left muted\n");
                controller->buses().toggleBusMute(c.id);
            }
        if (static_cast<int>(results.size()) >= runs) return executor.stop();
        executor.postAfter(std::chrono::milliseconds(500), beginRun);
    };
    waitForLock = [&] {
        if (controller->router().acquisitionComplete()) {
            std::printf("threads:%s\n", threadScheduling().c_str());
            // Every client waits for the server's cycle: its data loop runs at real-time priority as a desktop's does.
            const pid_t server = sessionDaemonPid("pipewire");
            std::printf("audio server threads:%s\n",
                        server > 0 ? threadScheduling(std::to_string(server)).c_str() : " unknown");
            busy = std::make_unique<veltro::bench::BusyLoops>(load);
            stalls = std::make_unique<CoreStallWatch>(std::chrono::nanoseconds(
                static_cast<std::int64_t>(1e9 * frames / PipeWireProbe::kRate)));
            std::printf("%d busy processes started beside %u cores; load %s\n", busy->size(),
                        std::thread::hardware_concurrency(), loadAverage().c_str());
            std::fflush(stdout);
            return beginRun();
        }
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(20))
            return fail("the latency target was not acquired");
        executor.postAfter(std::chrono::milliseconds(50), waitForLock);
    };

    executor.post([&] {
        auto env = around.environment(executor, clock, *hardware);
        env.audioInput = &input;
        env.workerPool = &pool;
        env.audioBackend = "pipewire";
        controller = std::make_unique<DspAppState>(env);
        const auto id = controller->buses().addBusByDeviceUID(kLeftSpeaker);
        if (!id) return fail("no left test sink in the session");
        controller->processing().startProcessing();
        if (!controller->status().isProcessing.get())
            return fail("processing did not start: " + controller->status().errorMessage.get().value_or(""));
        session = controller->makeMeasurementSession();
        if (!session) return fail("no measurement session");
        MeasurementSessionTestAccess::set(session->selectedBusID(), *id);
        MeasurementSessionTestAccess::set(session->sweepDurationSecs(), static_cast<float>(seconds));
        session->refreshInputDevices();
        const auto& devices = session->inputDevices().get();
        const auto mic = std::find_if(devices.begin(), devices.end(),
                                      [](const AudioInputDevice& d) { return d.uid == kMicrophone; });
        if (mic == devices.end()) return fail("the virtual microphone is not listed");
        MeasurementSessionTestAccess::set(session->selectedInputDevice(), *mic);
        since = std::chrono::steady_clock::now();
        waitForLock();
    });
    executor.run();
    std::printf("threads at the end:%s\n", threadScheduling().c_str());
    bare.reset();
    const bool stallsWatchedInRealtime = stalls && stalls->realtime();
    stalls.reset();
    busy.reset();
    const std::string endLoad = loadAverage();
    if (controller) controller->processing().stopProcessing(true);
    session.reset();
    controller.reset();
    Clock::setShared(nullptr);
    if (status != 0 || results.empty()) return status == 0 ? 1 : status;

    int steadySweeps = 0, programCleanSteady = 0, bareCleanSteady = 0, measuredSteady = 0;
    int measuredOK = 0, measuredWhereBare = 0, programClean = 0, bareClean = 0, bareCleanRuns = 0, programCleanWhereBare = 0;
    std::int64_t programFrames = 0, bareFrames = 0, programHeard = 0, bareHeard = 0;
    bool programRecorded = false;  // only with --hear-program
    for (const auto& r : results) {
        if (r.outcome.empty()) ++measuredOK;
        // Clean by the streams' own counts: the recorders beside them lose cycles too.
        const bool programOK = r.sweepPlayed && r.programStreamFrames == 0;
        // The tools count nothing of their own: what their sink played decides.
        const bool bareOK = r.bareStreamFrames >= 0 ? r.bareStreamFrames == 0 : r.bareHeardFrames == 0;
        programClean += programOK;
        bareClean += bareOK;
        if (bareOK) ++bareCleanRuns, programCleanWhereBare += programOK, measuredWhereBare += r.outcome.empty();
        if (r.cores.outsideStalls == 0)
            ++steadySweeps, programCleanSteady += programOK, bareCleanSteady += bareOK, measuredSteady += r.outcome.empty();
        programFrames += r.programStreamFrames;
        bareFrames += std::max<std::int64_t>(r.bareStreamFrames, 0);
        programHeard += std::max<std::int64_t>(r.programHeardFrames, 0);
        programRecorded = programRecorded || r.programHeardFrames >= 0;
        bareHeard += std::max<std::int64_t>(r.bareHeardFrames, 0);
    }
    const double n = static_cast<double>(results.size());
    std::printf("=== %zu sweeps of %.0f s at a %d-frame quantum beside %d busy processes (load at the end %s)\n",
                results.size(), seconds, frames, load, endLoad.c_str());
    const std::string programSink =
        programRecorded ? numtext::fixed(static_cast<double>(programHeard) / n, 1) : std::string("not recorded (--hear-program)");
    std::printf("underrun frames per sweep: program %.1f (bus counters), %s (silent at the sink); bare client %.1f "
                "(lost cycles), %.1f (silent at the sink)\n",
                static_cast<double>(programFrames) / n, programSink.c_str(),
                static_cast<double>(bareFrames) / n, static_cast<double>(bareHeard) / n);
    std::printf("clean sweeps: program %d of %zu, bare client %d of %zu; program clean in %d of the %d the bare "
                "client played clean\n",
                programClean, results.size(), bareClean, results.size(), programCleanWhereBare, bareCleanRuns);
    if (measuring)
        std::printf("wizard measurements that succeeded: %d of %zu; in %d of the %d the bare client played clean\n",
                    measuredOK, results.size(), measuredWhereBare, bareCleanRuns);
    // A core the host did not run for longer than a cycle costs every client on it the same, whatever its priority.
    std::printf("sweeps in which no core stopped for longer than a cycle outside this machine's scheduling: %d of %zu%s; "
                "in those, clean: program %d, bare client %d",
                steadySweeps, results.size(), stallsWatchedInRealtime ? "" : " (watched without real-time priority)",
                programCleanSteady, bareCleanSteady);
    if (measuring) std::printf(", wizard measurements that succeeded %d", measuredSteady);
    std::printf("\n");
    const double programPerSweep = static_cast<double>(programFrames) / n, barePerSweep = static_cast<double>(bareFrames) / n;
    bench::summaryRow("underrun frames per " + numtext::fixed(seconds, 0) + "-s sweep under load",
                      numtext::fixed(programPerSweep, 1), numtext::fixed(barePerSweep, 1) + " (bare client)", "-",
                      bench::Aim::atMost(programPerSweep, barePerSweep, "no more than the bare client's"));
    const std::string of = " of " + std::to_string(results.size());
    const auto asClean = [](int program, int client) {
        return bench::Aim::atLeast(program, client, "as many clean sweeps as the bare client");
    };
    if (measuring) {
        bench::summaryRow("clean sweeps / wizard successes under load",
                          std::to_string(programClean) + ", " + std::to_string(measuredOK) + of,
                          std::to_string(bareClean) + of + " (bare client)", "-", asClean(programClean, bareClean));
    } else {
        bench::summaryRow("clean sweeps under load, no measurement", std::to_string(programClean) + of,
                          std::to_string(bareClean) + of + " (bare client)", "-", asClean(programClean, bareClean));
    }
    bench::summaryRow("clean sweeps where no core stalled (of " + std::to_string(steadySweeps) + ")",
                      std::to_string(programCleanSteady), std::to_string(bareCleanSteady) + " (bare client)", "-",
                      asClean(programCleanSteady, bareCleanSteady));
    return 0;
}
