/*
 * Binds libsoxr's functions at run time and hands them out as one table, or null if loading fails.
 */
#include "Platform/Audio/SoxrLibrary.hpp"

#include "Platform/Core/SharedLibrary.hpp"

namespace veltro {

namespace {

// One shared object, so the error text concerns the same library that soxrFunctions() tried to
// load.
SharedLibrary& soxrLibrary() {
    static SharedLibrary library("libsoxr.so.0");
    return library;
}

}  // namespace

const SoxrFunctions* soxrFunctions() {
    static SoxrFunctions functions;
    // The chain stops at the first symbol not found, so a library lacking one of them counts as
    // not loaded.
    const bool loaded = soxrLibrary().load(functions, [](SharedLibrary& lib, SoxrFunctions& f) {
        return lib.find(f.ioSpec, "soxr_io_spec") && lib.find(f.qualitySpec, "soxr_quality_spec") &&
               lib.find(f.runtimeSpec, "soxr_runtime_spec") && lib.find(f.create, "soxr_create") &&
               lib.find(f.process, "soxr_process") && lib.find(f.clear, "soxr_clear") &&
               lib.find(f.destroy, "soxr_delete");
    });
    return loaded ? &functions : nullptr;
}

std::string soxrLibraryError() { return soxrLibrary().error(); }

}  // namespace veltro
