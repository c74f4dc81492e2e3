/*
 * Records the first termination signal in a lock-free atomic for ordinary code to poll with
 * received(), so the handler itself does no other work.
 */
#include "Platform/TerminationSignals.hpp"

#include <signal.h>

#include <atomic>

namespace veltro::terminationsignals {

namespace {

std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal) {
    int none = 0;
    // Stores only over zero, so a SIGTERM after a SIGINT leaves SIGINT in place until reset().
    gReceived.compare_exchange_strong(none, signal);
}

}  // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

int received() { return gReceived.load(); }

void reset() { gReceived.store(0); }

}  // namespace veltro::terminationsignals
