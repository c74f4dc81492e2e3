/*
 * Turns a requested output folder into a canonical path, refuses it unless it lies inside a given
 * root, and creates it when asked. Root and candidate both pass through canonical, so the plain
 * text comparison in insideRoot works on paths of the same form. prepare chains resolve and
 * create, and create runs resolve again on the folder it has just made. Nothing is remembered
 * between calls.
 */
#include "Measurement/Files/MeasurementDirectory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Files/Paths.hpp"

namespace veltro::MeasurementDirectory {

namespace fs = std::filesystem;

namespace {

// Dot segments removed and no trailing separator (except for "/").
fs::path standardized(const fs::path& url) {
    // This works on the text alone and keeps a trailing separator: "/a/./b/" becomes "/a/b/",
    // which the loop below cuts to "/a/b".
    fs::path p = url.lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // The upward walk in canonical stops at "/", which it would never reach from an empty path.
    return text.empty() ? fs::path("/") : fs::path(text);
}

// stat follows links, so a dangling link counts as missing, as does a path stat cannot reach.
bool itemExists(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

PlatformError posixError(int code, const std::string& what) {
    return {"POSIX", code, what + ": " + std::strerror(code), {}};
}

bool insideRoot(const fs::path& result, const fs::path& root) {
    const std::string r = root.string();
    const std::string candidate = result.string();
    if (candidate == r) return true;
    // The separator belongs to the prefix: root "/data/m" must not admit "/data/music". "/"
    // already ends in one.
    const std::string prefix = r == "/" ? r : r + "/";
    return candidate.compare(0, prefix.size(), prefix) == 0;
}

// mkdir for each missing folder from the top down, mode 0700.
void createFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path cursor = folder; !itemExists(cursor) && cursor != cursor.parent_path();
         cursor = cursor.parent_path())
        missing.push_back(cursor);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the check; the
        // stat below decides whether it really is a folder.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw PlatformFailure(posixError(errno, "Cannot create folder " + it->string()));
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw PlatformFailure(posixError(errno, "Cannot create folder " + folder.string()));
    if (!S_ISDIR(st.st_mode)) throw PlatformFailure(posixError(ENOTDIR, "Cannot create folder " + folder.string()));
}

}  // namespace

fs::path defaultURL() { return paths::dataHome() / "Veltro DSP" / "tmp" / "Measurements"; }

fs::path canonical(const fs::path& url) {
    std::error_code ec;
    fs::path cursor = standardized(url.is_absolute() ? url : fs::absolute(url, ec));
    std::vector<fs::path> removed;
    // realpath fails on a path that does not exist, so the missing tail is set aside and put back
    // afterwards. With only "/tmp" present and linked to "/private/tmp", "/tmp/a/b" becomes
    // "/private/tmp/a/b".
    while (!itemExists(cursor) && cursor != "/") {
        removed.push_back(cursor.filename());
        cursor = cursor.parent_path();
    }
    // Given a null buffer, realpath allocates the result with malloc, hence the free.
    if (char* real = ::realpath(cursor.c_str(), nullptr)) {
        cursor = real;
        std::free(real);
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) cursor /= *it;
    return standardized(cursor);
}

PlatformError outsideRootError(const fs::path& canonicalRoot) {
    return {errorDomain, 1,
            "Measurement directory must be inside " + canonicalRoot.string() +
                ". Leave out \"directory\" to use that Measurements folder.",
            {}};
}

fs::path resolve(const std::optional<std::string>& path, const fs::path& root) {
    const fs::path canonicalRoot = MeasurementDirectory::canonical(root);
    fs::path candidate = canonicalRoot;
    if (path) {
        const std::string& text = *path;
        // "~/x" becomes the home path plus "/x"; "~name" is left as an ordinary relative name, and
        // relative names are taken from the working directory, not from the root.
        if (text == "~" || text.rfind("~/", 0) == 0)
            candidate = paths::home().string() + text.substr(1);
        else
            candidate = text;
    }
    const fs::path result = MeasurementDirectory::canonical(candidate);
    if (!insideRoot(result, canonicalRoot)) throw PlatformFailure(outsideRootError(canonicalRoot));
    return result;
}

fs::path create(const fs::path& resolved, const fs::path& root) {
    createFolders(resolved);
    return resolve(resolved.string(), root);
}

fs::path prepare(const std::optional<std::string>& path, const fs::path& root) {
    return create(resolve(path, root), root);
}

}  // namespace veltro::MeasurementDirectory
