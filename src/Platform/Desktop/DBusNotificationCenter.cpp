/*
 * Hands observe, remove and post to one bus thread, which owns the sd-bus connection and the
 * registrations. A caller queues a task, wakes the thread through an eventfd and blocks until the
 * task has run; a call from inside a callback runs at once instead. The thread's loop runs queued
 * tasks, lets sd-bus dispatch signals to the callbacks, then sleeps in poll until the eventfd, the
 * bus or an sd-bus timeout needs it. The destructor sets the stop flag, wakes the thread and joins
 * it before closing the eventfd.
 */
#include "Platform/Desktop/DBusNotificationCenter.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/Logger.hpp"

namespace veltro {

namespace {

struct Address {
    std::string interface;
    std::string member;
};

// Quotes, commas and other punctuation are refused, so observe() can paste a name that passed into
// its match rule without escaping.
bool isNameElement(std::string_view text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The interface (up to the last dot, at least two elements) and member of a
// notification name; nothing when either is not a valid D-Bus name.
std::optional<Address> addressOf(const std::string& name) {
    // "com.example.player.changed" gives the interface "com.example.player" and the member
    // "changed"; "player.changed" is refused later because its interface has one element. The
    // limit of 255 applies to the whole name.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.size() > 255) return std::nullopt;
    Address address{name.substr(0, dot), name.substr(dot + 1)};
    if (!isNameElement(address.member)) return std::nullopt;
    std::string_view rest = address.interface;
    int elements = 0;
    while (true) {
        const auto next = rest.find('.');
        // With no dot left, next is npos and substr takes all the rest, so the last element is
        // checked too before the loop ends. Two dots in a row give an empty element and fail.
        if (!isNameElement(rest.substr(0, next))) return std::nullopt;
        ++elements;
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    if (elements < 2) return std::nullopt;
    return address;
}

// Takes the negative form that sd-bus returns, so a system call's error is passed as -errno. This
// strerror_r returns the text, which need not lie in the buffer.
std::string errorText(int negativeErrno) {
    char buffer[128];
    return strerror_r(-negativeErrno, buffer, sizeof buffer);
}

// T must be the exact C type that sd-bus stores for `type`, since it writes through a bare
// pointer: int for 'b', const char* for 's'. The text behind such a pointer belongs to the
// message, so callers copy it into a std::string.
template <typename T>
std::optional<T> readBasic(sd_bus_message* message, char type) {
    T value{};
    if (sd_bus_message_read_basic(message, type, &value) < 0) return std::nullopt;
    return value;
}

// The content of one variant whose signature is `signature`; the message is
// inside the variant. Anything but one basic type of the table is skipped.
NotificationValue readValue(sd_bus_message* message, const char* signature) {
    // A basic type has a signature of one character; "as" or "a{sv}" goes straight to the skip
    // below.
    if (signature[0] != '\0' && signature[1] == '\0') {
        switch (signature[0]) {
            case 's':
                if (const auto v = readBasic<const char*>(message, 's')) return std::string(*v);
                break;
            case 'b':
                if (const auto v = readBasic<int>(message, 'b')) return *v != 0;
                break;
            case 'y':
                // Unsigned widths widen to uint64 and signed ones to int64, so a 'u' of 5 arrives
                // as an unsigned 5 and would be posted again as 't'.
                if (const auto v = readBasic<std::uint8_t>(message, 'y')) return std::uint64_t{*v};
                break;
            case 'q':
                if (const auto v = readBasic<std::uint16_t>(message, 'q')) return std::uint64_t{*v};
                break;
            case 'u':
                if (const auto v = readBasic<std::uint32_t>(message, 'u')) return std::uint64_t{*v};
                break;
            case 't':
                if (const auto v = readBasic<std::uint64_t>(message, 't')) return *v;
                break;
            case 'n':
                if (const auto v = readBasic<std::int16_t>(message, 'n')) return std::int64_t{*v};
                break;
            case 'i':
                if (const auto v = readBasic<std::int32_t>(message, 'i')) return std::int64_t{*v};
                break;
            case 'x':
                if (const auto v = readBasic<std::int64_t>(message, 'x')) return *v;
                break;
            case 'd':
                if (const auto v = readBasic<double>(message, 'd')) return *v;
                break;
            default: break;
        }
    }
    // The value has to be consumed even when it is not used: sd-bus refuses to leave a container
    // with unread content, and the entries after it would be lost.
    sd_bus_message_skip(message, signature);
    return OtherNotificationValue{};
}

// The signal's first argument when it is a{sv}; nothing otherwise.
std::optional<NotificationUserInfo> readUserInfo(sd_bus_message* message) {
    char type = 0;
    const char* contents = nullptr;
    // The result is 0 at the end of the message, so a signal without arguments gives nothing
    // rather than an empty map.
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return std::nullopt;
    if (type != SD_BUS_TYPE_ARRAY || !contents || std::strcmp(contents, "{sv}") != 0) return std::nullopt;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) return std::nullopt;
    NotificationUserInfo info;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const auto key = readBasic<const char*>(message, 's');
        const char* signature = nullptr;
        if (!key || sd_bus_message_peek_type(message, nullptr, &signature) <= 0 || !signature ||
            sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, signature) <= 0) {
            // A malformed entry ends the reading, and the entries read before it are still
            // returned.
            break;
        }
        info[*key] = readValue(message, signature);
        // Leaves the variant first and the dictionary entry second, the reverse of entering them;
        // the next round needs the message back at array level.
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
    }
    return info;
}

// For "{sv}" the variable arguments are the key, the variant's own signature and then the value.
// Text goes as a C string, so a zero byte inside it ends it.
int appendValue(sd_bus_message* message, const std::string& key, const NotificationValue& value) {
    const char* k = key.c_str();
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return sd_bus_message_append(message, "{sv}", k, "s", v.c_str());
            } else if constexpr (std::is_same_v<T, bool>) {
                // sd-bus takes an int for 'b' from the variable arguments.
                return sd_bus_message_append(message, "{sv}", k, "b", static_cast<int>(v));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sd_bus_message_append(message, "{sv}", k, "x", v);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                return sd_bus_message_append(message, "{sv}", k, "t", v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sd_bus_message_append(message, "{sv}", k, "d", v);
            } else {
                // No typed form: an empty string array, which reads back as another kind.
                return sd_bus_message_append(message, "{sv}", k, "as", 0);
            }
        },
        value);
}

}  // namespace

struct DBusNotificationCenter::Core {
    // sd-bus keeps this object's raw address as userdata, so it sits behind a unique_ptr that
    // holds the address still while the map changes. The slot must be released before the object
    // is destroyed.
    struct Registration {
        Core* core = nullptr;
        std::shared_ptr<const Callback> callback;
        sd_bus_slot* slot = nullptr;
    };

    Logger logger{"NotificationCenter"};
    int wakeFd = -1;
    std::thread thread;
    // The default id equals no running thread's, so run() queues its tasks until loop() has stored
    // the real one.
    std::atomic<std::thread::id> threadId{};
    std::atomic<bool> connected{false};
    std::atomic<Token> next{1};

    // Guards tasks and stopping, and is not held while a task runs.
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    bool stopping = false;

    // Bus thread only (once it runs).
    sd_bus* bus = nullptr;
    int openError = 0;
    bool reportedUnavailable = false;
    std::map<Token, std::unique_ptr<Registration>> registrations;

    // Runs `task` on the bus thread and waits for it; inline when called there.
    void run(std::function<void()> task) {
        // Queueing from the bus thread would make it wait for itself, so a callback's own observe,
        // remove or post runs here directly.
        if (std::this_thread::get_id() == threadId.load()) {
            task();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard lock(mutex);
            // Capturing by reference works because this frame stays blocked until the task has
            // run.
            tasks.push_back([&task, &done] {
                task();
                done.set_value();
            });
        }
        // The task is queued before the wake, so the thread finds it when poll returns.
        wake();
        finished.wait();
    }

    // Several wakes may merge into one, which loses nothing because the loop takes the whole queue
    // each time. Only EINTR is retried: a full counter also fails the write, but then the
    // descriptor is readable already.
    void wake() const {
        const std::uint64_t one = 1;
        while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // Bus thread. False when there is no bus (logged once).
    bool usable() {
        if (bus) return true;
        if (!reportedUnavailable) {
            reportedUnavailable = true;
            logger.error("Session bus unavailable (" + errorText(openError) + "); notifications are not received");
        }
        return false;
    }

    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* registration = static_cast<Registration*>(userdata);
        // A copy: the callback may remove its own registration.
        const auto callback = registration->callback;
        // Exceptions end here, since they must not unwind through the C frames of sd_bus_process.
        try {
            (*callback)(readUserInfo(message));
        } catch (const std::exception& e) {
            registration->core->logger.error(std::string("Notification callback failed: ") + e.what());
        } catch (...) {
            registration->core->logger.error("Notification callback failed");
        }
        // Zero lets sd-bus go on to other matches for the same signal.
        return 0;
    }

    void loop() {
        threadId.store(std::this_thread::get_id());
        while (true) {
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                // Swapping the queue out lets tasks run without the mutex. A task queued after
                // this point has also written to wakeFd, so the coming poll returns at once.
                work.swap(tasks);
            }
            for (auto& task : work) task();
            if (bus) processAll();
            waitForWork();
        }
        // Callers still waiting get their answer before the bus closes.
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            work.swap(tasks);
        }
        for (auto& task : work) task();
        // Slots go before the registrations they point to, and both before the bus.
        for (auto& [token, registration] : registrations) registration->slot = sd_bus_slot_unref(registration->slot);
        registrations.clear();
        // Flushing first sends signals that were posted but still wait in the output queue.
        if (bus) bus = sd_bus_flush_close_unref(bus);
        connected.store(false);
    }

    void processAll() {
        int r = 0;
        // Each call handles a single step and returns a positive number while there may be more.
        // It must be drained before polling, because messages already read into sd-bus's own queue
        // do not make the socket readable.
        do {
            r = sd_bus_process(bus, nullptr);
        } while (r > 0);
        if (r < 0) {
            logger.error("Session bus connection lost (" + errorText(r) + ")");
            // Registrations stay in the map with null slots, so remove() still finds their tokens.
            // The loop goes on without a bus and serves tasks, which usable() then turns away
            // without a second log line.
            for (auto& [token, registration] : registrations) {
                registration->slot = sd_bus_slot_unref(registration->slot);
            }
            bus = sd_bus_flush_close_unref(bus);
            openError = r;
            reportedUnavailable = true;
            connected.store(false);
        }
    }

    void waitForWork() {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        int timeoutMs = -1;
        if (bus) {
            const int events = sd_bus_get_events(bus);
            // The wanted events change, for example when output is pending, so they are asked for
            // in each round; an error or an empty set falls back to POLLIN.
            fds[1] = {sd_bus_get_fd(bus), static_cast<short>(events > 0 ? events : POLLIN), 0};
            count = 2;
            std::uint64_t until = 0;
            // The timeout is an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for
            // none.
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const auto nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                   static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
                // Rounded up, so that poll does not wake just short of the time and spin: 1500 µs
                // left gives (1500 + 999) / 1000 = 2 ms. The cap of 60000 ms keeps the value
                // within int and costs only an extra round; a time already past gives 0.
                timeoutMs = until > nowUs ? static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, 60000))
                                          : 0;
            }
        }
        // The read resets the eventfd counter; otherwise each later poll would return at once. Bus
        // events need nothing here, as the loop calls processAll() next.
        if (::poll(fds, count, timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value = 0;
            while (::read(wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
            }
        }
    }
};

DBusNotificationCenter::DBusNotificationCenter() : core_(std::make_unique<Core>()) {
    core_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // No thread is started in this case, and observe, remove and post recognise that by the thread
    // not being joinable.
    if (core_->wakeFd < 0) {
        core_->logger.error("Notification centre cannot start: " + errorText(-errno));
        return;
    }
    // Opened here, used only by the bus thread from its start on.
    const int r = sd_bus_open_user(&core_->bus);
    if (r < 0) {
        core_->bus = nullptr;
        core_->openError = r;
    }
    // Stored before the thread starts, so it cannot overwrite the false that the loop stores when
    // the connection is lost.
    core_->connected.store(core_->bus != nullptr);
    core_->thread = std::thread([core = core_.get()] { core->loop(); });
}

DBusNotificationCenter::~DBusNotificationCenter() {
    if (core_->thread.joinable()) {
        {
            std::lock_guard lock(core_->mutex);
            core_->stopping = true;
        }
        core_->wake();
        // The loop polls wakeFd and uses Core until it ends, so the join comes before the close.
        // The object must not be destroyed from a callback, because a thread cannot join itself.
        core_->thread.join();
    }
    if (core_->wakeFd >= 0) ::close(core_->wakeFd);
}

bool DBusNotificationCenter::isConnected() const { return core_->connected.load(); }

NotificationCenter::Token DBusNotificationCenter::observe(const std::string& name, Callback callback) {
    // A token is given out even when nothing gets registered; remove() ignores such a token.
    // Observing a name twice makes two registrations, each with its own token.
    const Token token = core_->next++;
    if (!core_->thread.joinable()) return token;
    const auto address = addressOf(name);
    if (!address) {
        core_->logger.error("Not a notification name that the session bus can carry: " + name);
        return token;
    }
    const std::string rule = "type='signal',interface='" + address->interface + "',member='" + address->member + "'";
    core_->run([&] {
        Core& core = *core_;
        if (!core.usable()) return;
        auto registration = std::make_unique<Core::Registration>();
        registration->core = &core;
        registration->callback = std::make_shared<const Callback>(std::move(callback));
        // The userdata address stays valid when the unique_ptr moves into the map. On failure the
        // registration is simply dropped at the return.
        const int r = sd_bus_add_match(core.bus, &registration->slot, rule.c_str(), &Core::onSignal, registration.get());
        if (r < 0) {
            core.logger.error("Cannot listen for " + name + " (" + errorText(r) + ")");
            return;
        }
        core.registrations.emplace(token, std::move(registration));
    });
    return token;
}

void DBusNotificationCenter::remove(Token token) {
    if (!core_->thread.joinable()) return;
    core_->run([&] {
        auto& registrations = core_->registrations;
        const auto it = registrations.find(token);
        if (it == registrations.end()) return;
        // Releasing the slot first stops sd-bus from calling with a destroyed registration.
        // Signals are dispatched on this same thread, so once remove() returns to another thread
        // the callback is neither running nor called again.
        sd_bus_slot_unref(it->second->slot);
        registrations.erase(it);
    });
}

void DBusNotificationCenter::post(const std::string& name, const std::optional<NotificationUserInfo>& userInfo) {
    if (!core_->thread.joinable()) return;
    const auto address = addressOf(name);
    if (!address) {
        core_->logger.error("Not a notification name that the session bus can carry: " + name);
        return;
    }
    core_->run([&] {
        Core& core = *core_;
        if (!core.usable()) return;
        sd_bus_message* message = nullptr;
        int r = sd_bus_message_new_signal(core.bus, &message, kObjectPath, address->interface.c_str(),
                                          address->member.c_str());
        // Without user information the signal has no argument, while an empty map sends an empty
        // array. From here r carries the first failure past the remaining steps to the log line.
        if (r >= 0 && userInfo) {
            r = sd_bus_message_open_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
            for (auto it = userInfo->begin(); r >= 0 && it != userInfo->end(); ++it) {
                r = appendValue(message, it->first, it->second);
            }
            if (r >= 0) r = sd_bus_message_close_container(message);
        }
        if (r >= 0) r = sd_bus_send(core.bus, message, nullptr);
        if (r < 0) core.logger.error("Cannot post " + name + " (" + errorText(r) + ")");
        // sd_bus_send holds its own reference while the message is queued, so this one is given
        // back on success and failure alike; null is accepted when creation failed.
        sd_bus_message_unref(message);
    });
}

}  // namespace veltro
