/*
 * Binds libpipewire at run time: each function the program calls goes through a table of pointers,
 * so the program needs no link to the library. loadPipeWireLibrary() fills the table by symbol
 * name and then initialises the library, and pw() hands the table to the callers. The load has to
 * return true before anything is called through pw(); after a failure, pipeWireLibraryError() asks
 * the same library object for the reason.
 */
#include "Platform/Audio/PipeWire/PipeWireLibrary.hpp"

#include "Platform/Core/SharedLibrary.hpp"

namespace veltro {

namespace {

// Built at the first call, and the one object behind both the load and the error text.
SharedLibrary& pipeWireLibrary() {
    static SharedLibrary library("libpipewire-0.3.so.0");
    return library;
}

// Filled once by the load; read without a guard afterwards, also on the real-time threads.
PipeWireFunctions pipeWireFunctions;

}  // namespace

bool loadPipeWireLibrary() {
    return pipeWireLibrary().load(pipeWireFunctions, [](SharedLibrary& lib, PipeWireFunctions& f) {
        // The chain stops at the first symbol not found, so one missing function fails the whole
        // load and leaves the pointers after it null.
        if (!(lib.find(f.contextConnect, "pw_context_connect") &&
              lib.find(f.contextDestroy, "pw_context_destroy") &&
              lib.find(f.contextNew, "pw_context_new") &&
              lib.find(f.coreDisconnect, "pw_core_disconnect") &&
              lib.find(f.init, "pw_init") &&
              lib.find(f.mainLoopDestroy, "pw_main_loop_destroy") &&
              lib.find(f.mainLoopGetLoop, "pw_main_loop_get_loop") &&
              lib.find(f.mainLoopNew, "pw_main_loop_new") &&
              lib.find(f.propertiesFree, "pw_properties_free") &&
              lib.find(f.propertiesNew, "pw_properties_new") &&
              lib.find(f.propertiesSet, "pw_properties_set") &&
              lib.find(f.proxyDestroy, "pw_proxy_destroy") &&
              lib.find(f.streamAddListener, "pw_stream_add_listener") &&
              lib.find(f.streamConnect, "pw_stream_connect") &&
              lib.find(f.streamDequeueBuffer, "pw_stream_dequeue_buffer") &&
              lib.find(f.streamDestroy, "pw_stream_destroy") &&
              lib.find(f.streamDisconnect, "pw_stream_disconnect") &&
              lib.find(f.streamGetTimeN, "pw_stream_get_time_n") &&
              lib.find(f.streamNew, "pw_stream_new") &&
              lib.find(f.streamQueueBuffer, "pw_stream_queue_buffer") &&
              lib.find(f.streamUpdateProperties, "pw_stream_update_properties") &&
              lib.find(f.threadLoopDestroy, "pw_thread_loop_destroy") &&
              lib.find(f.threadLoopGetLoop, "pw_thread_loop_get_loop") &&
              lib.find(f.threadLoopGetTime, "pw_thread_loop_get_time") &&
              lib.find(f.threadLoopLock, "pw_thread_loop_lock") &&
              lib.find(f.threadLoopNew, "pw_thread_loop_new") &&
              lib.find(f.threadLoopSignal, "pw_thread_loop_signal") &&
              lib.find(f.threadLoopStart, "pw_thread_loop_start") &&
              lib.find(f.threadLoopStop, "pw_thread_loop_stop") &&
              lib.find(f.threadLoopTimedWaitFull, "pw_thread_loop_timed_wait_full") &&
              lib.find(f.threadLoopUnlock, "pw_thread_loop_unlock")))
            return false;
        // Runs only once every symbol is found, and before any other library call, as PipeWire
        // requires. Null arguments mean there is no command line to pass on.
        f.init(nullptr, nullptr);
        return true;
    });
}

std::string pipeWireLibraryError() { return pipeWireLibrary().error(); }

// Checks nothing: before a load succeeds, the pointers in the table can be null.
const PipeWireFunctions& pw() { return pipeWireFunctions; }

}  // namespace veltro
