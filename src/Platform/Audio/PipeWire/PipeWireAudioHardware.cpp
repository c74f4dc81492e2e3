/*
 * Presents the PipeWire graph as numbered devices with streams, volumes, listeners and I/O
 * callbacks, and captures system audio through sinks of its own. Most methods take the loop lock,
 * find the node for an object ID and answer from the state the graph mirrors, or return a status.
 * connect() starts the loop, installs handlers for a lost connection and a returned session
 * manager, then joins the daemon. Both handlers hop to the main executor, where streams and
 * capture sinks are rebuilt. Crash records are handled outside the lock, around changes of the
 * default output.
 */
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Platform/Audio/AudioListenerTable.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Audio/PipeWire/PipeWireCaptureSinks.hpp"
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"
#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"
#include "Platform/Audio/PipeWire/PipeWireProperties.hpp"
#include "Platform/Audio/PipeWire/PipeWireStream.hpp"

namespace veltro {

namespace st = audiostatus;

namespace {

// Gives 32 uppercase hex digits grouped 8-4-4-4-12. A tap carries this text as its uid, and
// createCaptureDevice() finds the tap again by comparing it.
std::string randomUuid() {
    std::random_device rd;
    std::uint8_t b[16];
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    // The high half of byte 6 becomes 4, the mark of a random (version 4) UUID: 0xAB turns into
    // 0x4B.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become binary 10, the standard variant: 0xFF turns into 0xBF, so
    // this digit is 8, 9, A or B.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 0xF];
    }
    return s;
}

}  // namespace

struct PipeWireAudioHardware::Impl {
    struct Tap {
        std::string uid;
        bool muted = true;
    };

    // Members are initialised in the order they are declared, not as listed here. options and
    // listeners must stay declared ahead of graph, and graph ahead of captures, because each is
    // passed to the next one's constructor.
    Impl(Executor& mainExecutor, Options o)
        : options(std::move(o)),
          executor(mainExecutor),
          listeners(mainExecutor),
          graph(listeners, options.timeout),
          captures(graph, PipeWireCrashRecord(options.settings, options.crashRecordFile)) {
        // The lambda keeps a plain pointer to this Impl, so the Impl must not move. Its owner
        // holds it through a unique_ptr, which keeps the address fixed.
        graph.isOwnSinkName = [this](const std::string& name) { return captures.isOwnSinkName(name); };
    }

    Options options;
    Executor& executor;
    Logger logger{"PipeWireAudioHardware"};
    AudioListenerTable listeners;  // main thread only; the graph notifies it from the loop thread
    PipeWireGraph graph;
    // Everything below is guarded by the loop lock.
    PipeWireCaptureSinks captures;
    // Entries outlive a lost connection: their streams are torn down but the IDs stay known, so a
    // caller can start or destroy a callback under the ID it already has.
    std::map<AudioIOProcID, std::unique_ptr<PipeWireStream>> procs;
    // A tap is only a note kept here. Its muted flag takes effect when a capture device is made
    // from it, which then takes over the default output.
    std::map<AudioObjectID, Tap> taps;
    // Starts at 1, so the 0 returned next to an error status never names a callback.
    AudioIOProcID nextProcID = 1;
    // Set in connect() before the hardware is handed out and not changed after that, so
    // processObject() reads it without the lock.
    AudioObjectID ownProcessObject = 0;
    // Capture callbacks that ran when the daemon went; started again on their recreated sinks.
    std::set<AudioIOProcID> capturesToRestart;
    // Main thread only: reconnection and the defaults that wait for the session manager.
    std::shared_ptr<const int> token = std::make_shared<const int>(0);
    // True from the first report of a lost connection until an attempt finds or makes a working
    // one. Further reports in that time start no second chain of attempts.
    bool reconnecting = false;
    std::chrono::milliseconds reconnectDelay = kFirstReconnectDelay;

    static constexpr std::chrono::milliseconds kFirstReconnectDelay{100};
    static constexpr std::chrono::milliseconds kLongestReconnectDelay{2000};
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{200};

    using Lock = PipeWireGraph::Lock;

    // Runs `work` on the main executor later, unless the hardware is gone by then.
    void later(std::chrono::milliseconds delay, void (Impl::*work)()) {
        // The token dies with the Impl, so the task can tell whether its plain `this` still points
        // to anything. That holds only while the Impl is destroyed on the thread that runs these
        // tasks; otherwise it could go between the check and the call.
        std::weak_ptr<const int> alive = token;
        executor.postAfter(delay, [this, alive, work] {
            if (alive.lock()) (this->*work)();
        });
    }

    // Main thread: the connection was lost; tries again with growing pauses.
    void connectionLost() {
        if (reconnecting) return;
        reconnecting = true;
        reconnectDelay = kFirstReconnectDelay;
        later(reconnectDelay, &Impl::tryReconnect);
    }

    // One attempt to get the daemon back. Under the lock it ends the old streams, reconnects and
    // remakes the capture sinks; after the lock is released it either plans the next attempt or
    // tells the listeners.
    void tryReconnect() {
        bool connected = false;
        {
            Lock lock(graph);
            // A core that is not marked failed needs no new connection. Clearing the flag lets a
            // later loss start a fresh chain of attempts.
            if (!graph.coreFailed) {
                reconnecting = false;
                return;
            }
            // The streams of the lost connection end; their callbacks are not
            // running, and starting them again reports the device gone.
            for (auto& [id, p] : procs) {
                // Noted before teardown() ends the stream. The set is kept across failed attempts,
                // so a capture seen running at the first attempt is still restarted when only the
                // third one connects. Playback callbacks are not noted and stay stopped until they
                // are started again.
                if (p->capture && p->running.load() == 1) capturesToRestart.insert(id);
                p->teardown();
            }
            captures.connectionLost();
            connected = graph.reconnect();
            if (connected) {
                // The sinks come first, because restartCaptures() looks up each callback's device
                // and passes over those without a live node.
                captures.recreate();
                restartCaptures(capturesToRestart);
                capturesToRestart.clear();
            }
        }
        if (!connected) {
            // The pause doubles up to the limit: 100 ms before the first attempt, then 200, 400,
            // 800, 1600 and from there on 2000 ms. There is no last attempt.
            reconnectDelay = std::min(reconnectDelay * 2, kLongestReconnectDelay);
            later(reconnectDelay, &Impl::tryReconnect);
            return;
        }
        reconnecting = false;
        logger.notice("Connected to the PipeWire daemon again");
        // Devices may have come and gone while the connection was down, so listeners are told to
        // read the list again.
        graph.postEvent(AudioListenerTopic::DeviceList, 0);
        restoreDefaults();
    }

    // Starts the capture callbacks again on their sinks made anew (lock held).
    void restartCaptures(const std::set<AudioIOProcID>& ids) {
        // A callback that was destroyed meanwhile, or whose sink has no live node, is skipped
        // silently. A start that fails is logged and does not keep the others from starting.
        for (AudioIOProcID id : ids) {
            auto it = procs.find(id);
            PipeWireNode* n = it == procs.end() ? nullptr : graph.liveNode(it->second->device);
            // Not waited for: it streams once the session manager links it.
            if (n && it->second->start(*n, false) != st::kOK)
                logger.error("The system capture could not be started again");
        }
    }

    // Main thread: the session manager is back; our sinks and their capture are made anew for it.
    void sessionManagerReturned() {
        {
            Lock lock(graph);
            // Without a connection the sinks cannot be made here; tryReconnect() recreates them
            // once the daemon is back.
            if (graph.coreFailed) return;
            std::set<AudioIOProcID> restart;
            for (auto& [id, p] : procs) {
                // Only callbacks on our own capture sinks are touched; playback to other devices
                // goes on.
                if (!p->capture || !captures.contains(p->device)) continue;
                if (p->running.load() == 1) restart.insert(id);
                // Also done for callbacks that are not running, so that no stream stays tied to a
                // sink that is about to be replaced. Only those noted above are started again.
                p->teardown();
            }
            captures.makeAgainForSessionManager();
            restartCaptures(restart);
        }
        logger.notice("Capture sinks made again for the returned session manager");
        restoreDefaults();
    }

    // Asks captures to put the defaults in place and, while it reports that this is not done,
    // tries again every 200 ms. The retry is planned after the lock is released and ends by itself
    // when the Impl is gone.
    void restoreDefaults() {
        bool done = false;
        {
            Lock lock(graph);
            done = captures.restoreDefaults();
        }
        if (!done) later(kDefaultRetryInterval, &Impl::restoreDefaults);
    }

    // Removes a capture sink with its streams (lock held).
    AudioStatus destroyCapture(AudioObjectID device) {
        // Checked before the loop, so that passing the ID of an ordinary device cannot end the
        // callbacks playing to it.
        if (!captures.contains(device)) return st::kNoDevice;
        for (auto it = procs.begin(); it != procs.end();) {
            if (it->second->device == device) {
                // Streams end before their sink does. erase() returns the next entry, which is why
                // the iterator moves on by itself only in the other branch.
                it->second->teardown();
                it = procs.erase(it);
            } else {
                ++it;
            }
        }
        return captures.destroy(device);
    }
};

// ---------------------------------------------------------------------------
// Connection

namespace {

// Whether a daemon's socket is where the library would look: a remote named by PIPEWIRE_REMOTE is
// left to the library; the default one lies in the folder of PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR
// or USERPROFILE, or in /run/pipewire. Where none of them holds it no daemon can answer, and the
// library need not be loaded and set up to find that out.
bool daemonSocketMayExist() {
    // A variable that is set but empty counts as not set, here and for the folders below.
    if (const char* remote = std::getenv("PIPEWIRE_REMOTE"); remote != nullptr && *remote != '\0') return true;
    std::vector<std::string> folders{"/run/pipewire"};
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        if (const char* folder = std::getenv(variable); folder != nullptr && *folder != '\0') folders.emplace_back(folder);
    }
    struct stat entry {};
    for (const std::string& folder : folders) {
        // Only asks whether the entry exists, so true means no more than that connecting is worth
        // a try. With XDG_RUNTIME_DIR set to /run/user/1000 the path tested is
        // /run/user/1000/pipewire-0.
        if (::stat((folder + "/pipewire-0").c_str(), &entry) == 0) return true;
    }
    return false;
}

}  // namespace

// Tries a connection on a loop and context made just for this call, then releases them in reverse
// order. The loop is never run, so being able to connect is enough for true; no reply from the
// daemon is waited for.
bool PipeWireAudioHardware::daemonReachable() {
    if (!daemonSocketMayExist() || !PipeWireGraph::initLibrary()) return false;
    pw_main_loop* loop = pw().mainLoopNew(nullptr);
    if (!loop) return false;
    pw_context* context = pw().contextNew(pw().mainLoopGetLoop(loop), nullptr, 0);
    bool ok = false;
    if (context) {
        pw_core* core = pw().contextConnect(context, nullptr, 0);
        if (core) {
            ok = true;
            pw().coreDisconnect(core);
        }
        pw().contextDestroy(context);
    }
    pw().mainLoopDestroy(loop);
    return ok;
}

std::unique_ptr<PipeWireAudioHardware> PipeWireAudioHardware::connect(Executor& mainExecutor, Options options) {
    if (!PipeWireGraph::initLibrary()) return nullptr;
    auto impl = std::make_unique<Impl>(mainExecutor, std::move(options));
    Impl& m = *impl;
    // Owned from here on, so that every way out below cleans up.
    std::unique_ptr<PipeWireAudioHardware> hardware(new PipeWireAudioHardware(std::move(impl)));
    if (!m.graph.startLoop(m.options.applicationName)) return nullptr;
    // Both handlers are in place before graph.connect(), so a loss right after connecting is not
    // missed. They only post, because the reconnection state belongs to the main thread, and the
    // weak token covers an Impl destroyed before the task runs.
    m.graph.onConnectionLost = [&m] {
        std::weak_ptr<const int> alive = m.token;
        m.executor.post([&m, alive] {
            if (alive.lock()) m.connectionLost();
        });
    };
    m.graph.onSessionManagerReturned = [&m] {
        std::weak_ptr<const int> alive = m.token;
        m.executor.post([&m, alive] {
            if (alive.lock()) m.sessionManagerReturned();
        });
    };
    // Done ahead of the lock, so that file work does not hold up the loop. repairCrashedRun()
    // follows further down because it needs the connection.
    m.captures.loadCrashRecord();
    {
        Impl::Lock lock(m.graph);
        if (!m.graph.connect()) {
            // A null core means that no connection was made at all. With a core present the
            // connection was opened but connecting still failed, which deserves the louder
            // message.
            if (!m.graph.core) m.logger.info("No PipeWire daemon answers");
            else m.logger.notice("The PipeWire daemon does not answer");
            return nullptr;
        }
        // Drawn from the same counter as the tap IDs, so the two cannot be mistaken for each
        // other.
        m.ownProcessObject = m.graph.newObjectID();
        m.captures.repairCrashedRun();
        m.graph.initialised = true;
    }
    m.captures.writeCrashRecord();
    return hardware;
}

PipeWireAudioHardware::PipeWireAudioHardware(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Ends streams first, then capture sinks, then the loop. It also runs when connect() gives up
// halfway, so it checks how far the setup got: without a loop there is nothing to stop, and
// without a core only the loop is left.
PipeWireAudioHardware::~PipeWireAudioHardware() {
    Impl& m = *impl_;
    if (!m.graph.loop) return;
    if (m.graph.core) {
        // The IDs are copied out first because destroyCaptureDevice() takes the lock itself and
        // removes entries from procs, which would upset a loop running over the map.
        std::vector<AudioIOProcID> procIds;
        std::vector<AudioObjectID> captureIds;
        {
            Impl::Lock lock(m.graph);
            for (const auto& [id, p] : m.procs) procIds.push_back(id);
            captureIds = m.captures.devices();
        }
        for (AudioIOProcID id : procIds) {
            Impl::Lock lock(m.graph);
            // Looked up again, since the lock was free between the copy and this turn.
            if (auto it = m.procs.find(id); it != m.procs.end()) it->second->teardown();
        }
        for (AudioObjectID id : captureIds) destroyCaptureDevice(id);
    }
    // Comes last, because ending the streams and sinks above still goes through the graph.
    m.graph.stopLoop();
}

std::optional<std::string> PipeWireAudioHardware::currentDefaultSinkName() {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    // Lets changes the daemon has already sent arrive before the name is read. The result is not
    // checked: if the round trip fails, the answer is the last name known.
    m.graph.roundtrip();
    return m.graph.defaultSinkName;
}

std::optional<AudioObjectID> PipeWireAudioHardware::deviceWithUID(const std::string& uid) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    // A device's UID is its node name, so this is the reverse of deviceUID().
    if (PipeWireNode* n = m.graph.liveNodeNamed(uid)) return n->id;
    return std::nullopt;
}
PipeWireGraph& PipeWireAudioHardware::graph() { return impl_->graph; }

// ---------------------------------------------------------------------------
// System

AudioResult<std::vector<AudioObjectID>> PipeWireAudioHardware::devices() {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    // An error rather than an empty list, so that a lost connection is not taken for a machine
    // without devices.
    if (m.graph.coreFailed) return {st::kIO, {}};
    std::vector<AudioObjectID> out;
    for (AudioObjectID id : m.graph.order)
        if (m.graph.liveNode(id)) out.push_back(id);
    return {st::kOK, out};
}

AudioResult<AudioObjectID> PipeWireAudioHardware::defaultOutputDevice() {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    if (!m.graph.defaultSinkName) return {st::kNoDevice, 0};
    // While our own sink stands in as the default, the real one is the one it replaced.
    const std::string name = m.captures.userDefault(*m.graph.defaultSinkName);
    PipeWireNode* n = m.graph.liveNodeNamed(name);
    if (!n) return {st::kNoDevice, 0};
    return {st::kOK, n->id};
}

AudioResult<AudioObjectID> PipeWireAudioHardware::defaultVolumeDevice() {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    if (!m.graph.defaultSinkName) return {st::kNoDevice, 0};
    // Our own sink is not swapped for the one it replaced, unlike in defaultOutputDevice(). While
    // a capture sink stands in for the speakers, that method answers with the speakers and this
    // one with the capture sink, on which the desktop's volume controls act.
    PipeWireNode* n = m.graph.liveNodeNamed(*m.graph.defaultSinkName);
    if (!n) return {st::kNoDevice, 0};
    return {st::kOK, n->id};
}

AudioResult<AudioObjectID> PipeWireAudioHardware::processObject(std::int32_t pid) {
    // Our own streams always target hardware sinks, so this process is excluded
    // from the capture by construction; other processes have no object here.
    return {st::kOK, pid == static_cast<std::int32_t>(::getpid()) ? impl_->ownProcessObject : 0};
}

AudioResult<AudioListenerID> PipeWireAudioHardware::addDeviceListListener(AudioListener listener) {
    Impl& m = *impl_;
    if (!listener) return {st::kInvalid, 0};
    // The table matches topic and object exactly, so the 0 here must be the same 0 that
    // tryReconnect() posts with DeviceList.
    return {st::kOK, m.listeners.add(AudioListenerTopic::DeviceList, 0, std::move(listener))};
}

AudioResult<AudioListenerID> PipeWireAudioHardware::addAliveListener(AudioObjectID device, AudioListener listener) {
    Impl& m = *impl_;
    if (!listener) return {st::kInvalid, 0};
    {
        // The lock covers only the check. A device that goes away before the listener is added
        // still yields a listener ID and kOK.
        Impl::Lock lock(m.graph);
        if (!m.graph.liveNode(device)) return {st::kNoDevice, 0};
    }
    return {st::kOK, m.listeners.add(AudioListenerTopic::Alive, device, std::move(listener))};
}

AudioResult<AudioListenerID> PipeWireAudioHardware::addDefaultDeviceListener(AudioListener listener) {
    if (!listener) return {st::kInvalid, 0};
    return {st::kOK, impl_->listeners.add(AudioListenerTopic::DefaultDevice, 0, std::move(listener))};
}

AudioResult<AudioListenerID> PipeWireAudioHardware::addVolumeListener(AudioObjectID device, AudioListener listener) {
    Impl& m = *impl_;
    if (!listener) return {st::kInvalid, 0};
    {
        Impl::Lock lock(m.graph);
        if (!m.graph.liveNode(device)) return {st::kNoDevice, 0};
    }
    return {st::kOK, m.listeners.add(AudioListenerTopic::Volume, device, std::move(listener))};
}

AudioStatus PipeWireAudioHardware::removeListener(AudioListenerID id) {
    // An ID that is unknown or was already removed gives kInvalid, so removing twice does no harm
    // but is reported.
    return impl_->listeners.remove(id) ? st::kOK : st::kInvalid;
}

// ---------------------------------------------------------------------------
// Device properties

AudioResult<std::string> PipeWireAudioHardware::deviceUID(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    return {st::kOK, n->name};
}

AudioResult<std::string> PipeWireAudioHardware::deviceName(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    if (n->description.empty()) return {st::kNoData, {}};
    return {st::kOK, n->description};
}

AudioResult<std::vector<std::uint32_t>> PipeWireAudioHardware::bufferLayout(AudioObjectID device, AudioScope scope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    // Our capture sink is an input device to its owner: its monitor is what it delivers.
    const bool input = scope == AudioScope::Input;
    // A device has channels in one scope only. Stereo speakers give {2} for output and an empty
    // list for input; our stereo capture sink gives the opposite. An empty list comes with kOK, as
    // it is an answer and not a failure.
    if (input != n->ownCapture) return {st::kOK, {}};
    return {st::kOK, {n->channels}};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::readUInt(AudioObjectID device, AudioUIntProperty property,
                                                           AudioScope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    // Uses node() and not liveNode(), so that a device that is known but gone can still answer
    // IsAlive with 0. Its other properties give kNoDevice.
    PipeWireNode* n = m.graph.node(device);
    if (!n) return {st::kNoDevice, 0};
    if (property == AudioUIntProperty::IsAlive) return {st::kOK, (n->present && n->ready) ? 1u : 0u};
    if (!n->present) return {st::kNoDevice, 0};
    switch (property) {
        // The most factual value wins: the block size a running callback last saw, then a quantum
        // forced on the whole graph, then the size asked for through setBufferFrameSize(), then
        // the graph's usual quantum. After a request for 512 on an idle device with nothing
        // forced, the answer is 512; once a callback runs with blocks of 256, it is 256.
        case AudioUIntProperty::BufferFrameSize: {
            for (const auto& [id, p] : m.procs)
                if (p->device == device && p->running.load() == 1 && p->lastFrames.load() > 0)
                    return {st::kOK, p->lastFrames.load()};
            if (const std::uint32_t forced = m.graph.clockSetting("clock.force-quantum", 0); forced > 0) return {st::kOK, forced};
            if (n->requestedFrames) return {st::kOK, *n->requestedFrames};
            return {st::kOK, m.graph.clockSetting("clock.quantum", 1024)};
        }
        case AudioUIntProperty::SafetyOffset:
        case AudioUIntProperty::Latency:
            return {st::kOK, 0};  // inside the time stamps
        case AudioUIntProperty::IsAlive:
            break;
    }
    return {st::kUnsupported, 0};
}

AudioResult<AudioValueRange> PipeWireAudioHardware::bufferFrameSizeRange(AudioObjectID device, AudioScope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    if (!m.graph.liveNode(device)) return {st::kNoDevice, {}};
    const double lo = m.graph.clockSetting("clock.min-quantum", 32);
    // Larger blocks are not offered even if the graph allows them. The max() below keeps the range
    // from turning upside down: a minimum and maximum of 8192 give hi = 4096, and the result is
    // 8192 to 8192.
    const double hi = std::min<double>(m.graph.clockSetting("clock.max-quantum", 2048), 4096);
    return {st::kOK, AudioValueRange{lo, std::max(lo, hi)}};
}

AudioStatus PipeWireAudioHardware::setBufferFrameSize(AudioObjectID device, std::uint32_t frames, AudioScope scope) {
    // Called before the lock is taken here, as it takes the lock itself. The device may go in
    // between, hence the second lookup below.
    const auto range = bufferFrameSizeRange(device, scope);
    if (!range.ok()) return range.status;
    if (frames < range.value.minimum || frames > range.value.maximum) return st::kInvalid;
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return st::kNoDevice;
    // Remembered for readUInt(), which reports it while no callback is running and no quantum is
    // forced.
    n->requestedFrames = frames;
    // Frames over rate, the form PipeWire uses for a node's latency: 512 frames at 48000 Hz become
    // "512/48000". It is a request; the graph decides the block size that callbacks really get.
    const std::string latency = numtext::integer(frames) + "/" + numtext::integer(std::llround(m.graph.nodeRate(*n)));
    for (const auto& [id, p] : m.procs)
        if (p->device == device) p->setLatency(latency);
    return st::kOK;
}

AudioResult<double> PipeWireAudioHardware::nominalSampleRate(AudioObjectID device, AudioScope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, 0.0};
    return {st::kOK, m.graph.nodeRate(*n)};
}

AudioStatus PipeWireAudioHardware::setNominalSampleRate(AudioObjectID device, double) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    if (!m.graph.liveNode(device)) return st::kNoDevice;
    return st::kUnsupported;  // the graph chooses the rate; a client cannot set it per device
}

AudioResult<std::vector<AudioValueRange>> PipeWireAudioHardware::availableSampleRates(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    std::vector<AudioValueRange> out;
    // Each allowed rate becomes a range whose two ends are equal, so 44100 and 48000 give two
    // entries. Words that are not positive integers are dropped.
    if (auto it = m.graph.clockSettings.find("clock.allowed-rates"); it != m.graph.clockSettings.end()) {
        for (const auto& w : pwprops::jsonArrayWords(it->second.c_str()))
            if (auto v = pwprops::integerText(w.c_str()); v && *v > 0)
                out.push_back(AudioValueRange{static_cast<double>(*v), static_cast<double>(*v)});
    }
    // With no usable setting, the rate the node has now is the only one offered, so a successful
    // answer is never empty.
    if (out.empty()) out.push_back(AudioValueRange{m.graph.nodeRate(*n), m.graph.nodeRate(*n)});
    return {st::kOK, out};
}

AudioResult<std::vector<AudioObjectID>> PipeWireAudioHardware::outputStreams(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    // Our capture sink is an input device to its owner, matching bufferLayout(), so it has no
    // output streams. Other devices have exactly one.
    if (n->ownCapture) return {st::kOK, {}};
    return {st::kOK, {n->streamId}};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::streamStartingChannel(AudioObjectID stream) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.graph.streamOwner.find(stream);
    if (it == m.graph.streamOwner.end() || !m.graph.liveNode(it->second)) return {st::kNoDevice, 0};
    // A device's single stream carries all its channels, so it starts at the first one, counted
    // from 1.
    return {st::kOK, 1};
}

AudioResult<AudioStreamFormat> PipeWireAudioHardware::streamFormat(AudioObjectID stream) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.graph.streamOwner.find(stream);
    PipeWireNode* n = it == m.graph.streamOwner.end() ? nullptr : m.graph.liveNode(it->second);
    if (!n) return {st::kNoDevice, {}};
    return {st::kOK, AudioStreamFormat{m.graph.nodeRate(*n), n->channels}};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::streamLatency(AudioObjectID stream) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.graph.streamOwner.find(stream);
    if (it == m.graph.streamOwner.end() || !m.graph.liveNode(it->second)) return {st::kNoDevice, 0};
    return {st::kOK, 0};  // inside the time stamps
}

AudioResult<AudioStreamFormat> PipeWireAudioHardware::inputStreamFormat(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    if (!n->ownCapture) return {st::kUnsupported, {}};
    return {st::kOK, AudioStreamFormat{m.graph.nodeRate(*n), n->channels}};
}

// Volumes are on the scale desktop volume controls show: the cube root of the
// linear gain. Element 0 is the whole node (its loudest channel volume times its
// own "volume"); writing it sets every channel and leaves the node's own volume
// at 1. Elements 1… are the single channels. Mute has element 0 only. Our
// capture sink has them too: it is the device the desktop's controls act on
// while it stands in as the default.
bool PipeWireAudioHardware::hasVolume(AudioObjectID device, std::uint32_t element) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return false;
    // Either kind of volume is enough for element 0 to exist. For single channels, a stereo node
    // has elements 1 and 2, and 3 is refused.
    if (element == 0) return n->props.haveVolume || !n->props.channelVolumes.empty();
    return element <= n->props.channelVolumes.size();
}

AudioResult<bool> PipeWireAudioHardware::isVolumeSettable(AudioObjectID device, std::uint32_t element) {
    // hasVolume() takes and releases the lock on its own, so the node has to be looked up again
    // below. The other volume and mute methods follow the same two steps.
    if (!hasVolume(device, element)) return {st::kUnsupported, false};
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, false};
    // A node with only an overall volume can be read but not set, because setVolume() works by
    // writing the channel volumes.
    return {st::kOK, n->props.writable && !n->props.channelVolumes.empty()};
}

AudioResult<float> PipeWireAudioHardware::volume(AudioObjectID device, std::uint32_t element) {
    if (!hasVolume(device, element)) return {st::kUnsupported, 0.0f};
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, 0.0f};
    // The channel count may have changed since hasVolume() let go of the lock.
    if (element > n->props.channelVolumes.size()) return {st::kUnsupported, 0.0f};
    const float linear = element == 0 ? n->props.linearVolume() : n->props.channelVolumes[element - 1];
    // Callers see the desktop scale: a linear gain of 0.125 is reported as 0.5.
    return {st::kOK, pwprops::cubeRootScale(linear)};
}

AudioStatus PipeWireAudioHardware::setVolume(AudioObjectID device, std::uint32_t element, float value) {
    if (!hasVolume(device, element)) return st::kUnsupported;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(value >= 0.0f && value <= 1.0f)) return st::kInvalid;
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n || !n->proxy) return st::kNoDevice;
    PipeWireNodeProps& props = n->props;
    if (props.channelVolumes.empty() || element > props.channelVolumes.size()) return st::kUnsupported;
    const float linear = pwprops::linearFromCubeRootScale(value);
    std::vector<float> channels = props.channelVolumes;
    std::optional<float> nodeVolume;
    if (element == 0) {
        std::fill(channels.begin(), channels.end(), linear);
        // Reading element 0 multiplies the loudest channel by the node's own volume, so that
        // volume must be 1 for the written value to be read back. With 0.5 asked for, the channels
        // become 0.125; a node volume left at 0.5 would make the product 0.0625.
        if (props.haveVolume) nodeVolume = 1.0f;
    } else {
        // The other channels are sent back with the values last mirrored, since the pod carries
        // the whole list.
        channels[element - 1] = linear;
    }
    // The pod is built inside this stack buffer and must not be kept beyond this call.
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* pod = pwprops::volumePod(b, channels, nodeVolume);
    // The round trip waits until the daemon has handled the request. If sending or waiting fails,
    // the mirrored volumes are not overwritten below.
    if (pw_node_set_param(n->proxy, SPA_PARAM_Props, 0, pod) < 0 || !m.graph.roundtrip()) return st::kIO;
    // Stored at once, so that volume() returns the new value without depending on a change report
    // from the daemon.
    props.channelVolumes = std::move(channels);
    if (nodeVolume) props.volume = *nodeVolume;
    return st::kOK;
}

bool PipeWireAudioHardware::hasMute(AudioObjectID device, std::uint32_t element) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    return n && element == 0 && n->props.haveMute;
}

AudioResult<bool> PipeWireAudioHardware::isMuteSettable(AudioObjectID device, std::uint32_t element) {
    if (!hasMute(device, element)) return {st::kUnsupported, false};
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, false};
    return {st::kOK, n->props.writable};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::mute(AudioObjectID device, std::uint32_t element) {
    if (!hasMute(device, element)) return {st::kUnsupported, 0};
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, 0};
    return {st::kOK, n->props.mute ? 1u : 0u};
}

AudioStatus PipeWireAudioHardware::setMute(AudioObjectID device, std::uint32_t element, std::uint32_t value) {
    if (!hasMute(device, element)) return st::kUnsupported;
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n || !n->proxy) return st::kNoDevice;
    std::uint8_t storage[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // Any value other than 0 mutes; mute() reads back as 1 whatever number was passed.
    const spa_pod* pod = pwprops::mutePod(b, value != 0);
    if (pw_node_set_param(n->proxy, SPA_PARAM_Props, 0, pod) < 0 || !m.graph.roundtrip()) return st::kIO;
    n->props.mute = value != 0;
    return st::kOK;
}

// ---------------------------------------------------------------------------
// I/O

AudioResult<AudioIOProcID> PipeWireAudioHardware::createIOProc(AudioObjectID device, AudioIOBlock block) {
    Impl& m = *impl_;
    if (!block) return {st::kInvalid, 0};
    Impl::Lock lock(m.graph);
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return {st::kNoDevice, 0};
    auto p = std::make_unique<PipeWireStream>();
    p->graph = &m.graph;
    p->id = m.nextProcID++;
    p->device = device;
    p->block = std::move(block);
    // The device decides the direction: a callback on our own capture sink records, on any other
    // device it plays.
    p->capture = n->ownCapture;
    p->channels = n->channels;
    p->rate = m.graph.nodeRate(*n);
    // Read before the move below, which leaves p empty.
    const AudioIOProcID id = p->id;
    m.procs[id] = std::move(p);
    return {st::kOK, id};
}

AudioStatus PipeWireAudioHardware::startDevice(AudioObjectID device, AudioIOProcID procId) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.procs.find(procId);
    // The ID alone is not enough: it must belong to the device named by the caller. stopDevice(),
    // destroyIOProc() and setIOProcName() make the same check.
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    PipeWireStream& p = *it->second;
    PipeWireNode* n = m.graph.liveNode(device);
    if (!n) return st::kNoDevice;
    if (p.stream) {
        // Starting twice is harmless: a stream that is still connecting, paused or streaming is
        // left as it is.
        if (p.state != PW_STREAM_STATE_ERROR && p.state != PW_STREAM_STATE_UNCONNECTED) return st::kOK;
        p.teardown();  // a stream that failed or lost its target is not running
    }
    return p.start(*n);
}

AudioStatus PipeWireAudioHardware::stopDevice(AudioObjectID device, AudioIOProcID procId) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.procs.find(procId);
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    // The stream ends even if the device has gone, and only the status tells the caller about
    // that. The callback stays registered and can be started again.
    it->second->teardown();
    PipeWireNode* n = m.graph.node(device);
    return (n && n->present) ? st::kOK : st::kNoDevice;
}

AudioStatus PipeWireAudioHardware::destroyIOProc(AudioObjectID device, AudioIOProcID procId) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.procs.find(procId);
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    // Needs no live device, so a callback can be cleaned up after its device has vanished.
    it->second->teardown();
    m.procs.erase(it);
    return st::kOK;
}

AudioStatus PipeWireAudioHardware::setIOProcName(AudioObjectID device, AudioIOProcID procId, const std::string& name) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.procs.find(procId);
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    it->second->setName(name);
    return st::kOK;
}

// ---------------------------------------------------------------------------
// System capture

AudioResult<AudioObjectID> PipeWireAudioHardware::createSystemTap(const SystemTapDescription& description) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    const AudioObjectID id = m.graph.newObjectID();
    // Nothing in the graph changes yet. The uid is what the caller passes on in a
    // CaptureDeviceDescription to use this tap.
    m.taps[id] = Impl::Tap{randomUuid(), description.muted};
    return {st::kOK, id};
}

AudioResult<std::string> PipeWireAudioHardware::tapUID(AudioObjectID tap) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    auto it = m.taps.find(tap);
    if (it == m.taps.end()) return {st::kNoDevice, {}};
    return {st::kOK, it->second.uid};
}

AudioResult<AudioStreamFormat> PipeWireAudioHardware::tapFormat(AudioObjectID tap) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    if (!m.taps.count(tap)) return {st::kNoDevice, {}};
    // The graph's rate stands in when there is no live default sink, or when that sink is our own.
    // Otherwise the rate of the default sink is used, and the format is stereo in both cases.
    double rate = m.graph.graphRate();
    if (m.graph.defaultSinkName)
        if (PipeWireNode* n = m.graph.liveNodeNamed(*m.graph.defaultSinkName); n && !n->ownCapture) rate = m.graph.nodeRate(*n);
    return {st::kOK, AudioStreamFormat{rate, 2}};
}

AudioStatus PipeWireAudioHardware::destroySystemTap(AudioObjectID tap) {
    Impl& m = *impl_;
    Impl::Lock lock(m.graph);
    // A capture device already made from the tap is not affected, as the uid is looked up only
    // while that device is created.
    return m.taps.erase(tap) ? st::kOK : st::kNoDevice;
}

// Works in three steps for a muted tap: create the sink and note what it will replace (locked),
// store that note on disk (unlocked), then make the sink the default (locked again). Failing to
// get or store the note removes the sink again, so the user's default stays untouched.
AudioResult<AudioObjectID> PipeWireAudioHardware::createCaptureDevice(const CaptureDeviceDescription& description) {
    Impl& m = *impl_;
    AudioResult<AudioObjectID> result{st::kInvalid, 0};
    std::optional<PipeWireCaptureSinks::Record> record;
    {
        Impl::Lock lock(m.graph);
        if (description.taps.empty() || description.uid.empty()) return {st::kInvalid, 0};
        bool muted = false;
        for (const auto& t : description.taps) {
            auto it = std::find_if(m.taps.begin(), m.taps.end(), [&](const auto& e) { return e.second.uid == t.uid; });
            // One unknown tap refuses the whole request, before any sink has been made.
            if (it == m.taps.end()) return {st::kInvalid, 0};
            // One muted tap is enough: an unmuted and a muted one together count as muted.
            muted = muted || it->second.muted;
        }
        result = m.captures.create(description);
        // Without a muted tap the default output is left alone, so no record is needed and the new
        // sink is returned as it is.
        if (!result.ok() || !muted) return result;
        // A muted tap: our sink becomes the default, once the record of what it replaces is kept.
        record = m.captures.recordForDefault(result.value);
        if (!record) {
            m.logger.error("Capture sink " + description.uid +
                           " cannot become the default output: the session manager keeps no default");
            m.destroyCapture(result.value);
            return {st::kIO, 0};
        }
    }
    // The record must be stored before the default changes. If the process died in between the
    // other way round, the next start would not know which output to put back. The lock is free
    // meanwhile, so slow storage does not stall the loop.
    const bool kept = m.captures.keepRecord(*record);
    {
        Impl::Lock lock(m.graph);
        if (!kept) {
            m.logger.error("System audio is not captured: the record that lets the next start put the default output "
                           "back after a crash could be written neither to the runtime folder nor to the settings "
                           "file, so the default output was left as it is");
            m.destroyCapture(result.value);
            result = {st::kIO, 0};
        } else if (const AudioStatus status = m.captures.makeDefault(result.value, *record); status != st::kOK) {
            result = {status, 0};
        }
    }
    m.captures.writeCrashRecord();  // the file is written once the loop runs again
    return result;
}

AudioStatus PipeWireAudioHardware::destroyCaptureDevice(AudioObjectID device) {
    Impl& m = *impl_;
    AudioStatus status = st::kNoDevice;
    {
        Impl::Lock lock(m.graph);
        // Ends the callbacks on the sink as well, so their IDs give kInvalid afterwards.
        status = m.destroyCapture(device);
    }
    // Brings the stored record up to date after the lock is released, also when the device was
    // unknown. The destructor relies on this by removing its sinks through this method.
    m.captures.writeCrashRecord();
    return status;
}

}  // namespace veltro
