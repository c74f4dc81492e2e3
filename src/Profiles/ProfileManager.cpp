#include "Profiles/ProfileManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Models/JsonObjectReader.hpp"
#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".json";

std::string errnoText(int error) {
    const char* text = ::strerrordesc_np(error);  // English, whatever the locale
    return text ? std::string(text) : "error " + std::to_string(error);
}

// Everything before and after the last '.' of a file name; no '.' means no extension.
std::pair<std::string, std::string> splitExtension(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return {fileName, std::string()};
    return {fileName.substr(0, dot), fileName.substr(dot + 1)};
}

std::string lowerCased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Canonically normalised (NFC) UTF-8, whose byte order is code-point order.
std::string normalisedKey(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return text;
    const icu::UnicodeString normalised = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

// True when a C1 control character (U+0080 to U+009F) starts at byte `i` of UTF-8 text.
bool isC1ControlAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// A name as it may appear in a log line: control characters escaped, long names cut.
std::string printable(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const std::string_view shown = name.substr(0, 300);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto c = static_cast<unsigned char>(shown[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (isC1ControlAt(shown, i)) {
            const auto d = static_cast<unsigned char>(shown[++i]);
            out += "\\u00";
            out += kHex[d >> 4];
            out += kHex[d & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown.size() < name.size()) out += "…";
    return out;
}

// Entry names of a folder in the order the file system lists them (hidden ones
// included); nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> listFolder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    return names;
}

ProfileManager::TimePoint timePointOf(const struct timespec& ts) {
    using namespace std::chrono;
    return ProfileManager::TimePoint(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

// Modification time through symbolic links; the distant past when unreadable.
ProfileManager::TimePoint modificationTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ProfileManager::kDistantPast;
    return timePointOf(st.st_mtim);
}

// True when anything, a dangling symbolic link included, is at the path.
bool entryExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct FileContents {
    std::string bytes;
    struct stat info {};
};

// Reads a regular file whole, refusing anything else (folders, pipes, devices,
// dangling links) and files larger than `limit` without reading them.
std::optional<FileContents> readRegularFile(const fs::path& path, std::uintmax_t limit, std::string* error) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    };
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    const Descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    FileContents file;
    if (d.fd < 0 || ::fstat(d.fd, &file.info) != 0) {
        *error = "cannot open " + path.string() + ": " + errnoText(errno);
        return std::nullopt;
    }
    const std::string tooLarge = path.string() + " is larger than " + std::to_string(limit) + " bytes";
    if (!S_ISREG(file.info.st_mode)) {
        *error = path.string() + " is not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(file.info.st_size) > limit) {
        *error = tooLarge;
        return std::nullopt;
    }
    file.bytes.reserve(static_cast<std::size_t>(file.info.st_size));
    char chunk[65536];
    for (;;) {  // until end of file, which may have moved since fstat
        const ssize_t n = ::read(d.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = "cannot read " + path.string() + ": " + errnoText(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        if (file.bytes.size() + static_cast<std::size_t>(n) > limit) {
            *error = tooLarge;
            return std::nullopt;
        }
        file.bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return file;
}

// A profile read and decoded from a file; nullopt with `error` set otherwise.
std::optional<Profile> readProfile(const fs::path& file, std::uintmax_t limit, std::string* error) {
    auto contents = readRegularFile(file, limit, error);
    if (!contents) return std::nullopt;
    auto decoded = decodeProfileText(contents->bytes);
    if (!decoded) {
        *error = "the file " + file.string() + " is not a valid profile: " + decoded.error();
        return std::nullopt;
    }
    return std::move(decoded).toOptional();
}

constexpr std::uintmax_t kUnbounded = static_cast<std::uintmax_t>(-1) / 2;

// Number of objects in the top-level "outputBuses" array; 0 when that cannot be read.
std::int64_t countBuses(const std::string& text) {
    auto parsed = jsoncoding::parse(text);
    if (!parsed || !parsed->is_object()) return 0;
    auto it = parsed->find("outputBuses");
    if (it == parsed->end() || !it->is_array()) return 0;
    for (const auto& bus : *it)
        if (!bus.is_object()) return 0;
    return static_cast<std::int64_t>(it->size());
}

// Symbolic links and "." / ".." resolved as far as the path exists.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) result = fs::absolute(path, ec).lexically_normal();
    if (result.has_relative_path() && result.filename().empty()) result = result.parent_path();
    return result;
}

bool writeWithPlatform(const fs::path& file, std::string_view contents, std::string* error) {
    return writeFileAtomically(file, contents, error);
}

}  // namespace

ProfileManager::ProfileManager(Settings& defaults, std::optional<fs::path> profilesDirectory, FileWriter writer)
    : defaults_(defaults), writer_(writer ? std::move(writer) : FileWriter(writeWithPlatform)) {
    if (profilesDirectory) {
        profilesDir_ = *profilesDirectory;
    } else {
        fs::path base = paths::dataHome();
        // With neither $XDG_DATA_HOME nor a home folder there is no data folder to use.
        if (!base.is_absolute() || paths::home() == fs::path("/")) {
            base = paths::makePrivateTempDir("veltro-dsp-").value_or(base);
        }
        profilesDir_ = base / kApplicationName / "Profiles";
    }
    profilesDir_ = profilesDir_.lexically_normal();
    if (profilesDir_.has_relative_path() && profilesDir_.filename().empty()) profilesDir_ = profilesDir_.parent_path();
    // A failure shows later as failed writes.
    std::string error;
    if (!makeOwnFolderPrivate(profilesDir_, &error)) logger_.error("Profiles folder: " + error);
    removeStaleAtomicWriteFiles(profilesDir_);
}

std::optional<fs::path> ProfileManager::makeOfflineProfilesDirectory() {
    return paths::makePrivateTempDir("veltro-v2-offline-profiles-");
}

fs::path ProfileManager::legacyProfilesDirectory() {
    return paths::home() / "Library" / "Application Support" / kApplicationName / "Profiles";
}

std::string ProfileManager::profileNameProblem(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "the name is \".\" or \"..\"";
    if (name.size() > kMaxNameBytes) return "the name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/') return "the name contains \"/\"";
        if (c == 0) return "the name contains a NUL character";
        if (c < 0x20 || c == 0x7F) return "the name contains a control character";
        if (isC1ControlAt(name, i)) return "the name contains a control character";
    }
    return {};
}

std::optional<fs::path> ProfileManager::fileFor(std::string_view name) const {
    std::string problem = profileNameProblem(name);
    fs::path file;
    if (problem.empty()) {
        file = profilesDir_ / (std::string(name) + std::string(kExtension));
        // Belt and braces: the file must be a direct child of the profiles folder.
        if (file.lexically_normal().parent_path() != profilesDir_) problem = "the name leaves the profiles folder";
    }
    if (!problem.empty()) {
        logger_.error("Refused profile name '" + printable(name) + "': " + problem);
        return std::nullopt;
    }
    return file;
}

std::vector<std::string> ProfileManager::listProfiles() const {
    auto entries = listFolder(profilesDir_);
    if (!entries) return {};
    std::vector<std::pair<std::string, std::string>> keyed;  // (sort key, name)
    for (const auto& entry : *entries) {
        auto [stem, extension] = splitExtension(entry);
        if (extension != "json") continue;
        keyed.emplace_back(normalisedKey(stem), std::move(stem));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

std::vector<ProfileManager::ProfileSummary> ProfileManager::listProfileSummaries() const {
    auto entries = listFolder(profilesDir_);
    if (!entries) return {};
    std::vector<ProfileSummary> summaries;
    for (const auto& entry : *entries) {
        auto [stem, extension] = splitExtension(entry);
        if (extension != "json") continue;
        ProfileSummary summary;
        summary.name = std::move(stem);
        const fs::path path = profilesDir_ / entry;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            summary.lastModified = timePointOf(st.st_mtim);
            if (S_ISREG(st.st_mode)) {
                summary.fileSizeBytes = static_cast<std::int64_t>(st.st_size);
                std::string error;
                if (auto file = readRegularFile(path, kMaxImportBytes, &error)) {
                    summary.busCount = countBuses(file->bytes);
                    if (auto decoded = decodeProfileText(file->bytes); !decoded) summary.unreadable = decoded.error();
                } else {
                    summary.unreadable = error;
                }
            } else {
                summary.unreadable = "it is not a regular file";
            }
        } else {
            summary.unreadable = std::strerror(errno);
        }
        summaries.push_back(std::move(summary));
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const ProfileSummary& a, const ProfileSummary& b) { return a.lastModified > b.lastModified; });
    return summaries;
}

bool ProfileManager::saveTo(const Profile& profile) {
    auto file = fileFor(profile.name);
    if (!file) return false;
    const auto text = encodeProfile(profile);
    std::string error = text.error();
    if (!text || !writer_(*file, *text, &error)) {
        logger_.error("Failed to save profile: " + error);
        return false;
    }
    rememberLastUsed(profile.name);
    logger_.info("Saved profile: " + profile.name);
    return true;
}

bool ProfileManager::save(const Profile& profile) { return saveTo(profile); }

std::optional<Profile> ProfileManager::load(std::string_view name) {
    auto file = fileFor(name);
    if (!file) return std::nullopt;
    std::string error;
    auto profile = readProfile(*file, kUnbounded, &error);
    if (!profile) {
        logger_.error("Failed to load profile '" + std::string(name) + "': " + error);
        return std::nullopt;
    }
    rememberLastUsed(profile->name);
    return profile;
}

void ProfileManager::deleteProfile(std::string_view name) {
    auto file = fileFor(name);
    if (!file) return;
    std::error_code ec;
    fs::remove(*file, ec);  // a missing file is no error worth reporting
    logger_.info("Deleted profile: " + std::string(name));
}

bool ProfileManager::rename(std::string_view from, std::string_view to) {
    if (from == to) return false;
    if (to.empty()) return false;
    auto oldFile = fileFor(from);
    auto newFile = fileFor(to);
    if (!oldFile || !newFile) return false;
    auto profile = load(from);
    if (!profile) {
        logger_.error("Cannot rename missing profile: " + std::string(from));
        return false;
    }
    if (entryExists(*newFile)) {
        logger_.error("Cannot rename: a profile named '" + std::string(to) + "' already exists");
        return false;
    }
    profile->name = std::string(to);
    if (!saveTo(*profile)) return false;
    std::error_code ec;
    fs::remove(*oldFile, ec);
    logger_.info("Renamed profile: '" + std::string(from) + "' -> '" + std::string(to) + "'");
    return true;
}

std::optional<std::string> ProfileManager::freeName(const std::string& base,
                                                    const std::function<std::string(int)>& suffix) const {
    const auto listed = listProfiles();
    const std::set<std::string, std::less<>> taken(listed.begin(), listed.end());
    for (int n = 1;; ++n) {
        std::string candidate = base + suffix(n);
        auto file = fileFor(candidate);
        if (!file) return std::nullopt;
        // Names are compared exactly; asking the file system too keeps a volume
        // that ignores letter case from handing out an existing file.
        if (!taken.contains(candidate) && !entryExists(*file)) return candidate;
    }
}

std::optional<std::string> ProfileManager::duplicate(std::string_view name) {
    auto profile = load(name);
    if (!profile) return std::nullopt;
    const std::string source(name);
    auto copyName = freeName(source, [](int n) { return n == 1 ? std::string(" copy") : " copy " + std::to_string(n); });
    if (!copyName) return std::nullopt;
    profile->id = Uuid::random();
    profile->name = *copyName;
    profile->createdAt = secondsSinceReferenceDateNow();
    if (!saveTo(*profile)) return std::nullopt;
    logger_.info("Duplicated profile: '" + source + "' -> '" + *copyName + "')");
    return copyName;
}

std::optional<Profile> ProfileManager::loadLastUsed() {
    auto name = lastUsedName();
    if (!name) return std::nullopt;
    return load(*name);
}

void ProfileManager::rememberLastUsed(std::string_view name) { defaults_.setString(kLastUsedKey, std::string(name)); }

std::optional<std::string> ProfileManager::lastUsedName() const { return defaults_.getString(kLastUsedKey); }

bool ProfileManager::exportProfile(std::string_view name, const fs::path& target) {
    auto profile = load(name);
    if (!profile) {
        logger_.error("Cannot export missing profile: " + std::string(name));
        return false;
    }
    const auto text = encodeProfile(*profile);
    std::string error = text.error();
    if (!text || !writer_(target, *text, &error)) {
        logger_.error("Failed to export profile: " + error);
        return false;
    }
    logger_.info("Exported profile '" + profile->name + "' to " + target.filename().string());
    return true;
}

std::optional<std::string> ProfileManager::importProfile(const fs::path& file) {
    std::string error;
    auto profile = readProfile(file, kMaxImportBytes, &error);
    if (!profile) {
        logger_.error("Failed to import profile: " + error);
        return std::nullopt;
    }
    // The first candidate is the name itself, so a refused name stops here.
    auto storedName = freeName(profile->name, [](int n) { return n == 1 ? std::string() : " (" + std::to_string(n) + ")"; });
    if (!storedName) return std::nullopt;
    profile->name = *storedName;
    profile->id = Uuid::random();
    if (!saveTo(*profile)) return std::nullopt;
    return storedName;
}

bool ProfileManager::copyInto(const fs::path& source, const fs::path& destination, std::string* error) {
    auto contents = readRegularFile(source, kMaxImportBytes, error);
    if (!contents) return false;
    // Written to a temporary file beside the destination and renamed over it, so
    // the existing profile stays whole until the new one is complete.
    if (!writer_(destination, contents->bytes, error)) return false;
    // Keep the source's times, as a copy does, so that importing the same file
    // again finds equal times.
    const struct timespec times[2] = {contents->info.st_atim, contents->info.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
    return true;
}

ProfileManager::FolderImportReport ProfileManager::importFolder(const fs::path& location,
                                                                const OverwriteDecision& confirmOverwriteNewer) {
    FolderImportReport report;
    std::error_code ec;
    const bool isFolder = fs::is_directory(location, ec);

    // Importing the profiles folder into itself would only churn its files.
    const fs::path sourceFolder = resolved(isFolder ? location : location.parent_path());
    if (sourceFolder == resolved(profilesDir_)) {
        logger_.error("Profile import refused: " + location.string() + " is in the profiles folder");
        report.failed.push_back(location.filename().string());
        return report;
    }

    std::vector<fs::path> sources;
    if (isFolder) {
        auto entries = listFolder(location);
        if (!entries) return report;
        for (const auto& entry : *entries) {
            if (entry.starts_with('.')) continue;  // hidden
            if (lowerCased(splitExtension(entry).second) == "json") sources.push_back(location / entry);
        }
    } else {
        if (lowerCased(splitExtension(location.filename().string()).second) != "json") {
            report.failed.push_back(location.filename().string());
            return report;
        }
        sources.push_back(location);
    }

    for (const auto& source : sources) {
        const std::string name = splitExtension(source.filename().string()).first;
        if (name.empty()) continue;
        const std::string problem = profileNameProblem(name);
        if (!problem.empty()) {
            logger_.error("Profile import failed for " + printable(name) + ": " + problem);
            report.failed.push_back(name);
            continue;
        }
        const fs::path destination = profilesDir_ / (name + std::string(kExtension));
        std::vector<std::string>* list = &report.copied;
        if (entryExists(destination)) {
            const TimePoint existing = modificationTime(destination);
            const TimePoint incoming = modificationTime(source);
            if (existing > incoming) {
                if (!confirmOverwriteNewer || !confirmOverwriteNewer(name, existing, incoming)) {
                    report.skippedNewer.push_back(name);
                    continue;
                }
            } else {
                list = &report.replacedOlder;
            }
        }
        std::string error;
        if (copyInto(source, destination, &error)) {
            list->push_back(name);
        } else {
            logger_.error("Profile import failed for " + name + ": " + error);
            report.failed.push_back(name);
        }
    }
    return report;
}

bool ProfileManager::shouldOfferLegacyImport(const std::optional<fs::path>& legacyDirectory) {
    if (defaults_.getBool(kNeverAskImportKey).value_or(false)) return false;
    const fs::path folder = legacyDirectory ? *legacyDirectory : legacyProfilesDirectory();
    if (resolved(folder) == resolved(profilesDir_)) return false;
    auto entries = listFolder(folder);
    if (!entries) return false;
    const auto listed = listProfiles();
    const std::set<std::string, std::less<>> stored(listed.begin(), listed.end());
    for (const auto& entry : *entries) {
        auto [stem, extension] = splitExtension(entry);
        if (lowerCased(extension) != "json") continue;
        struct stat st {};
        if (::lstat((folder / entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!stored.contains(stem)) return true;
    }
    return false;
}

void ProfileManager::neverAskProfileImport() { defaults_.setBool(kNeverAskImportKey, true); }

}  // namespace veltro
