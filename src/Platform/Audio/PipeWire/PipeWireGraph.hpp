#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Audio/AudioListenerTable.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"
#include "Platform/Audio/PipeWire/PipeWireLibrary.hpp"
#include "Platform/Audio/PipeWire/PipeWireProperties.hpp"

namespace veltro {

class PipeWireGraph;

// One "Audio/Sink" node (or, with `source`, an "Audio/Source" node) as the
// registry and its info report it.
struct PipeWireNode {
    PipeWireGraph* graph = nullptr;
    AudioObjectID id = 0;
    AudioObjectID streamId = 0;
    std::uint32_t globalId = 0;
    std::string name;
    std::string description;
    std::uint32_t channels = 2;
    std::vector<std::uint32_t> positions;
    double rate = 0;        // 0 = the graph's rate
    bool ready = false;     // node info arrived
    bool present = true;    // false once removed
    bool ownCapture = false;
    bool source = false;    // an input device, kept apart from the sinks
    std::uint32_t formatChannels = 0;  // from the node's format param; 0 = not reported
    double formatRate = 0;
    pw_node* proxy = nullptr;
    spa_hook listener{};
    PipeWireNodeProps props;
    std::optional<std::uint32_t> requestedFrames;
};

// The connection to the daemon and our mirror of its graph: the thread loop,
// core and registry, the sink nodes, the source nodes (input devices, in maps
// of their own so that nothing of the output side sees them), the "default"
// and "settings" metadata.
// Registry and node events arrive on the loop thread; everything here is
// guarded by the loop lock (Lock), and changes reach the listeners on the
// main executor.
class PipeWireGraph {
public:
    PipeWireGraph(AudioListenerTable& listeners, std::chrono::milliseconds timeout)
        : listeners_(listeners), timeout_(timeout) {}
    ~PipeWireGraph();
    PipeWireGraph(const PipeWireGraph&) = delete;
    PipeWireGraph& operator=(const PipeWireGraph&) = delete;

    // Loads libpipewire and runs pw_init, once per process; false (and logged once) when the
    // library cannot be loaded.
    static bool initLibrary();

    class Lock {
    public:
        explicit Lock(pw_thread_loop* l) : l_(l) { pw().threadLoopLock(l_); }
        explicit Lock(PipeWireGraph& g) : Lock(g.loop) {}
        ~Lock() { pw().threadLoopUnlock(l_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* l_;
    };

    // Makes the loop and its context and starts the loop thread; false when either fails.
    bool startLoop(const std::string& applicationName);
    // Connects to the daemon and mirrors its registry (lock held); false when it does not answer.
    bool connect();
    // After the daemon was lost (lock held): lets go of the old connection (its
    // objects stay listed as gone) and connects again; false while no daemon
    // answers. Streams of the old connection must be torn down before.
    bool reconnect();
    // Stops the loop thread (once); nothing is touched from it afterwards.
    void stopLoop();

    // --- waiting (lock held) ---
    template <typename Pred>
    bool waitFor(Pred pred) {
        timespec abstime{};
        pw().threadLoopGetTime(loop, &abstime, static_cast<std::int64_t>(timeout_.count()) * SPA_NSEC_PER_MSEC);
        while (!pred()) {
            if (coreFailed || pw().threadLoopTimedWaitFull(loop, &abstime) != 0) return pred();
        }
        return true;
    }
    // Waits until the daemon has answered everything sent before.
    bool roundtrip();

    // --- lookup (lock held) ---
    PipeWireNode* node(AudioObjectID id);
    PipeWireNode* liveNode(AudioObjectID id);
    PipeWireNode* liveNodeNamed(const std::string& name);
    PipeWireNode* liveSource(AudioObjectID id);
    double graphRate() const;
    double nodeRate(const PipeWireNode& n) const { return n.rate > 0 ? n.rate : graphRate(); }
    std::uint32_t clockSetting(const char* key, std::uint32_t fallback) const;
    AudioObjectID newObjectID() { return nextObjectID_++; }

    // Sets (or with no value clears) the configured default sink (lock held); false without the metadata.
    bool setConfiguredDefault(const std::optional<std::string>& raw);

    // Tells the listeners of a topic, once events are reported.
    void postEvent(AudioListenerTopic topic, AudioObjectID object);
    // Tells the input side's listeners (when one is attached) that the sources changed.
    void postSourceListChange();

    // Whether a node name is one of our capture sinks; a new node is marked by it.
    std::function<bool(const std::string&)> isOwnSinkName;
    // Runs on the loop thread (lock held) once when the connection is lost.
    std::function<void()> onConnectionLost;
    // Runs on the loop thread (lock held) when the session manager's "default"
    // metadata appears again on a connection that saw it go.
    std::function<void()> onSessionManagerReturned;
    // Numbers kept for nodes made again after a reconnection: the next node of
    // that name takes the number (and replaces the gone node of that number).
    std::map<std::string, AudioObjectID> reservedIds;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    bool coreFailed = false;
    bool initialised = false;  // events before this are not reported to listeners

    std::map<AudioObjectID, std::unique_ptr<PipeWireNode>> nodes;
    std::map<std::uint32_t, PipeWireNode*> byGlobal;
    std::vector<AudioObjectID> order;
    std::map<AudioObjectID, AudioObjectID> streamOwner;
    // Input devices: numbered from the same counter as the sinks.
    std::map<AudioObjectID, std::unique_ptr<PipeWireNode>> sources;
    std::vector<AudioObjectID> sourceOrder;
    AudioListenerTable* inputListeners = nullptr;  // set while an input side is attached

    pw_metadata* defaultMetadata = nullptr;
    std::optional<std::string> defaultSinkName;
    std::optional<std::string> configuredSinkRaw;
    std::map<std::string, std::string> clockSettings;

private:
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props) noexcept;
    static void onGlobalRemove(void* data, std::uint32_t id) noexcept;
    static void onNodeInfo(void* data, const pw_node_info* info) noexcept;
    static void onNodeParam(void* data, int seq, std::uint32_t id, std::uint32_t index, std::uint32_t next,
                            const spa_pod* param) noexcept;
    static int onDefaultMetadata(void* data, std::uint32_t subject, const char* key, const char* type,
                                 const char* value) noexcept;
    static int onSettingsMetadata(void* data, std::uint32_t subject, const char* key, const char* type,
                                  const char* value) noexcept;
    static void onCoreDone(void* data, std::uint32_t id, int seq) noexcept;
    static void onCoreError(void* data, std::uint32_t id, int seq, int res, const char* message) noexcept;
    // A callback threw: marks the graph failed (as a lost daemon) and logs once.
    void callbackFailed(const char* where) noexcept;
    // Marks every device gone and tells the listeners (lock held).
    void markAllGone();
    void connectionLost() noexcept;
    // Lets go of the proxies of the current connection (lock held); the core
    // itself is disconnected only when the graph goes, after every stream on it.
    void retireConnection();
    static void dropNodeProxy(PipeWireNode& n);
    Logger logger_{"PipeWireAudioHardware"};

    void global(std::uint32_t id, const char* type, const spa_dict* props);
    // A new node, numbered and bound, its info and params followed.
    std::unique_ptr<PipeWireNode> makeNode(std::uint32_t globalId, const spa_dict* props, bool source);
    void addSource(std::uint32_t id, const spa_dict* props);
    void globalRemove(std::uint32_t id);
    void nodeInfo(PipeWireNode& n, const pw_node_info* info);

    AudioListenerTable& listeners_;
    std::chrono::milliseconds timeout_;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    int doneSeq_ = -1;
    bool loopStopped_ = false;
    std::vector<pw_core*> retiredCores_;
    AudioObjectID nextObjectID_ = 2;
    std::uint32_t defaultMetadataGlobal_ = 0;
    bool defaultMetadataWentAway_ = false;  // on this connection
    spa_hook defaultMetadataListener_{};
    pw_metadata* settingsMetadata_ = nullptr;
    std::uint32_t settingsMetadataGlobal_ = 0;
    spa_hook settingsMetadataListener_{};
};

}  // namespace veltro
