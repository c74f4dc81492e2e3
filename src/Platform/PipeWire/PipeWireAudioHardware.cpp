/*
 * Presents PipeWire sinks as numbered audio devices, runs client blocks on their streams and can
 * put a null sink in front of the real default output to capture what other programs play.
 * Connecting starts a loop thread that fills a cache of nodes, default names and clock settings
 * from daemon events; public calls take the loop lock, read that cache, and for changes send a
 * request and sleep until an event confirms it or a deadline passes. Audio runs on a separate data
 * thread that shares just a few atomics with the rest. Listener callbacks are posted to the
 * caller's executor. Before the default output is switched its old value goes into the settings,
 * so that a later connect can put it back after a crash.
 */
#include "Platform/PipeWire/PipeWireAudioHardware.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "Platform/Executor.hpp"
#include "Platform/Logger.hpp"
#include "Platform/NumberText.hpp"
#include "Platform/PipeWire/PipeWireIncludes.hpp"
#include "Platform/RealtimeThread.hpp"
#include "Platform/Settings.hpp"

namespace veltro {

namespace st = audiostatus;

namespace {

constexpr const char* kSinkClass = "Audio/Sink";
// The sink in use now, as the session manager publishes it. The configured key below is the stored
// choice: this code writes that one and then watches this one follow.
constexpr const char* kDefaultSinkKey = "default.audio.sink";
constexpr const char* kConfiguredSinkKey = "default.configured.audio.sink";
// Size of the fixed channel arrays in SPA; channel counts are checked against it before they are
// used to fill such an array.
constexpr std::uint32_t kMaxChannels = SPA_AUDIO_MAX_CHANNELS;

// The function-local static runs pw_init once even when several threads arrive together. Both
// entry points that touch PipeWire without an existing object call it first.
void ensurePipeWireInit() {
    static const bool done = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// Builds a random version 4 UUID in upper-case hex, used to tell taps apart.
std::string randomUuid() {
    std::random_device rd;
    std::uint8_t b[16];
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    // The version and variant bits are forced into otherwise random bytes: 0xAB in byte 6 becomes
    // 0x4B, 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 0xF];
    }
    return s;
}

// {"name": "..."} as the default metadata stores node names.
std::optional<std::string> nameFromJson(const char* value) {
    // A null value is how metadata reports a removed property, so it gives no name rather than an
    // error.
    if (!value) return std::nullopt;
    spa_json it[2];
    spa_json_init(&it[0], value, std::strlen(value));
    if (spa_json_enter_object(&it[0], &it[1]) <= 0) return std::nullopt;
    char key[64];
    while (spa_json_get_string(&it[1], key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            // One byte longer than the whole JSON text, so a name cut out of that text always fits
            // with its terminator.
            std::string name(std::strlen(value) + 1, '\0');
            const int n = spa_json_get_string(&it[1], name.data(), static_cast<int>(name.size()));
            if (n <= 0) return std::nullopt;
            // Cuts the buffer back to the decoded text; without this the padding zeros would make
            // every comparison with a node name fail.
            name.resize(std::strlen(name.c_str()));
            return name;
        }
        // Steps over the value of a key that is not wanted, so that the next read lands on a key
        // again.
        const char* skip = nullptr;
        if (spa_json_next(&it[1], &skip) <= 0) break;
    }
    return std::nullopt;
}

// The reverse of nameFromJson(). Quotes and backslashes are escaped, so a"b becomes
// {"name":"a\"b"} and reads back as the same name.
std::string nameJson(const std::string& name) {
    std::string s = "{\"name\":\"";
    for (char c : name) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"}";
}

// Reads a leading decimal number and ignores what follows it: "48000" and "48000/1" both give
// 48000, while "abc", an empty text and null give nothing. Accepting null lets callers pass a
// dictionary lookup straight in.
std::optional<std::int64_t> integerText(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text) return std::nullopt;
    return v;
}

// Splits a SPA list into words: "[ FL, FR ]" gives "FL" and "FR". Null gives an empty list, which
// callers treat like a property that is not set.
std::vector<std::string> jsonArrayWords(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    spa_json it[2];
    spa_json_init(&it[0], text, std::strlen(text));
    if (spa_json_enter_array(&it[0], &it[1]) <= 0) {
        // Entering the array failed, so the reader is set up again on the text itself and the
        // words are read from the top level.
        spa_json_init(&it[1], text, std::strlen(text));  // bare list "FL,FR" or "FL FR"
    }
    char word[64];
    while (spa_json_get_string(&it[1], word, sizeof word) > 0) out.emplace_back(word);
    return out;
}

// Compares with the part after the last colon of the SPA type name, so "FL" finds the entry ending
// in ":FL". An unknown word still gives a value, which keeps the number of positions equal to the
// number of words.
std::uint32_t channelId(const std::string& shortName) {
    for (const spa_type_info* t = spa_type_audio_channel; t->name; ++t) {
        const char* colon = std::strrchr(t->name, ':');
        if (colon && shortName == colon + 1) return t->type;
    }
    return SPA_AUDIO_CHANNEL_UNKNOWN;
}

// Nanoseconds on the monotonic clock, the same clock pw_time uses, so host times built from either
// can be compared. 2 s and 5 ns give 2000000005.
std::int64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

// ---------------------------------------------------------------------------

struct PipeWireAudioHardware::Impl {
    // One sink seen in the registry. Its address is handed to PipeWire as listener data, so it
    // lives behind a unique_ptr and is never moved. After removal it stays in `nodes` with present
    // set to false, which keeps pointers held across a wait valid.
    struct Node {
        Impl* impl = nullptr;
        // Drawn from nextObjectID and not reused, unlike the daemon's globalId, which may later
        // name another object.
        AudioObjectID id = 0;
        AudioObjectID streamId = 0;
        std::uint32_t globalId = 0;
        std::string name;
        std::string description;
        std::uint32_t channels = 2;
        // Either empty or exactly `channels` entries long; nodeInfo() keeps it so.
        std::vector<std::uint32_t> positions;
        double rate = 0;  // 0 = the graph's rate
        bool ready = false;    // node info arrived
        bool present = true;   // false once removed
        // True for a sink made by createCaptureDevice(). It turns the device round: its streams
        // capture instead of play, and it offers no output stream, volume or mute.
        bool ownCapture = false;
        pw_node* proxy = nullptr;
        spa_hook listener{};
        bool havePropsVolume = false;
        float propsVolume = 1.0f;
        bool havePropsMute = false;
        bool propsMute = false;
        // Element 1 of the volume calls is index 0 here. The size also decides which elements
        // exist, and it can change whenever a Props event arrives.
        std::vector<float> channelVolumes;
        // The buffer size last accepted by setBufferFrameSize(); it is a wish passed on as stream
        // latency, not what the graph has agreed to.
        std::optional<std::uint32_t> requestedFrames;
    };

    // One client block and the stream that runs it, when started. The stream's listener holds a
    // raw pointer to it, so the stream must be torn down before a Proc is erased.
    struct Proc {
        Impl* impl = nullptr;
        AudioIOProcID id = 0;
        AudioObjectID device = 0;
        AudioIOBlock block;
        // Fixed at creation from the device's ownCapture; selects the stream direction and the
        // branch taken in onStreamProcess().
        bool capture = false;
        std::uint32_t channels = 2;
        double rate = 48000;
        pw_stream* stream = nullptr;
        spa_hook listener{};
        pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
        std::string error;
        // 1 while the block may be called, 0 otherwise. Set before the stream connects and cleared
        // first in teardownStream().
        std::atomic<int> running{0};
        std::atomic<std::uint64_t> epoch{0};  // odd while a callback is inside
        std::atomic<std::uint32_t> lastFrames{0};
        // Supplies the sample time. It is not reset on a restart, so sample times go on rising
        // across stop and start.
        std::uint64_t framesDone = 0;  // data thread only
    };

    // Pure bookkeeping: no PipeWire object stands behind a tap. Its muted flag matters later, when
    // a capture device built on it decides whether to take over the default output.
    struct Tap {
        std::string uid;
        bool muted = true;
    };

    // What is needed to undo a capture sink. Kept in `captures` under the sink's device id, with a
    // temporary id while the sink is still being created.
    struct CaptureSink {
        pw_proxy* proxy = nullptr;
        std::string name;
        bool madeDefault = false;
        std::optional<std::string> previousConfigured;  // raw JSON; absent = none was configured
        std::optional<std::string> previousDefaultName;
    };

    // Held by a shared_ptr so that tasks waiting in the executor can keep a weak reference and
    // find out that the hardware object is gone.
    struct ListenerTable {
        struct Entry {
            AudioObjectID device = 0;  // 0 = device list
            AudioListener callback;
        };
        std::map<AudioListenerID, Entry> entries;
    };

    Impl(Executor& e, Options o) : executor(e), options(std::move(o)) {}

    Executor& executor;
    Options options;
    Logger logger{"PipeWireAudioHardware"};

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    // Sequence number of the last sync the daemon has answered; roundtrip() compares it with the
    // number it sent.
    int doneSeq = -1;
    // Set once the connection breaks and not cleared again. It ends the waits early and makes
    // devices() report an I/O error.
    bool coreFailed = false;
    bool initialised = false;  // events before this are not reported to listeners

    // Everything below is guarded by the thread-loop lock.
    std::map<AudioObjectID, std::unique_ptr<Node>> nodes;
    // Non-owning pointers into `nodes`, with entries just for sinks still present. globalRemove()
    // and onCoreError() take them out.
    std::map<std::uint32_t, Node*> byGlobal;
    // Present sinks in the order the registry announced them, which is also the order devices()
    // returns.
    std::vector<AudioObjectID> order;
    // Entries outlive their device, so a stream id must be followed by a liveNode() check on its
    // owner.
    std::map<AudioObjectID, AudioObjectID> streamOwner;
    std::map<AudioIOProcID, std::unique_ptr<Proc>> procs;
    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, CaptureSink> captures;

    pw_metadata* defaultMetadata = nullptr;
    std::uint32_t defaultMetadataGlobal = 0;
    spa_hook defaultMetadataListener{};
    pw_metadata* settingsMetadata = nullptr;
    std::uint32_t settingsMetadataGlobal = 0;
    spa_hook settingsMetadataListener{};
    std::optional<std::string> defaultSinkName;
    // Kept as the raw JSON text, so that the same text can be written back when a capture sink
    // goes away.
    std::optional<std::string> configuredSinkRaw;
    std::map<std::string, std::string> clockSettings;

    // One counter serves sinks, streams, taps and the process object, so no two kinds share an id.
    // The first sink gets 2 with stream 3, the next 4 and 5. The value 0 stays free to mean none.
    AudioObjectID nextObjectID = 2;
    AudioIOProcID nextProcID = 1;
    AudioObjectID ownProcessObject = 0;

    // Main thread only.
    std::shared_ptr<ListenerTable> listeners = std::make_shared<ListenerTable>();
    AudioListenerID nextListenerID = 1;

    // Holding it keeps the loop's callbacks out, since they run with the loop locked. Methods that
    // take it must not be called with it held if they wait, because a wait gives up one level of
    // the lock only.
    class Lock {
    public:
        explicit Lock(pw_thread_loop* l) : l_(l) { pw_thread_loop_lock(l_); }
        ~Lock() { pw_thread_loop_unlock(l_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* l_;
    };

    // --- waiting (lock held) ---
    template <typename Pred>
    bool waitFor(Pred pred) {
        // The deadline is absolute and computed once, so unrelated signals that wake the loop
        // below cannot stretch the wait. A timeout count of 2000 is taken as milliseconds and
        // gives 2 s from now.
        timespec abstime{};
        pw_thread_loop_get_time(loop, &abstime,
                                static_cast<std::int64_t>(options.timeout.count()) * SPA_NSEC_PER_MSEC);
        // Event handlers signal the loop after changing state, and the predicate is tested again
        // on each wake. The lock is released while sleeping, so anything read earlier may have
        // changed. It must not run on the loop thread, which is the one that delivers the awaited
        // events. On timeout or a lost connection the predicate has the last word.
        while (!pred()) {
            if (coreFailed || pw_thread_loop_timed_wait_full(loop, &abstime) != 0) return pred();
        }
        return true;
    }

    // The daemon handles requests in order, so its answer to this sync means that earlier requests
    // have been processed. Returns false on timeout and on a lost connection.
    bool roundtrip() {
        const int seq = pw_core_sync(core, PW_ID_CORE, 0);
        return waitFor([&] { return coreFailed || doneSeq == seq; }) && !coreFailed;
    }

    // --- lookup (lock held) ---
    Node* node(AudioObjectID id) {
        auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // A sink counts as a device from its first info event until its removal. Before that its
    // channel count is just the default, so callers are told there is no such device.
    Node* liveNode(AudioObjectID id) {
        Node* n = node(id);
        return (n && n->present && n->ready) ? n : nullptr;
    }
    Node* liveNodeNamed(const std::string& name) {
        for (AudioObjectID id : order)
            if (Node* n = liveNode(id); n && n->name == name) return n;
        return nullptr;
    }
    // Also finds the temporary entry made during creation, which is how global() can mark the sink
    // as ours the moment it appears.
    bool isOwnSinkName(const std::string& name) const {
        for (const auto& [id, c] : captures)
            if (c.name == name) return true;
        return false;
    }
    double graphRate() const {
        auto it = clockSettings.find("clock.rate");
        if (it != clockSettings.end())
            if (auto v = integerText(it->second.c_str()); v && *v > 0) return static_cast<double>(*v);
        return 48000.0;
    }
    // A sink without a fixed rate of its own follows the graph: rate 0 with "clock.rate" at 44100
    // gives 44100.
    double nodeRate(const Node& n) const { return n.rate > 0 ? n.rate : graphRate(); }
    // Missing, unreadable, zero and negative values all give the fallback. For
    // "clock.force-quantum" this makes 0 mean that nothing is forced.
    std::uint32_t clockSetting(const char* key, std::uint32_t fallback) const {
        auto it = clockSettings.find(key);
        if (it == clockSettings.end()) return fallback;
        auto v = integerText(it->second.c_str());
        return (v && *v > 0) ? static_cast<std::uint32_t>(*v) : fallback;
    }

    // --- events to the main executor ---
    void postEvent(AudioObjectID device) {
        if (!initialised) return;
        // Weak, so a task that runs after the hardware object is destroyed finds no table and does
        // nothing.
        std::weak_ptr<ListenerTable> weak = listeners;
        executor.post([weak, device] {
            auto table = weak.lock();
            if (!table) return;
            // The ids are collected first because a callback may add or remove listeners, which
            // would upset a loop over the map itself.
            std::vector<AudioListenerID> due;
            for (const auto& [id, e] : table->entries)
                if (e.device == device) due.push_back(id);
            for (AudioListenerID id : due) {
                auto it = table->entries.find(id);
                if (it == table->entries.end()) continue;  // removed by an earlier callback
                // Copied, because a callback that removes its own listener would otherwise destroy
                // the function while it runs.
                auto callback = it->second.callback;
                callback();
            }
        });
    }

    // --- registry (loop thread) ---
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        static_cast<Impl*>(data)->global(id, type, props);
    }
    static void onGlobalRemove(void* data, std::uint32_t id) { static_cast<Impl*>(data)->globalRemove(id); }

    void global(std::uint32_t id, const char* type, const spa_dict* props) {
        if (!props) return;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char* cls = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
            // Sources, client streams and other nodes are passed over; only sinks become devices.
            if (!cls || std::strcmp(cls, kSinkClass) != 0) return;
            auto n = std::make_unique<Node>();
            n->impl = this;
            n->id = nextObjectID++;
            n->streamId = nextObjectID++;
            n->globalId = id;
            if (const char* v = spa_dict_lookup(props, PW_KEY_NODE_NAME)) n->name = v;
            if (const char* v = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION)) n->description = v;
            n->ownCapture = isOwnSinkName(n->name);
            n->proxy = static_cast<pw_node*>(pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (n->proxy) {
                // The hook keeps a pointer to this table for as long as the listener lives, hence
                // static storage.
                static const pw_node_events events = [] {
                    pw_node_events e{};
                    e.version = PW_VERSION_NODE_EVENTS;
                    e.info = &Impl::onNodeInfo;
                    e.param = &Impl::onNodeParam;
                    return e;
                }();
                pw_node_add_listener(n->proxy, &n->listener, &events, n.get());
                // Subscribing brings the current Props and each later change to onNodeParam(), so
                // volume and mute can be answered from the cache without asking the daemon.
                std::uint32_t ids[] = {SPA_PARAM_Props};
                pw_node_subscribe_params(n->proxy, ids, 1);
            }
            // The raw pointers are recorded before ownership moves into `nodes`; moving the
            // unique_ptr does not move the Node, so they stay valid.
            byGlobal[id] = n.get();
            streamOwner[n->streamId] = n->id;
            order.push_back(n->id);
            nodes[n->id] = std::move(n);
            return;
        }
        if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
            if (!name) return;
            static const pw_metadata_events defaultEvents = [] {
                pw_metadata_events e{};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = &Impl::onDefaultMetadata;
                return e;
            }();
            static const pw_metadata_events settingsEvents = [] {
                pw_metadata_events e{};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = &Impl::onSettingsMetadata;
                return e;
            }();
            // The first metadata object of this name wins. globalRemove() sets the pointer back to
            // null, so a replacement published after a session manager restart is bound again.
            if (std::strcmp(name, "default") == 0 && !defaultMetadata) {
                defaultMetadata = static_cast<pw_metadata*>(
                    pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
                defaultMetadataGlobal = id;
                if (defaultMetadata) pw_metadata_add_listener(defaultMetadata, &defaultMetadataListener, &defaultEvents, this);
            } else if (std::strcmp(name, "settings") == 0 && !settingsMetadata) {
                settingsMetadata = static_cast<pw_metadata*>(
                    pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
                settingsMetadataGlobal = id;
                if (settingsMetadata)
                    pw_metadata_add_listener(settingsMetadata, &settingsMetadataListener, &settingsEvents, this);
            }
        }
    }

    // Marks a sink as gone without erasing it: callers asleep in waitFor() may hold its pointer,
    // and readUInt() still has to answer that the device is no longer alive.
    void globalRemove(std::uint32_t id) {
        if (auto it = byGlobal.find(id); it != byGlobal.end()) {
            Node* n = it->second;
            byGlobal.erase(it);
            n->present = false;
            dropNodeProxy(*n);
            std::erase(order, n->id);
            // A sink that never became ready was never reported, so its removal is not reported
            // either. Listeners of the device are posted before those of the device list.
            if (n->ready) {
                postEvent(n->id);
                postEvent(0);
            }
            pw_thread_loop_signal(loop, false);
            return;
        }
        if (id == defaultMetadataGlobal && defaultMetadata) {
            spa_hook_remove(&defaultMetadataListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(defaultMetadata));
            defaultMetadata = nullptr;
            // With the metadata gone there is nobody to keep these names current, so they are
            // forgotten instead of being served stale.
            defaultSinkName.reset();
            configuredSinkRaw.reset();
        } else if (id == settingsMetadataGlobal && settingsMetadata) {
            spa_hook_remove(&settingsMetadataListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(settingsMetadata));
            settingsMetadata = nullptr;
        }
    }

    // The hook comes off before the proxy is destroyed, so nothing calls into the Node during
    // destruction. A null proxy marks it as done, which lets the destructor call this for sinks
    // already removed.
    static void dropNodeProxy(Node& n) {
        if (!n.proxy) return;
        spa_hook_remove(&n.listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(n.proxy));
        n.proxy = nullptr;
    }

    static void onNodeInfo(void* data, const pw_node_info* info) {
        auto* n = static_cast<Node*>(data);
        n->impl->nodeInfo(*n, info);
    }

    // Takes over what a node reports about itself. An info without properties leaves the earlier
    // description, channels and rate as they were.
    void nodeInfo(Node& n, const pw_node_info* info) {
        if (info->props) {
            const spa_dict* p = info->props;
            if (const char* v = spa_dict_lookup(p, PW_KEY_NODE_DESCRIPTION)) n.description = v;
            std::vector<std::uint32_t> positions;
            for (const auto& w : jsonArrayWords(spa_dict_lookup(p, "audio.position"))) positions.push_back(channelId(w));
            // The channel count comes from "audio.channels", else from the number of positions,
            // else from the input ports, else it stays as it was. Each is bounded by kMaxChannels
            // because startDevice() copies this many positions into a fixed array.
            auto channels = integerText(spa_dict_lookup(p, "audio.channels"));
            if (channels && *channels > 0 && *channels <= kMaxChannels) {
                n.channels = static_cast<std::uint32_t>(*channels);
            } else if (!positions.empty() && positions.size() <= kMaxChannels) {
                n.channels = static_cast<std::uint32_t>(positions.size());
            } else if (info->n_input_ports > 0 && info->n_input_ports <= kMaxChannels) {
                n.channels = info->n_input_ports;
            }
            // A position list that disagrees with the count is dropped: two channels with six
            // positions leave none, and startDevice() then picks a default layout.
            if (positions.size() != n.channels) positions.clear();
            n.positions = std::move(positions);
            if (auto rate = integerText(spa_dict_lookup(p, "audio.rate")); rate && *rate > 0)
                n.rate = static_cast<double>(*rate);
        }
        // The first info makes the sink visible as a device, so the list change is posted here and
        // not when the global appeared. Later infos do not post it again.
        if (!n.ready && n.present) {
            n.ready = true;
            postEvent(0);
        }
        pw_thread_loop_signal(loop, false);
    }

    // Caches volume and mute. A Props object may hold just some of the keys, so each one present
    // updates its own field and the rest keep their values.
    static void onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
        auto* n = static_cast<Node*>(data);
        if (id != SPA_PARAM_Props || !param || !spa_pod_is_object(param)) return;
        const auto* obj = reinterpret_cast<const spa_pod_object*>(param);
        const spa_pod_prop* prop;
        SPA_POD_OBJECT_FOREACH(obj, prop) {
            switch (prop->key) {
                case SPA_PROP_volume: {
                    float v;
                    if (spa_pod_get_float(&prop->value, &v) == 0) {
                        n->havePropsVolume = true;
                        n->propsVolume = v;
                    }
                    break;
                }
                case SPA_PROP_mute: {
                    bool m;
                    if (spa_pod_get_bool(&prop->value, &m) == 0) {
                        n->havePropsMute = true;
                        n->propsMute = m;
                    }
                    break;
                }
                case SPA_PROP_channelVolumes: {
                    float values[kMaxChannels];
                    const std::uint32_t count =
                        spa_pod_copy_array(&prop->value, SPA_TYPE_Float, values, kMaxChannels);
                    // Replaces the whole list, so the number of volume elements follows what the
                    // node reports.
                    n->channelVolumes.assign(values, values + count);
                    break;
                }
                default:
                    break;
            }
        }
        pw_thread_loop_signal(n->impl->loop, false);
    }

    // Follows both default-sink keys. setConfiguredDefault() does not change the cache itself; its
    // effect shows up when the daemon sends the change back through here.
    static int onDefaultMetadata(void* data, std::uint32_t subject, const char* key, const char*, const char* value) {
        auto* self = static_cast<Impl*>(data);
        if (subject != PW_ID_CORE) return 0;
        // A null key means that all properties of the subject were cleared.
        if (!key) {
            self->defaultSinkName.reset();
            self->configuredSinkRaw.reset();
        } else if (std::strcmp(key, kDefaultSinkKey) == 0) {
            self->defaultSinkName = nameFromJson(value);
        } else if (std::strcmp(key, kConfiguredSinkKey) == 0) {
            if (value) self->configuredSinkRaw = std::string(value);
            else self->configuredSinkRaw.reset();
        }
        pw_thread_loop_signal(self->loop, false);
        return 0;
    }

    static int onSettingsMetadata(void* data, std::uint32_t subject, const char* key, const char*, const char* value) {
        auto* self = static_cast<Impl*>(data);
        if (subject != PW_ID_CORE) return 0;
        if (!key) {
            // As with the default metadata, a null key clears everything; a null value below
            // removes one key, after which clockSetting() gives its fallback again.
            self->clockSettings.clear();
        } else if (std::strncmp(key, "clock.", 6) == 0) {
            if (value) self->clockSettings[key] = value;
            else self->clockSettings.erase(key);
        }
        pw_thread_loop_signal(self->loop, false);
        return 0;
    }

    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Impl*>(data);
        if (id == PW_ID_CORE) self->doneSeq = seq;
        pw_thread_loop_signal(self->loop, false);
    }

    // A broken pipe on the core means that the connection is lost. The coreFailed test makes the
    // cleanup run once, however many errors follow.
    static void onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
        auto* self = static_cast<Impl*>(data);
        if (id == PW_ID_CORE && res == -EPIPE && !self->coreFailed) {
            // The daemon is gone, and every device with it.
            self->coreFailed = true;
            for (auto& [nodeId, n] : self->nodes) {
                if (!n->present) continue;
                n->present = false;
                if (n->ready) self->postEvent(n->id);
            }
            // Emptied after the loop so that no lookup finds a device any more, while the nodes
            // themselves stay in place for callers that still hold them.
            self->order.clear();
            self->byGlobal.clear();
            self->postEvent(0);
        }
        pw_thread_loop_signal(self->loop, false);
    }

    // --- streams ---
    static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* p = static_cast<Proc*>(data);
        p->state = state;
        if (error) p->error = error;
        pw_thread_loop_signal(p->impl->loop, false);
    }

    // Data thread: no allocation, lock, log or wait.
    static void onStreamProcess(void* data) {
        auto* p = static_cast<Proc*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
        if (!b) return;
        spa_buffer* buf = b->buffer;
        spa_data& d = buf->datas[0];
        // Samples are interleaved floats in a single plane, so one stereo frame takes 8 bytes.
        const std::uint32_t stride = p->channels * static_cast<std::uint32_t>(sizeof(float));
        if (!d.data || !d.chunk) {
            // A dequeued buffer has to go back even when it cannot be used, or the stream would
            // run out of them.
            pw_stream_queue_buffer(p->stream, b);
            return;
        }
        realtime::RealtimeScope scope;
        // Raised before `running` is read, while teardownStream() clears `running` before it reads
        // the epoch. So either this callback sees 0 and leaves the block alone, or the teardown
        // sees an odd number and waits.
        p->epoch.fetch_add(1);
        const bool running = p->running.load() == 1;
        pw_time t{};
        const bool haveTime = running && pw_stream_get_time_n(p->stream, &t, sizeof t) == 0 && t.rate.denom > 0 &&
                              t.rate.num > 0 && t.now > 0;
        // PipeWire gives the rate as the length of one tick, so 1/48000 turns into 48000 per
        // second.
        const double rate = haveTime ? static_cast<double>(t.rate.denom) / static_cast<double>(t.rate.num) : p->rate;
        AudioTimeStamp now{};
        now.mHostTime = static_cast<std::uint64_t>(monotonicNow());
        now.mFlags = AudioTimeStamp::kHostTimeValid;
        AudioTimeStamp stamp{};
        // The number of frames handled before this block, so it names the block's first frame.
        stamp.mSampleTime = static_cast<double>(p->framesDone);
        stamp.mFlags = AudioTimeStamp::kSampleTimeValid;
        DeviceBuffer db{};
        db.numberChannels = p->channels;
        AudioIOCycle cycle;
        cycle.now = &now;

        std::uint32_t frames = 0;
        if (p->capture) {
            // Offset and size are both cut to the mapped area before use. A trailing partial frame
            // is dropped: 4100 bytes of stereo make 512 frames and leave 4 bytes out.
            const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            frames = size / stride;
            if (haveTime) {
                // The block's first frame was presented at the captured node `delay` before this cycle.
                const double ahead = static_cast<double>(t.delay) + static_cast<double>(t.buffered);
                // At 48000 Hz a delay of 256 frames with nothing buffered puts the stamp 5333333
                // ns before the cycle time.
                stamp.mHostTime = static_cast<std::uint64_t>(t.now - std::llround(ahead * 1e9 / rate));
                stamp.mFlags |= AudioTimeStamp::kHostTimeValid;
            }
            db.data = reinterpret_cast<float*>(static_cast<std::uint8_t*>(d.data) + offset);
            db.dataByteSize = frames * stride;
            if (running && frames > 0) {
                // The span points at a local, so the block must not keep it, or anything reached
                // through it, after it returns.
                cycle.input = std::span<const DeviceBuffer>(&db, 1);
                cycle.inputTime = &stamp;
                p->block(cycle);
            }
        } else {
            // The room in the buffer, cut down to what the graph asks for: 16384 bytes of stereo
            // hold 2048 frames, and a request of 1024 makes it 1024. With no request the whole
            // buffer is filled.
            frames = d.maxsize / stride;
            if (b->requested > 0) frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, b->requested));
            // Cleared before the block runs, so a block that writes nothing, or a proc that is
            // being stopped, plays silence instead of old buffer contents.
            std::memset(d.data, 0, static_cast<std::size_t>(frames) * stride);
            if (haveTime) {
                // Frames ahead of ours: the graph delay down to the device, the resampler, queued
                // buffers, and this cycle's (a filled buffer reaches the device one cycle later).
                const double ahead = static_cast<double>(t.delay) + static_cast<double>(t.buffered) +
                                     static_cast<double>(t.queued) + static_cast<double>(frames);
                // With a delay of 1024 frames, nothing buffered or queued and 1024 frames in this
                // cycle, the first frame is due 2048 frames ahead, at 48000 Hz 42666667 ns after
                // the cycle time.
                stamp.mHostTime = static_cast<std::uint64_t>(t.now + std::llround(ahead * 1e9 / rate));
                stamp.mFlags |= AudioTimeStamp::kHostTimeValid;
            }
            db.data = static_cast<float*>(d.data);
            db.dataByteSize = frames * stride;
            if (running && frames > 0) {
                cycle.output = std::span<DeviceBuffer>(&db, 1);
                cycle.outputTime = &stamp;
                p->block(cycle);
            }
            // Filled in even when the block was not called, so the silence is played and the
            // stream keeps its pace.
            d.chunk->offset = 0;
            d.chunk->stride = static_cast<std::int32_t>(stride);
            d.chunk->size = frames * stride;
            // In frames, not bytes. PipeWire counts it into the queued amount that later cycles
            // read from pw_time.
            b->size = frames;
        }
        p->framesDone += frames;
        p->lastFrames.store(frames);
        // Even again: the client block is finished with. The stream is still used on the next
        // line, which is why teardownStream() also depends on the disconnect and not on the epoch
        // alone.
        p->epoch.fetch_add(1);
        pw_stream_queue_buffer(p->stream, b);
    }

    // Stops the callbacks of a proc and destroys its stream (lock held).
    void teardownStream(Proc& p) {
        p.running.store(0);
        const std::uint64_t e = p.epoch.load();
        // Odd means that a callback is inside: at 7 the loop waits for the number to move on. One
        // change is enough, since a callback that enters later sees `running` at 0. An even number
        // needs no wait.
        if (e & 1u) {
            // Given up so that the loop thread can go on working during the wait. Other threads
            // may get in as well, so cached state has to be looked at afresh afterwards.
            pw_thread_loop_unlock(loop);
            while (p.epoch.load() == e) std::this_thread::sleep_for(std::chrono::microseconds(20));
            pw_thread_loop_lock(loop);
        }
        if (p.stream) {
            // Disconnecting takes the stream off the data thread (and waits for it) before its hook goes.
            pw_stream_disconnect(p.stream);
            spa_hook_remove(&p.listener);
            pw_stream_destroy(p.stream);
            p.stream = nullptr;
        }
        p.state = PW_STREAM_STATE_UNCONNECTED;
    }

    // --- default sink (lock held) ---
    bool setConfiguredDefault(const std::optional<std::string>& raw) {
        if (!defaultMetadata) return false;
        if (raw) {
            pw_metadata_set_property(defaultMetadata, PW_ID_CORE, kConfiguredSinkKey, "Spa:String:JSON", raw->c_str());
        } else {
            pw_metadata_set_property(defaultMetadata, PW_ID_CORE, kConfiguredSinkKey, nullptr, nullptr);
        }
        return true;
    }

    // Removes both halves of the record that createCaptureDevice() writes. Without settings there
    // is no record to keep.
    void forgetCrashRecord() {
        if (!options.settings) return;
        options.settings->remove(kCaptureSinkKey);
        options.settings->remove(kPreviousDefaultKey);
    }

    // Removes a capture sink and its procs, putting the default back (lock held, taken once:
    // a nested lock would keep the loop from answering the waits).
    AudioStatus destroyCapture(AudioObjectID device) {
        auto it = captures.find(device);
        if (it == captures.end()) return st::kNoDevice;
        for (auto pit = procs.begin(); pit != procs.end();) {
            if (pit->second->device == device) {
                teardownStream(*pit->second);
                pit = procs.erase(pit);
            } else {
                ++pit;
            }
        }
        // A copy, since the fields are still needed for the log and the record after the map entry
        // has been erased.
        Impl::CaptureSink sink = it->second;
        // Compared by name and not as raw text, because the daemon or another program may store
        // the same name with different spacing.
        const auto configuredName = configuredSinkRaw ? nameFromJson(configuredSinkRaw->c_str()) : std::nullopt;
        // Put the default back unless the user has chosen another one meanwhile.
        bool restored = !coreFailed;
        if (restored && configuredName && *configuredName == sink.name) {
            setConfiguredDefault(sink.previousConfigured);
            // Written back and then confirmed by the event. If that does not come in time,
            // `restored` turns false and the crash record is kept.
            restored = waitFor([&] { return configuredSinkRaw == sink.previousConfigured; }) && !coreFailed;
        }
        Impl::Node* n = node(device);
        // Read while the node is still there; 0 stands for a sink that has already gone and needs
        // no removal request.
        const std::uint32_t global = (n && n->present) ? n->globalId : 0;
        if (sink.proxy) pw_proxy_destroy(sink.proxy);
        if (global != 0) pw_registry_destroy(registry, global);
        // Waits for globalRemove() to mark the node. The pointer stays usable across the wait
        // because nodes are not erased.
        waitFor([&] { return !n || !n->present; });
        if (sink.previousDefaultName) {
            // Gives the session manager time to choose another sink. A timeout here is not an
            // error; it just means that the name in the log may still be the old one.
            waitFor([&] { return defaultSinkName != sink.name; });
        }
        // Erased after the waits: until then defaultOutputDevice() needs the entry to see through
        // our sink to the one it replaced.
        captures.erase(device);
        // Without the daemon nothing could be put back: the record stays for the next start.
        if (restored && options.settings && options.settings->getString(kCaptureSinkKey) == sink.name)
            forgetCrashRecord();
        logger.notice("Capture sink " + sink.name + " removed; default output " + defaultSinkName.value_or("none"));
        return st::kOK;
    }

    // What a crashed run left: its sink, and the default it replaced.
    void repairCrashedRun() {
        Settings* s = options.settings;
        if (!s) return;
        const auto sinkName = s->getString(kCaptureSinkKey);
        if (!sinkName) return;
        if (sinkName->rfind(kOwnSinkPrefix, 0) != 0) {
            // Not a sink this program makes: never remove someone else's device on its word.
            logger.error("Ignoring a crash record that names a foreign sink: " + *sinkName);
            forgetCrashRecord();
            return;
        }
        const auto previous = s->getString(kPreviousDefaultKey);
        logger.notice("Repairing the audio session of an earlier run: sink " + *sinkName);
        // The default first, while the sink still stands, then the sink.
        // Without the session manager's default metadata the default cannot be seen or put back yet.
        bool defaultSettled = defaultMetadata != nullptr;
        const auto configuredName = configuredSinkRaw ? nameFromJson(configuredSinkRaw->c_str()) : std::nullopt;
        if (defaultSettled && configuredName && *configuredName == *sinkName) {
            // A missing or empty record means that no default was configured before, so `raw`
            // stays unset and the key is deleted instead of being set.
            std::optional<std::string> raw;
            if (previous && !previous->empty()) raw = *previous;
            setConfiguredDefault(raw);
            // If another sink is configured by now, this block is skipped and the default counts
            // as settled: that choice is left alone.
            defaultSettled = waitFor([&] { return configuredSinkRaw == raw; });
            if (defaultSettled) logger.notice("Restored the default output device of an earlier run");
        }
        // Goes through all nodes because several could carry the name. The removals are only
        // requested here and confirmed by the wait that follows.
        for (const auto& [id, n] : nodes) {
            if (!n->present || n->name != *sinkName) continue;
            pw_registry_destroy(registry, n->globalId);
        }
        waitFor([&] {
            for (const auto& [id, n] : nodes)
                if (n->present && n->name == *sinkName) return false;
            return true;
        });
        roundtrip();
        // The record is dropped only when the default is known to be settled; otherwise the next
        // connect tries again.
        if (defaultSettled) forgetCrashRecord();
        else logger.error("The default output device of an earlier run could not be restored yet");
    }
};

// ---------------------------------------------------------------------------
// Connection

bool PipeWireAudioHardware::daemonReachable() {
    ensurePipeWireInit();
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) return false;
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    bool ok = false;
    if (context) {
        pw_core* core = pw_context_connect(context, nullptr, 0);
        if (core) {
            ok = true;
            pw_core_disconnect(core);
        }
        pw_context_destroy(context);
    }
    pw_main_loop_destroy(loop);
    return ok;
}

std::unique_ptr<PipeWireAudioHardware> PipeWireAudioHardware::connect(Executor& mainExecutor, Options options) {
    ensurePipeWireInit();
    auto impl = std::make_unique<Impl>(mainExecutor, std::move(options));
    Impl& m = *impl;
    // Owned from here on, so that every way out below cleans up.
    std::unique_ptr<PipeWireAudioHardware> hardware(new PipeWireAudioHardware(std::move(impl)));
    m.loop = pw_thread_loop_new("veltro-pipewire", nullptr);
    if (!m.loop) return nullptr;
    // The context takes over the properties, so they are not freed here.
    m.context = pw_context_new(pw_thread_loop_get_loop(m.loop),
                               pw_properties_new(PW_KEY_APP_NAME, m.options.applicationName.c_str(), nullptr), 0);
    if (!m.context || pw_thread_loop_start(m.loop) != 0) return nullptr;
    // The loop thread is running from here on, so everything below needs the lock. It is declared
    // after `hardware` and thus released first on an early return, before the destructor takes the
    // lock itself and stops the thread.
    Impl::Lock lock(m.loop);
    m.core = pw_context_connect(m.context, nullptr, 0);
    if (!m.core) {
        m.logger.info("No PipeWire daemon answers");
        return nullptr;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &Impl::onCoreDone;
        e.error = &Impl::onCoreError;
        return e;
    }();
    pw_core_add_listener(m.core, &m.coreListener, &coreEvents, &m);
    m.registry = pw_core_get_registry(m.core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &Impl::onGlobal;
        e.global_remove = &Impl::onGlobalRemove;
        return e;
    }();
    pw_registry_add_listener(m.registry, &m.registryListener, &registryEvents, &m);
    // Globals first, then what the binds they caused report (node info, props, metadata).
    if (!m.roundtrip() || !m.roundtrip()) {
        m.logger.notice("The PipeWire daemon does not answer");
        return nullptr;
    }
    // Taken while the lock is held and not changed later, which is why processObject() can read it
    // without locking.
    m.ownProcessObject = m.nextObjectID++;
    m.repairCrashedRun();
    // Set last: the devices found while connecting and the changes made by the repair are the
    // starting state, not events.
    m.initialised = true;
    return hardware;
}

PipeWireAudioHardware::PipeWireAudioHardware(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Undoes connect() in reverse and copes with one that stopped half way, as each part is checked
// before it is released.
PipeWireAudioHardware::~PipeWireAudioHardware() {
    Impl& m = *impl_;
    if (!m.loop) return;
    if (m.core) {
        // Ids are gathered first and handled one by one, because the steps below release the lock
        // while they wait, and the maps may change meanwhile.
        std::vector<AudioIOProcID> procIds;
        std::vector<AudioObjectID> captureIds;
        {
            Impl::Lock lock(m.loop);
            for (const auto& [id, p] : m.procs) procIds.push_back(id);
            for (const auto& [id, c] : m.captures) captureIds.push_back(id);
        }
        for (AudioIOProcID id : procIds) {
            Impl::Lock lock(m.loop);
            // Only the streams are ended here; the Proc objects stay in the map until Impl is
            // destroyed. destroyCapture() may meet them again and finds no stream left to stop.
            if (auto it = m.procs.find(id); it != m.procs.end()) m.teardownStream(*it->second);
        }
        for (AudioObjectID id : captureIds) destroyCaptureDevice(id);
    }
    // Must be called without the lock, since the thread needs it to finish. After this no callback
    // runs, so the rest works without locking.
    pw_thread_loop_stop(m.loop);
    // Proxies belong to the core connection and therefore go before it is closed; the context and
    // the loop follow.
    for (auto& [id, n] : m.nodes) Impl::dropNodeProxy(*n);
    if (m.defaultMetadata) {
        spa_hook_remove(&m.defaultMetadataListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m.defaultMetadata));
    }
    if (m.settingsMetadata) {
        spa_hook_remove(&m.settingsMetadataListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m.settingsMetadata));
    }
    if (m.registry) {
        spa_hook_remove(&m.registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m.registry));
    }
    if (m.core) {
        spa_hook_remove(&m.coreListener);
        pw_core_disconnect(m.core);
    }
    if (m.context) pw_context_destroy(m.context);
    pw_thread_loop_destroy(m.loop);
}

// Asks the daemon for pending changes first. Unlike defaultOutputDevice() it gives the name as
// published, which can be that of our own capture sink. If the daemon does not answer, the last
// known name is returned.
std::optional<std::string> PipeWireAudioHardware::currentDefaultSinkName() {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    m.roundtrip();
    return m.defaultSinkName;
}

std::optional<AudioObjectID> PipeWireAudioHardware::deviceWithUID(const std::string& uid) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    if (Impl::Node* n = m.liveNodeNamed(uid)) return n->id;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// System

AudioResult<std::vector<AudioObjectID>> PipeWireAudioHardware::devices() {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    if (m.coreFailed) return {st::kIO, {}};
    std::vector<AudioObjectID> out;
    for (AudioObjectID id : m.order)
        if (m.liveNode(id)) out.push_back(id);
    return {st::kOK, out};
}

// Translates the published name into a device id. With a capture sink standing in for the
// speakers, the speakers are returned, so a caller does not end up playing into its own capture.
AudioResult<AudioObjectID> PipeWireAudioHardware::defaultOutputDevice() {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    if (!m.defaultSinkName) return {st::kNoDevice, 0};
    std::string name = *m.defaultSinkName;
    // While our own sink stands in as the default, the real one is the one it replaced.
    for (const auto& [id, c] : m.captures)
        if (c.name == name && c.previousDefaultName) name = *c.previousDefaultName;
    Impl::Node* n = m.liveNodeNamed(name);
    if (!n) return {st::kNoDevice, 0};
    return {st::kOK, n->id};
}

AudioResult<AudioObjectID> PipeWireAudioHardware::processObject(std::int32_t pid) {
    // Our own streams always target hardware sinks, so this process is excluded
    // from the capture by construction; other processes have no object here.
    return {st::kOK, pid == static_cast<std::int32_t>(::getpid()) ? impl_->ownProcessObject : 0};
}

// Takes no lock: the listener table belongs to the main thread, and events reach it through the
// executor.
AudioResult<AudioListenerID> PipeWireAudioHardware::addDeviceListListener(AudioListener listener) {
    Impl& m = *impl_;
    if (!listener) return {st::kInvalid, 0};
    const AudioListenerID id = m.nextListenerID++;
    m.listeners->entries[id] = Impl::ListenerTable::Entry{0, std::move(listener)};
    return {st::kOK, id};
}

// The device must be live at this moment. The entry stays after the device has gone, until
// removeListener() is called.
AudioResult<AudioListenerID> PipeWireAudioHardware::addAliveListener(AudioObjectID device, AudioListener listener) {
    Impl& m = *impl_;
    if (!listener) return {st::kInvalid, 0};
    {
        // The lock covers the device check alone; the table below is guarded by being used on the
        // main thread.
        Impl::Lock lock(m.loop);
        if (!m.liveNode(device)) return {st::kNoDevice, 0};
    }
    const AudioListenerID id = m.nextListenerID++;
    m.listeners->entries[id] = Impl::ListenerTable::Entry{device, std::move(listener)};
    return {st::kOK, id};
}

// Also works from inside a callback: an event already being delivered looks each id up again and
// skips those removed.
AudioStatus PipeWireAudioHardware::removeListener(AudioListenerID id) {
    return impl_->listeners->entries.erase(id) ? st::kOK : st::kInvalid;
}

// ---------------------------------------------------------------------------
// Device properties

AudioResult<std::string> PipeWireAudioHardware::deviceUID(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    return {st::kOK, n->name};
}

AudioResult<std::string> PipeWireAudioHardware::deviceName(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    if (n->description.empty()) return {st::kNoData, {}};
    return {st::kOK, n->description};
}

AudioResult<std::vector<std::uint32_t>> PipeWireAudioHardware::bufferLayout(AudioObjectID device, AudioScope scope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    // Our capture sink is an input device to its owner: its monitor is what it delivers.
    const bool input = scope == AudioScope::Input;
    // A device has buffers in one direction only. A stereo hardware sink gives {2} for output and
    // nothing for input; our capture sink gives the opposite.
    if (input != n->ownCapture) return {st::kOK, {}};
    return {st::kOK, {n->channels}};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::readUInt(AudioObjectID device, AudioUIntProperty property,
                                                           AudioScope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    // Uses node() and not liveNode(), so a removed device can still be asked whether it is alive
    // and answers 0 instead of an error.
    Impl::Node* n = m.node(device);
    if (!n) return {st::kNoDevice, 0};
    if (property == AudioUIntProperty::IsAlive) return {st::kOK, (n->present && n->ready) ? 1u : 0u};
    if (!n->present) return {st::kNoDevice, 0};
    switch (property) {
        // Goes from the most certain source to the least: the size a running block really got,
        // then a forced graph quantum, then the requested size, then the graph's usual quantum,
        // then 1024.
        case AudioUIntProperty::BufferFrameSize: {
            for (const auto& [id, p] : m.procs)
                if (p->device == device && p->running.load() == 1 && p->lastFrames.load() > 0)
                    return {st::kOK, p->lastFrames.load()};
            if (const std::uint32_t forced = m.clockSetting("clock.force-quantum", 0); forced > 0) return {st::kOK, forced};
            if (n->requestedFrames) return {st::kOK, *n->requestedFrames};
            return {st::kOK, m.clockSetting("clock.quantum", 1024)};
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
    Impl::Lock lock(m.loop);
    if (!m.liveNode(device)) return {st::kNoDevice, {}};
    const double lo = m.clockSetting("clock.min-quantum", 32);
    // The upper end is capped at 4096 and never falls below the lower one: limits of 64 and 8192
    // give 64 to 4096, while a minimum of 5000 gives 5000 to 5000.
    const double hi = std::min<double>(m.clockSetting("clock.max-quantum", 2048), 4096);
    return {st::kOK, AudioValueRange{lo, std::max(lo, hi)}};
}

AudioStatus PipeWireAudioHardware::setBufferFrameSize(AudioObjectID device, std::uint32_t frames, AudioScope scope) {
    // This call locks and unlocks by itself, so it comes before our own lock. The device is then
    // looked up again, as it may have gone in between.
    const auto range = bufferFrameSizeRange(device, scope);
    if (!range.ok()) return range.status;
    if (frames < range.value.minimum || frames > range.value.maximum) return st::kInvalid;
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return st::kNoDevice;
    // Remembered for procs that are not started yet; startDevice() puts it into the properties of
    // their new streams.
    n->requestedFrames = frames;
    // Latency is written as frames over rate, for example "512/48000".
    const std::string latency = numtext::integer(frames) + "/" + numtext::integer(std::llround(m.nodeRate(*n)));
    for (const auto& [id, p] : m.procs) {
        if (p->device != device || !p->stream) continue;
        spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.c_str());
        spa_dict dict = SPA_DICT_INIT(&item, 1);
        pw_stream_update_properties(p->stream, &dict);
    }
    return st::kOK;
}

AudioResult<double> PipeWireAudioHardware::nominalSampleRate(AudioObjectID device, AudioScope) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, 0.0};
    return {st::kOK, m.nodeRate(*n)};
}

AudioStatus PipeWireAudioHardware::setNominalSampleRate(AudioObjectID device, double) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    if (!m.liveNode(device)) return st::kNoDevice;
    return st::kUnsupported;  // the graph chooses the rate; a client cannot set it per device
}

AudioResult<std::vector<AudioValueRange>> PipeWireAudioHardware::availableSampleRates(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    std::vector<AudioValueRange> out;
    // The allowed rates belong to the graph, not to the device. Each becomes a range with equal
    // ends, so "[ 44100 48000 ]" gives two ranges. With no usable entry the current rate is the
    // only one.
    if (auto it = m.clockSettings.find("clock.allowed-rates"); it != m.clockSettings.end()) {
        for (const auto& w : jsonArrayWords(it->second.c_str()))
            if (auto v = integerText(w.c_str()); v && *v > 0)
                out.push_back(AudioValueRange{static_cast<double>(*v), static_cast<double>(*v)});
    }
    if (out.empty()) out.push_back(AudioValueRange{m.nodeRate(*n), m.nodeRate(*n)});
    return {st::kOK, out};
}

AudioResult<std::vector<AudioObjectID>> PipeWireAudioHardware::outputStreams(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    if (n->ownCapture) return {st::kOK, {}};
    // Each hardware sink has exactly one stream, which carries all its channels; that is also why
    // streams start at channel 1.
    return {st::kOK, {n->streamId}};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::streamStartingChannel(AudioObjectID stream) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.streamOwner.find(stream);
    if (it == m.streamOwner.end() || !m.liveNode(it->second)) return {st::kNoDevice, 0};
    return {st::kOK, 1};
}

AudioResult<AudioStreamFormat> PipeWireAudioHardware::streamFormat(AudioObjectID stream) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.streamOwner.find(stream);
    Impl::Node* n = it == m.streamOwner.end() ? nullptr : m.liveNode(it->second);
    if (!n) return {st::kNoDevice, {}};
    return {st::kOK, AudioStreamFormat{m.nodeRate(*n), n->channels}};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::streamLatency(AudioObjectID stream) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.streamOwner.find(stream);
    if (it == m.streamOwner.end() || !m.liveNode(it->second)) return {st::kNoDevice, 0};
    return {st::kOK, 0};  // inside the time stamps
}

AudioResult<AudioStreamFormat> PipeWireAudioHardware::inputStreamFormat(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, {}};
    // Just our capture sinks can be read from; for a hardware sink this is unsupported rather than
    // a missing device.
    if (!n->ownCapture) return {st::kUnsupported, {}};
    return {st::kOK, AudioStreamFormat{m.nodeRate(*n), n->channels}};
}

// Volume element 0 is the node's "volume", elements 1… its channel volumes; mute has element 0 only.
bool PipeWireAudioHardware::hasVolume(AudioObjectID device, std::uint32_t element) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n || n->ownCapture) return false;
    if (element == 0) return n->havePropsVolume;
    return element <= n->channelVolumes.size();
}

AudioResult<bool> PipeWireAudioHardware::isVolumeSettable(AudioObjectID device, std::uint32_t element) {
    if (!hasVolume(device, element)) return {st::kUnsupported, false};
    return {st::kOK, true};
}

// hasVolume() takes the lock itself, so it is called before ours and the node is looked up once
// more.
AudioResult<float> PipeWireAudioHardware::volume(AudioObjectID device, std::uint32_t element) {
    if (!hasVolume(device, element)) return {st::kUnsupported, 0.0f};
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, 0.0f};
    // The channel count may have changed since hasVolume() let go of the lock.
    if (element > n->channelVolumes.size()) return {st::kUnsupported, 0.0f};
    return {st::kOK, element == 0 ? n->propsVolume : n->channelVolumes[element - 1]};
}

AudioStatus PipeWireAudioHardware::setVolume(AudioObjectID device, std::uint32_t element, float value) {
    if (!hasVolume(device, element)) return st::kUnsupported;
    // Written as a positive test so that NaN, which fails every comparison, is refused as well.
    if (!(value >= 0.0f && value <= 1.0f)) return st::kInvalid;
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n || !n->proxy) return st::kNoDevice;
    if (element > n->channelVolumes.size()) return st::kUnsupported;
    // The pod is built inside this array and `pod` points into it, so it has to be sent before the
    // function returns.
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    if (element == 0) {
        spa_pod_builder_prop(&b, SPA_PROP_volume, 0);
        spa_pod_builder_float(&b, value);
    } else {
        // The property holds all channels at once, so one is changed in a copy of the list: {0.5,
        // 0.5} with element 2 set to 0.8 is sent as {0.5, 0.8}.
        std::vector<float> volumes = n->channelVolumes;
        volumes[element - 1] = value;
        spa_pod_builder_prop(&b, SPA_PROP_channelVolumes, 0);
        spa_pod_builder_array(&b, sizeof(float), SPA_TYPE_Float, static_cast<std::uint32_t>(volumes.size()),
                              volumes.data());
    }
    const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
    // Sending alone only queues the request; the roundtrip makes sure that the daemon has worked
    // through it, or reports that it is gone.
    if (pw_node_set_param(n->proxy, SPA_PARAM_Props, 0, pod) < 0 || !m.roundtrip()) return st::kIO;
    // Cached at once, so that a read right after this call gives the new value even if the Props
    // event is still on its way. The size is checked again below because the roundtrip lets events
    // change the list.
    if (element == 0) n->propsVolume = value;
    else if (element <= n->channelVolumes.size()) n->channelVolumes[element - 1] = value;
    return st::kOK;
}

// Mute exists for the device as a whole, element 0, and only after the node has reported it.
bool PipeWireAudioHardware::hasMute(AudioObjectID device, std::uint32_t element) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    return n && !n->ownCapture && element == 0 && n->havePropsMute;
}

AudioResult<bool> PipeWireAudioHardware::isMuteSettable(AudioObjectID device, std::uint32_t element) {
    if (!hasMute(device, element)) return {st::kUnsupported, false};
    return {st::kOK, true};
}

AudioResult<std::uint32_t> PipeWireAudioHardware::mute(AudioObjectID device, std::uint32_t element) {
    if (!hasMute(device, element)) return {st::kUnsupported, 0};
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, 0};
    return {st::kOK, n->propsMute ? 1u : 0u};
}

AudioStatus PipeWireAudioHardware::setMute(AudioObjectID device, std::uint32_t element, std::uint32_t value) {
    if (!hasMute(device, element)) return st::kUnsupported;
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n || !n->proxy) return st::kNoDevice;
    std::uint8_t storage[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop(&b, SPA_PROP_mute, 0);
    // Any value other than 0 mutes, and the cache below stores the same truth value, so mute()
    // reads back 1 even if 2 was passed.
    spa_pod_builder_bool(&b, value != 0);
    const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
    if (pw_node_set_param(n->proxy, SPA_PARAM_Props, 0, pod) < 0 || !m.roundtrip()) return st::kIO;
    n->propsMute = value != 0;
    return st::kOK;
}

// ---------------------------------------------------------------------------
// I/O

AudioResult<AudioIOProcID> PipeWireAudioHardware::createIOProc(AudioObjectID device, AudioIOBlock block) {
    Impl& m = *impl_;
    if (!block) return {st::kInvalid, 0};
    Impl::Lock lock(m.loop);
    Impl::Node* n = m.liveNode(device);
    if (!n) return {st::kNoDevice, 0};
    auto p = std::make_unique<Impl::Proc>();
    p->impl = &m;
    p->id = m.nextProcID++;
    p->device = device;
    p->block = std::move(block);
    // Decides for the life of the proc whether it reads from the sink's monitor or plays into the
    // sink.
    p->capture = n->ownCapture;
    p->channels = n->channels;
    p->rate = m.nodeRate(*n);
    // Saved because `p` is empty once it has moved into the map.
    const AudioIOProcID id = p->id;
    m.procs[id] = std::move(p);
    return {st::kOK, id};
}

// Builds a stream to exactly this sink and returns only when audio flows or the attempt has
// failed. Starting a proc that is already running changes nothing and succeeds.
AudioStatus PipeWireAudioHardware::startDevice(AudioObjectID device, AudioIOProcID procId) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.procs.find(procId);
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    Impl::Proc& p = *it->second;
    Impl::Node* n = m.liveNode(device);
    if (!n) return st::kNoDevice;
    if (p.stream) {
        if (p.state != PW_STREAM_STATE_ERROR && p.state != PW_STREAM_STATE_UNCONNECTED) return st::kOK;
        m.teardownStream(p);  // a stream that failed or lost its target is not running
    }

    const double rate = m.nodeRate(*n);
    // Read again, as the device may have changed since the proc was created. Both must be set
    // before the stream connects, because the data thread uses them.
    p.rate = rate;
    p.channels = n->channels;
    const std::uint32_t frames = n->requestedFrames.value_or(m.clockSetting("clock.quantum", 1024));
    const std::string latency = numtext::integer(frames) + "/" + numtext::integer(std::llround(rate));
    // The stream is tied to the sink by name, and the dont-reconnect property keeps the session
    // manager from moving it elsewhere when that sink goes.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, p.capture ? "Capture" : "Playback", PW_KEY_TARGET_OBJECT,
        n->name.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY, latency.c_str(), PW_KEY_NODE_NAME,
        p.capture ? "veltro-dsp-capture" : "veltro-dsp-output", PW_KEY_NODE_DESCRIPTION,
        p.capture ? "Veltro DSP capture" : "Veltro DSP output", nullptr);
    // Makes the stream record what is played into the sink instead of looking for a source such as
    // a microphone.
    if (p.capture) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
    // Takes over `props` whether it succeeds or not, so they are not freed here.
    p.stream = pw_stream_new(m.core, p.capture ? "veltro-dsp-capture" : "veltro-dsp-output", props);
    if (!p.stream) return st::kIO;
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &Impl::onStreamState;
        e.process = &Impl::onStreamProcess;
        return e;
    }();
    pw_stream_add_listener(p.stream, &p.listener, &events, &p);

    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = p.channels;
    info.rate = static_cast<std::uint32_t>(std::llround(rate));
    // The node's own layout is used if it has one for every channel. Otherwise two channels become
    // left and right, one becomes mono, and a count such as 6 is sent without positions.
    if (n->positions.size() == p.channels) {
        for (std::uint32_t c = 0; c < p.channels; ++c) info.position[c] = n->positions[c];
    } else if (p.channels == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else if (p.channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    // Just one format is offered, interleaved 32-bit float, because onStreamProcess() computes its
    // stride for that and converts nothing. PipeWire does any conversion to the sink's format.
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    // State and flag are set before connecting: events can arrive as soon as the call is made, and
    // a leftover unconnected state would end the wait below at once.
    p.state = PW_STREAM_STATE_CONNECTING;
    p.error.clear();
    p.running.store(1);
    // Mapping the buffers is what gives the callback a data pointer, and RT_PROCESS has it called
    // on the data thread instead of the loop thread.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(p.stream, p.capture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params,
                          1) < 0) {
        m.teardownStream(p);
        return st::kIO;
    }
    const bool streaming = m.waitFor([&] {
        // Failure and removal of the device end the wait too, so that a hopeless start does not
        // use up the whole timeout.
        return p.state == PW_STREAM_STATE_STREAMING || p.state == PW_STREAM_STATE_ERROR ||
               p.state == PW_STREAM_STATE_UNCONNECTED || !n->present;
    });
    if (!streaming || p.state != PW_STREAM_STATE_STREAMING) {
        m.logger.error("Stream to " + n->name + " did not start" + (p.error.empty() ? "" : ": " + p.error));
        // Read before the teardown, which may release the lock, so that the result tells why this
        // start failed.
        const bool gone = !n->present;
        m.teardownStream(p);
        return gone ? st::kNoDevice : st::kIO;
    }
    return st::kOK;
}

// The proc and its block are kept and can be started again. The stream is torn down even when the
// device has gone; the status then says so.
AudioStatus PipeWireAudioHardware::stopDevice(AudioObjectID device, AudioIOProcID procId) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.procs.find(procId);
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    m.teardownStream(*it->second);
    Impl::Node* n = m.node(device);
    return (n && n->present) ? st::kOK : st::kNoDevice;
}

AudioStatus PipeWireAudioHardware::destroyIOProc(AudioObjectID device, AudioIOProcID procId) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.procs.find(procId);
    if (it == m.procs.end() || it->second->device != device) return st::kInvalid;
    // Has to come before the erase: the stream's listener and the data thread hold pointers to the
    // Proc.
    m.teardownStream(*it->second);
    m.procs.erase(it);
    return st::kOK;
}

// ---------------------------------------------------------------------------
// System capture

AudioResult<AudioObjectID> PipeWireAudioHardware::createSystemTap(const SystemTapDescription& description) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    const AudioObjectID id = m.nextObjectID++;
    m.taps[id] = Impl::Tap{randomUuid(), description.muted};
    return {st::kOK, id};
}

AudioResult<std::string> PipeWireAudioHardware::tapUID(AudioObjectID tap) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    auto it = m.taps.find(tap);
    if (it == m.taps.end()) return {st::kNoDevice, {}};
    return {st::kOK, it->second.uid};
}

AudioResult<AudioStreamFormat> PipeWireAudioHardware::tapFormat(AudioObjectID tap) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    if (!m.taps.count(tap)) return {st::kNoDevice, {}};
    // The rate is that of the default sink, where other programs play at the moment. If that is
    // our own capture sink, or none is known, the graph's rate is used. The channel count of 2
    // matches the sink createCaptureDevice() makes.
    double rate = m.graphRate();
    if (m.defaultSinkName)
        if (Impl::Node* n = m.liveNodeNamed(*m.defaultSinkName); n && !n->ownCapture) rate = m.nodeRate(*n);
    return {st::kOK, AudioStreamFormat{rate, 2}};
}

AudioStatus PipeWireAudioHardware::destroySystemTap(AudioObjectID tap) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    return m.taps.erase(tap) ? st::kOK : st::kNoDevice;
}

// Makes a stereo null sink and, if a tap asks for muting, makes it the default output, so that
// other programs play into it and not into the hardware. The result is an input device for
// createIOProc().
AudioResult<AudioObjectID> PipeWireAudioHardware::createCaptureDevice(const CaptureDeviceDescription& description) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    if (description.taps.empty() || description.uid.empty()) return {st::kInvalid, 0};
    bool muted = false;
    for (const auto& t : description.taps) {
        auto it = std::find_if(m.taps.begin(), m.taps.end(), [&](const auto& e) { return e.second.uid == t.uid; });
        if (it == m.taps.end()) return {st::kInvalid, 0};
        // One muted tap is enough to make the whole capture device take over the default.
        muted = muted || it->second.muted;
    }
    // The clock device must be a live hardware sink; the new sink takes its rate from it.
    Impl::Node* clock = m.liveNodeNamed(description.clockDeviceUID);
    if (!clock || clock->ownCapture) return {st::kNoDevice, 0};
    // The uid becomes the node name, and sinks are found by name, so a second live sink of that
    // name would make lookups ambiguous.
    if (m.liveNodeNamed(description.uid)) return {st::kBusy, 0};

    Impl::CaptureSink sink;
    sink.name = description.uid;
    const std::string rate = numtext::integer(std::llround(m.nodeRate(*clock)));
    // Without lingering the sink disappears together with our connection. The monitor setting
    // applies the sink's volume to what is captured from it.
    pw_properties* props = pw_properties_new(
        "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, description.uid.c_str(), PW_KEY_NODE_DESCRIPTION,
        description.name.c_str(), PW_KEY_MEDIA_CLASS, kSinkClass, "audio.position", "[FL FR]", "audio.channels", "2",
        "audio.rate", rate.c_str(), "monitor.channel-volumes", "true", PW_KEY_OBJECT_LINGER, "false", nullptr);
    sink.proxy = static_cast<pw_proxy*>(
        pw_core_create_object(m.core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0));
    // Creating the object does not take over the properties, so they are freed here on success and
    // on failure.
    pw_properties_free(props);
    if (!sink.proxy) return {st::kIO, 0};
    // Listed before it appears, so the registry marks it as ours.
    const AudioObjectID placeholder = m.nextObjectID++;
    m.captures[placeholder] = sink;
    Impl::Node* node = nullptr;
    // Waits for the first node info, not just for the global, since liveNodeNamed() ignores sinks
    // that are not ready.
    m.waitFor([&] { return (node = m.liveNodeNamed(description.uid)) != nullptr || m.coreFailed; });
    m.captures.erase(placeholder);
    if (!node) {
        pw_proxy_destroy(sink.proxy);
        m.logger.error("Capture sink " + description.uid + " did not appear");
        return {st::kIO, 0};
    }
    node->ownCapture = true;

    if (muted) {
        // Both are taken before the switch; afterwards they would name our own sink.
        sink.previousConfigured = m.configuredSinkRaw;
        sink.previousDefaultName = m.defaultSinkName;
        if (m.options.settings) {
            // Written before the default is touched, so a crash at any later point can be
            // repaired. The previous default goes first because repairCrashedRun() acts only when
            // the sink name is there.
            m.options.settings->setString(PipeWireAudioHardware::kPreviousDefaultKey, m.configuredSinkRaw.value_or(""));
            m.options.settings->setString(PipeWireAudioHardware::kCaptureSinkKey, description.uid);
        }
        // Listed before the switch, so that defaultOutputDevice() looks through our sink from the
        // first moment and destroyCapture() can find it if the switch fails.
        m.captures[node->id] = sink;
        const bool set = m.setConfiguredDefault(nameJson(description.uid));
        // Waits for the default in use and not for the configured one, since only that shows that
        // the session manager has accepted the sink.
        const bool switched = set && m.waitFor([&] { return m.defaultSinkName == description.uid; });
        if (!switched) {
            m.logger.error("Capture sink " + description.uid + " could not become the default output");
            // Takes everything back: the configured default, the sink and the crash record.
            m.destroyCapture(node->id);
            return {st::kIO, 0};
        }
        sink.madeDefault = true;
        m.captures[node->id].madeDefault = true;
        m.logger.notice("Capture sink " + description.uid + " is the default output (was " +
                        sink.previousDefaultName.value_or("none") + ")");
    } else {
        m.captures[node->id] = sink;
    }
    return {st::kOK, node->id};
}

// Locks once and leaves all waiting to destroyCapture(). An id that is not a capture sink gives
// kNoDevice, so calling it twice for the same sink does no harm.
AudioStatus PipeWireAudioHardware::destroyCaptureDevice(AudioObjectID device) {
    Impl& m = *impl_;
    Impl::Lock lock(m.loop);
    return m.destroyCapture(device);
}

}  // namespace veltro
