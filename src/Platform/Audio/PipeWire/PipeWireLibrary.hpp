#pragma once

#include <string>

#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"

namespace veltro {

// libpipewire's functions, each as its pw_ namesake.
struct PipeWireFunctions {
    decltype(&::pw_context_connect) contextConnect = nullptr;
    decltype(&::pw_context_destroy) contextDestroy = nullptr;
    decltype(&::pw_context_new) contextNew = nullptr;
    decltype(&::pw_core_disconnect) coreDisconnect = nullptr;
    decltype(&::pw_init) init = nullptr;
    decltype(&::pw_main_loop_destroy) mainLoopDestroy = nullptr;
    decltype(&::pw_main_loop_get_loop) mainLoopGetLoop = nullptr;
    decltype(&::pw_main_loop_new) mainLoopNew = nullptr;
    decltype(&::pw_properties_free) propertiesFree = nullptr;
    decltype(&::pw_properties_new) propertiesNew = nullptr;
    decltype(&::pw_properties_set) propertiesSet = nullptr;
    decltype(&::pw_proxy_destroy) proxyDestroy = nullptr;
    decltype(&::pw_stream_add_listener) streamAddListener = nullptr;
    decltype(&::pw_stream_connect) streamConnect = nullptr;
    decltype(&::pw_stream_dequeue_buffer) streamDequeueBuffer = nullptr;
    decltype(&::pw_stream_destroy) streamDestroy = nullptr;
    decltype(&::pw_stream_disconnect) streamDisconnect = nullptr;
    decltype(&::pw_stream_get_time_n) streamGetTimeN = nullptr;
    decltype(&::pw_stream_new) streamNew = nullptr;
    decltype(&::pw_stream_queue_buffer) streamQueueBuffer = nullptr;
    decltype(&::pw_stream_update_properties) streamUpdateProperties = nullptr;
    decltype(&::pw_thread_loop_destroy) threadLoopDestroy = nullptr;
    decltype(&::pw_thread_loop_get_loop) threadLoopGetLoop = nullptr;
    decltype(&::pw_thread_loop_get_time) threadLoopGetTime = nullptr;
    decltype(&::pw_thread_loop_lock) threadLoopLock = nullptr;
    decltype(&::pw_thread_loop_new) threadLoopNew = nullptr;
    decltype(&::pw_thread_loop_signal) threadLoopSignal = nullptr;
    decltype(&::pw_thread_loop_start) threadLoopStart = nullptr;
    decltype(&::pw_thread_loop_stop) threadLoopStop = nullptr;
    decltype(&::pw_thread_loop_timed_wait_full) threadLoopTimedWaitFull = nullptr;
    decltype(&::pw_thread_loop_unlock) threadLoopUnlock = nullptr;
};

// Loads libpipewire and runs pw_init, once, at the first call rather than with the program: a run
// without a daemon to talk to never maps or sets it up. False when it cannot be loaded (then
// pipeWireLibraryError() says why).
bool loadPipeWireLibrary();
std::string pipeWireLibraryError();

// The functions, once loadPipeWireLibrary() returned true.
const PipeWireFunctions& pw();

}  // namespace veltro
