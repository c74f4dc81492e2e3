#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Reading the program's stored files (settings, profiles, the working set, presets): whole files
// read in chunks and JSON parsed value by value, both giving up once the program is asked to end
// (stoprequest), so that it ends in time however large the file is. Any thread.
namespace veltro::storedfile {

struct Contents {
    std::string bytes;
    struct stat info {};
};

// A file read a chunk at a time, giving up once the program is asked to end: every read of a file
// that may be large goes through it. Opening never waits for a writer (a pipe). Not shared between
// threads.
class ChunkedFile {
public:
    static constexpr std::size_t kChunkBytes = 65536;

    explicit ChunkedFile(const std::filesystem::path& path);
    ~ChunkedFile();
    ChunkedFile(const ChunkedFile&) = delete;
    ChunkedFile& operator=(const ChunkedFile&) = delete;

    // The error number of a failed open; 0 once open, whatever the file is (see `info`).
    int openError() const { return openError_; }
    bool regular() const { return openError_ == 0 && S_ISREG(info_.st_mode); }
    const struct stat& info() const { return info_; }
    // Up to `count` bytes from the position, fewer only at the end of the file; -1 when reading
    // fails (errno says why) or once the program is asked to end (then `stopped`).
    std::int64_t read(void* destination, std::int64_t count);
    // `whence` is SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1.
    std::int64_t seek(std::int64_t offset, int whence);
    bool stopped() const { return stopped_; }

private:
    int fd_ = -1;
    int openError_ = 0;
    struct stat info_ {};
    bool stopped_ = false;
};

// Reads a regular file whole, refusing anything else (folders, pipes, devices, dangling links)
// and files larger than `limit` without reading them; nothing, with why in `error`, then and when
// the program is asked to end meanwhile (stoprequest::kStoppedText).
std::optional<Contents> readRegular(const std::filesystem::path& path, std::uintmax_t limit, std::string* error);

// A value that no number can hold, read as null: NaN and Infinity as other programs write them, and
// numbers larger than any double (1e999).
struct NonNumber {
    std::string path;    // as "outputBuses[0].volumeDb"
    std::string topKey;  // the member of the top object it lies in; empty when the top is no object
    std::string token;   // as written, "NaN", "-Infinity" or "1e999"
    // A number too large to hold, not a word.
    bool tooLarge() const;
    // "outputBuses[0].volumeDb is NaN, which is no number JSON can hold"
    std::string reason() const;
};

struct JsonReading {
    nlohmann::json value;               // discarded when the text is no JSON or reading stopped
    std::vector<NonNumber> nonNumbers;  // in the value's order (members by key); each is null in `value`
    std::string failure;                // why `value` is discarded; empty when it is not
    std::size_t failureByte = 0;        // where the parser stopped (from 1); 0 when it did not
    bool stopped = false;               // the program is ending (stoprequest)
};

// The text parsed. Arrays and objects nested deeper than jsontext::kMaxNesting are refused before
// anything is parsed. Never throws.
JsonReading parseJson(std::string_view text);

// The reasons of the first values, "a is NaN, which is no number JSON can hold; b is ... (and 3 more)".
std::string nonNumberReasons(const std::vector<NonNumber>& nonNumbers);

}  // namespace veltro::storedfile
