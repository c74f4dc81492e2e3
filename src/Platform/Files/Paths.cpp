#include "Platform/Files/Paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace paths

namespace {

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool writeFileAtomically(const fs::path& file, std::string_view contents, std::string* error) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // A short temporary name: the final name may already be near the 255-byte limit.
    std::string templ = (dir / ".veltro-write-XXXXXX").string();
    const int fd = mkstemp(templ.data());
    if (fd < 0) return fail(error, "cannot create a temporary file in " + dir.string());
    if (::fchmod(fd, 0644) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        errno = saved;
        return fail(error, "cannot set the permissions of " + templ);
    }
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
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
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        errno = saved;
        return fail(error, "cannot flush " + templ);
    }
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

TemporaryDirectory::TemporaryDirectory() {
    path_ = paths::makePrivateTempDir("veltro-test-").value_or(fs::path());
}

TemporaryDirectory::~TemporaryDirectory() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace veltro
