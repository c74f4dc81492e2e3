#pragma once

#include <sndfile.h>

#include <string>

// libsndfile, loaded at the first call of any of these rather than with the program: most runs
// never read or write a sound file. Each does what its sf_ namesake does; while the library cannot
// be loaded, opening gives null and errorText(nullptr) says why. Any thread.
namespace veltro::soundfile {

SNDFILE* openVirtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user);
// `file` from openVirtual: the library is loaded.
int close(SNDFILE* file);
sf_count_t readFrames(SNDFILE* file, float* frames, sf_count_t count);
sf_count_t writeFrames(SNDFILE* file, const float* frames, sf_count_t count);
// Of the last failed open for a null `file`.
int error(SNDFILE* file);
const char* errorText(SNDFILE* file);
// What the library noted while it read the file's header (its SFC_GET_LOG_INFO text).
std::string logText(SNDFILE* file);
// True also when the library cannot be loaded: the open that follows says why.
bool formatCheck(const SF_INFO& info);

}  // namespace veltro::soundfile
