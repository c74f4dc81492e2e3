/*
 * Works out where the program's folders are, from the environment, the password database and
 * /proc, and does the file work that has to survive a crash or keep other users out. The file
 * functions report through fail, which turns errno into text, so cleanup saves errno before it
 * closes or unlinks. A write goes to a temporary name and then replaces the target; names left by
 * a crash are cleared by removeStaleAtomicWriteFiles, which relies on the same prefix and length.
 */
#include "Platform/Files/Paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <cstring>
#include <random>

namespace veltro {

namespace fs = std::filesystem;

namespace paths {

namespace {
fs::path fromEnv(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    // XDG: relative paths are invalid and ignored.
    if (v && *v && v[0] == '/') return fs::path(v);
    return fallback;
}
}  // namespace

// HOME is taken as it stands, without the absolute-path test the XDG variables get. When it is
// unset or empty, the password entry of the real user id decides, and the root folder is the last
// resort.
fs::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path configHome() { return fromEnv("XDG_CONFIG_HOME", home() / ".config"); }
fs::path dataHome() { return fromEnv("XDG_DATA_HOME", home() / ".local" / "share"); }
fs::path cacheHome() { return fromEnv("XDG_CACHE_HOME", home() / ".cache"); }

fs::path runtimeDir() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v && v[0] == '/') return fs::path(v);
    // Made once, by the first call that finds no usable variable; later calls return the same
    // folder, so files put there by one caller are found by the next.
    static const fs::path fallback = makePrivateTempDir("veltro-runtime-").value_or(fs::temp_directory_path());
    return fallback;
}

fs::path appConfigDir() { return configHome() / "veltro-dsp"; }

std::optional<fs::path> makePrivateTempDir(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr) return std::nullopt;  // mkdtemp creates mode 0700
    return fs::path(templ);
}

fs::path executablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p;
}

fs::path executableDir() {
    auto p = executablePath();
    if (p.empty()) {
        std::error_code ec;
        return fs::current_path(ec);
    }
    return p.parent_path();
}

fs::path resourceDir() {
    const fs::path beside = executableDir() / "resources";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
    return (executableDir().parent_path() / "share" / "veltro-dsp").lexically_normal();
}

fs::path apiReferenceFile() {
    const fs::path beside = executableDir() / "API.md";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    return (executableDir().parent_path() / "share" / "doc" / "veltro-dsp" / "API.md.gz").lexically_normal();
}

}  // namespace paths

namespace {

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

// Read without changing it (umask() would, for a moment, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        unsigned value = 0;
        const char* begin = line.data() + 6;
        while (*begin == ' ' || *begin == '\t') ++begin;
        // Base 8, as the kernel prints the mask in octal: "0022" gives 022, which makes 0666 &
        // ~022 = 0644 in writeFileAtomically.
        const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), value, 8);
        if (ec == std::errc() && end != begin) return static_cast<mode_t>(value & 0777);
    }
    return 022;
}

}  // namespace

bool writeFileAtomically(const fs::path& file, std::string_view contents, std::string* error, FileAccess access) {
    // rename cannot cross file systems, so the temporary file sits beside the target; a bare name
    // such as "a.json" has no parent path and uses the current folder.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // A short temporary name: the final name may already be near the 255-byte limit.
    std::string templ = (dir / (std::string(kAtomicWritePrefix) + "XXXXXX")).string();
    const int fd = mkstemp(templ.data());  // created 0600
    if (fd < 0) return fail(error, "cannot create a temporary file in " + dir.string());
    const mode_t mode = access == FileAccess::Private ? 0600 : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) {
        // close and unlink may change errno, so the first cause is put back before fail reads it.
        // The later failure branches do the same.
        const int saved = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        errno = saved;
        return fail(error, "cannot set the permissions of " + templ);
    }
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: of 10000 it may take 4096, and the loop goes on
        // with the other 5904. EINTR means nothing was written yet, so the same bytes are tried
        // again.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(templ.c_str());
            errno = saved;
            return fail(error, "cannot write " + templ);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name on an empty or partial file.
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        errno = saved;
        return fail(error, "cannot flush " + templ);
    }
    // Some file systems report a write error only at close. Linux releases the descriptor even
    // then, so it is not closed a second time.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(templ.c_str());
        errno = saved;
        return fail(error, "cannot close " + templ);
    }
    if (::rename(templ.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        ::unlink(templ.c_str());
        errno = saved;
        return fail(error, "cannot replace " + file.string());
    }
    // Make the rename itself durable.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool createPrivateDirectories(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return true;
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (partial == partial.root_path()) continue;
        // EEXIST is passed over for parents that are there already, and also for a plain file
        // standing in the way; the is_directory test after the loop catches that one.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create the folder " + partial.string());
    }
    if (fs::is_directory(folder, ec)) return true;
    errno = ENOTDIR;
    return fail(error, "cannot create the folder " + folder.string());
}

bool makeOwnFolderPrivate(const fs::path& folder, std::string* error) {
    if (!createPrivateDirectories(folder, error)) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(error, "cannot read the folder " + folder.string());
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return true;
    if (::chmod(folder.c_str(), st.st_mode & 0700) != 0)
        return fail(error, "cannot make the folder " + folder.string() + " private");
    return true;
}

bool makeOwnFilePrivate(const fs::path& file, std::string* error) {
    if (!createPrivateDirectories(file.parent_path(), error)) return false;
    // Not through a link, and without waiting on a FIFO put in its place.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return true;  // a link the user made is theirs
        return fail(error, "cannot open the file " + file.string() + " (" + std::strerror(errno) + ")");
    }
    // Type, owner and mode are read and changed through the descriptor, so they concern one file
    // even if the name is replaced meanwhile.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, st.st_mode & 0600) == 0;
    ::close(fd);
    if (!ok) return fail(error, "cannot make the file " + file.string() + " private");
    return true;
}

std::size_t removeStaleAtomicWriteFiles(const fs::path& folder) {
    std::size_t removed = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        // The prefix has 14 characters, so only names of exactly 20 pass.
        if (name.size() != kAtomicWritePrefix.size() + 6 || name.substr(0, kAtomicWritePrefix.size()) != kAtomicWritePrefix)
            continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

TemporaryDirectory::TemporaryDirectory() {
    // An empty path records that no folder could be made; the destructor then removes nothing.
    path_ = paths::makePrivateTempDir("veltro-test-").value_or(fs::path());
}

TemporaryDirectory::~TemporaryDirectory() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace veltro
