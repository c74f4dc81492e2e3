/*
 * Reaches libsndfile through a table of function pointers that is filled when a wrapper first
 * needs it. Each wrapper goes through functions(), which gives the table, or null while the
 * library cannot be loaded. Opening, the two error calls and the format check test for null. The
 * others use the table at once, so they need a handle from openVirtual, which exists only once the
 * library was loaded. The library object and the table are function statics shared by all callers.
 */
#include "Platform/Files/SoundFileLibrary.hpp"

#include <algorithm>
#include <cstddef>

#include "Platform/Core/SharedLibrary.hpp"

namespace veltro::soundfile {

namespace {

struct Functions {
    SNDFILE* (*openVirtual)(SF_VIRTUAL_IO*, int, SF_INFO*, void*) = nullptr;
    int (*close)(SNDFILE*) = nullptr;
    sf_count_t (*readFrames)(SNDFILE*, float*, sf_count_t) = nullptr;
    sf_count_t (*writeFrames)(SNDFILE*, const float*, sf_count_t) = nullptr;
    int (*error)(SNDFILE*) = nullptr;
    const char* (*errorText)(SNDFILE*) = nullptr;
    int (*formatCheck)(const SF_INFO*) = nullptr;
    int (*command)(SNDFILE*, int, void*, int) = nullptr;
};

SharedLibrary& library() {
    static SharedLibrary lib("libsndfile.so.1");
    return lib;
}

// Null while the library cannot be loaded.
const Functions* functions() {
    static Functions table;
    const bool loaded = library().load(table, [](SharedLibrary& lib, Functions& f) {
        // The chain ends at the first name that is not found, so the lambda returns false when any
        // one function is missing.
        return lib.find(f.openVirtual, "sf_open_virtual") && lib.find(f.close, "sf_close") &&
               lib.find(f.readFrames, "sf_readf_float") && lib.find(f.writeFrames, "sf_writef_float") &&
               lib.find(f.error, "sf_error") && lib.find(f.errorText, "sf_strerror") &&
               lib.find(f.formatCheck, "sf_format_check") && lib.find(f.command, "sf_command");
    });
    return loaded ? &table : nullptr;
}

}  // namespace

SNDFILE* openVirtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user) {
    const Functions* f = functions();
    return f != nullptr ? f->openVirtual(io, mode, info, user) : nullptr;
}

int close(SNDFILE* file) { return functions()->close(file); }

sf_count_t readFrames(SNDFILE* file, float* frames, sf_count_t count) {
    return functions()->readFrames(file, frames, count);
}

sf_count_t writeFrames(SNDFILE* file, const float* frames, sf_count_t count) {
    return functions()->writeFrames(file, frames, count);
}

int error(SNDFILE* file) {
    const Functions* f = functions();
    return f != nullptr ? f->error(file) : SF_ERR_SYSTEM;
}

const char* errorText(SNDFILE* file) {
    const Functions* f = functions();
    return f != nullptr ? f->errorText(file) : library().error().c_str();
}

std::string logText(SNDFILE* file) {
    std::string text(16384, '\0');
    const int length = functions()->command(file, SFC_GET_LOG_INFO, text.data(), static_cast<int>(text.size()));
    // The reported length is bounded both ways: 300 keeps 300 characters, 0 or less gives an empty
    // text, and more than 16384 keeps the whole buffer.
    text.resize(length > 0 ? std::min(static_cast<std::size_t>(length), text.size()) : 0);
    return text;
}

bool formatCheck(const SF_INFO& info) {
    const Functions* f = functions();
    return f == nullptr || f->formatCheck(&info) != 0;
}

}  // namespace veltro::soundfile
