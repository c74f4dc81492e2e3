#pragma once

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Files/StoredFile.hpp"

// A sound file decoded from a storedfile::ChunkedFile, so that reading a long one gives up once the
// program is asked to end. Any thread; one reader is not shared between threads.
namespace veltro {

class SoundFileReader {
public:
    // Only a regular file is decoded; see `sound` and `failure`.
    explicit SoundFileReader(const std::filesystem::path& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // The open decoder; null when the file could not be opened, is no regular file, or the decoder
    // refused it (then `failure`).
    SNDFILE* sound() const { return sound_; }
    const SF_INFO& info() const { return info_; }
    const storedfile::ChunkedFile& file() const { return file_; }
    // The decoder's text for a refused file; empty otherwise.
    const std::string& decoderFailure() const { return decoderFailure_; }
    // Reading gave up because the program is ending: what was read is no whole file.
    bool stopped() const { return file_.stopped(); }

private:
    storedfile::ChunkedFile file_;
    SF_INFO info_{};
    SNDFILE* sound_ = nullptr;
    std::string decoderFailure_;
};

}  // namespace veltro
