#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace veltro {

// One running instance per user: an exclusive flock on a lock file, held for
// the life of the object (a crashed process releases it with its descriptors).
// The holder writes its process id into the file.
class SingleInstance {
public:
    // $XDG_RUNTIME_DIR/veltro-dsp.lock; without that folder, the lock file
    // lives in the program's configuration folder.
    static std::filesystem::path defaultLockFile();

    // Tries once to become the running instance.
    static SingleInstance acquire(const std::filesystem::path& lockFile = defaultLockFile());

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    bool acquired() const { return fd_ >= 0; }
    // When another instance holds the lock: its process id, when it could be read.
    std::optional<pid_t> runningProcess() const { return runningProcess_; }
    // When neither: why the lock file could not be used.
    const std::string& error() const { return error_; }

private:
    SingleInstance() = default;
    int fd_ = -1;
    std::optional<pid_t> runningProcess_;
    std::string error_;
};

}  // namespace veltro
