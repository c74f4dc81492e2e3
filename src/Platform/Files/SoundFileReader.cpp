/*
 * Decodes a sound file by giving libsndfile callbacks that read from a ChunkedFile. The
 * constructor opens the file, then the decoder on top of it, and the callbacks get the address of
 * file_ as their user pointer. So file_ must stay in place while sound_ is open: the destructor
 * closes sound_ in its body, before the members are destroyed.
 */
#include "Platform/Files/SoundFileReader.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "Platform/Files/SoundFileLibrary.hpp"

namespace veltro {

namespace {

storedfile::ChunkedFile& chunkedFile(void* user) { return *static_cast<storedfile::ChunkedFile*>(user); }

sf_count_t soundFileLength(void* user) {
    const storedfile::ChunkedFile& file = chunkedFile(user);
    return static_cast<sf_count_t>(file.info().st_size);
}
sf_count_t soundFileSeek(sf_count_t offset, int whence, void* user) { return chunkedFile(user).seek(offset, whence); }
sf_count_t soundFileRead(void* destination, sf_count_t count, void* user) {
    // A failed or stopped read ends the decoder's data; the reader's owner asks why.
    const std::int64_t n = chunkedFile(user).read(destination, count);
    return n < 0 ? 0 : n;
}
sf_count_t soundFileWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t soundFileTell(void* user) { return chunkedFile(user).seek(0, SEEK_CUR); }

}  // namespace

SoundFileReader::SoundFileReader(const std::filesystem::path& path) : file_(path) {
    if (!file_.regular()) return;
    SF_VIRTUAL_IO io{soundFileLength, soundFileSeek, soundFileRead, soundFileWrite, soundFileTell};
    sound_ = soundfile::openVirtual(&io, SFM_READ, &info_, &file_);
    // A failed open leaves no handle, so the text is asked for with null.
    if (!sound_) decoderFailure_ = soundfile::errorText(nullptr);
}

SoundFileReader::~SoundFileReader() {
    if (sound_) soundfile::close(sound_);
}

}  // namespace veltro
