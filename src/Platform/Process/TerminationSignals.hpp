#pragma once

#include <csignal>

namespace veltro {

// The signals that end the program: SIGINT, SIGTERM, SIGHUP (the terminal
// closed), SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM (the program sets no alarm of
// its own, so one comes from outside). Once installed, each only asks the
// program to end, so that it ends the way it does when asked (the default
// output put back, its sink removed, a clean stop recorded). SIGPIPE is
// ignored for the whole process.
namespace terminationsignals {

inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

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
