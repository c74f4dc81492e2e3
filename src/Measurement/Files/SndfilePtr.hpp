#pragma once

#include <memory>

#include <sndfile.h>

#include "Platform/Files/SoundFileLibrary.hpp"

namespace veltro {

// An open libsndfile handle, closed when it goes out of scope.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { soundfile::close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace veltro
