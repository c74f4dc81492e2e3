#include "Platform/Process/TerminationSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Platform/Core/StopRequest.hpp"

namespace veltro::terminationsignals {

namespace {

std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The self-pipe: [0] read end, [1] write end; both non-blocking.
int gWake[2] = {-1, -1};

void onSignal(int signal) {
    int none = 0;
    gReceived.compare_exchange_strong(none, signal);
    stoprequest::request();
    if (gWake[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(gWake[1], &byte, 1);  // a full pipe already wakes the reader
        errno = saved;
    }
}

}  // namespace

void install() {
    if (gWake[0] < 0) (void)::pipe2(gWake, O_NONBLOCK | O_CLOEXEC);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndingSignals) ::sigaction(signal, &action, nullptr);
    // The real-time signals the C library leaves to programs (it keeps the first few).
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) ::sigaction(signal, &action, nullptr);
    // A closed peer shows as EPIPE where it is written to.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int received() { return gReceived.load(); }

int wakeDescriptor() { return gWake[0]; }

void reset() {
    gReceived.store(0);
    stoprequest::reset();
}

}  // namespace veltro::terminationsignals
