#pragma once

#include <csignal>

namespace veltro {

// The signals whose default action ends the process, other than those a fault
// raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) and SIGKILL:
// SIGINT, SIGTERM, SIGHUP (the terminal closed), SIGQUIT, SIGUSR1, SIGUSR2, the
// timer signals SIGALRM, SIGVTALRM and SIGPROF (the program sets no timer that
// sends them, so one comes from outside), the resource limits SIGXCPU and
// SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT and every real-time signal. Once installed,
// each only asks the program to end, so that it ends the way it does when asked
// (the default output put back, its sink removed, a clean stop recorded).
// SIGPIPE is ignored for the whole process: a closed peer shows as EPIPE.
namespace terminationsignals {

inline constexpr int kEndingSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};

void install();
// The first ending signal received since install(), or 0.
int received();
// A descriptor that becomes readable when an ending signal arrives (the
// handler writes one byte to a pipe; the reader drains it); -1 before install().
int wakeDescriptor();
// Forgets a received signal (tests).
void reset();

}  // namespace terminationsignals

}  // namespace veltro
