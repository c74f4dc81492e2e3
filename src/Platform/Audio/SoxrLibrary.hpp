#pragma once

#include <soxr.h>

#include <string>

namespace veltro {

// libsoxr's functions, each as its soxr_ namesake.
struct SoxrFunctions {
    soxr_io_spec_t (*ioSpec)(soxr_datatype_t, soxr_datatype_t) = nullptr;
    soxr_quality_spec_t (*qualitySpec)(unsigned long, unsigned long) = nullptr;
    soxr_runtime_spec_t (*runtimeSpec)(unsigned) = nullptr;
    soxr_t (*create)(double, double, unsigned, soxr_error_t*, const soxr_io_spec_t*, const soxr_quality_spec_t*,
                     const soxr_runtime_spec_t*) = nullptr;
    soxr_error_t (*process)(soxr_t, soxr_in_t, size_t, size_t*, soxr_out_t, size_t, size_t*) = nullptr;
    soxr_error_t (*clear)(soxr_t) = nullptr;
    void (*destroy)(soxr_t) = nullptr;
};

// The functions, libsoxr loaded at the first call rather than with the program (it and its
// OpenMP runtime serve only resampling); null when it cannot be loaded, and soxrLibraryError()
// says why. Any thread but a real-time one.
const SoxrFunctions* soxrFunctions();
std::string soxrLibraryError();

}  // namespace veltro
