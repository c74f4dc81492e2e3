#pragma once

#include <memory>

#include <sndfile.h>

namespace veltro {

// An open libsndfile handle, closed when it goes out of scope.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace veltro
