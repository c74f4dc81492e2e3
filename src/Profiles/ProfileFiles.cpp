#include "Profiles/ProfileFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Utf8.hpp"

namespace veltro::profilefiles {

namespace fs = std::filesystem;

std::string errnoText(int error) {
    const char* text = ::strerrordesc_np(error);  // English, whatever the locale
    return text ? std::string(text) : "error " + numtext::integer(error);
}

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

bool isC1ControlAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

std::string printable(std::string_view name) {
    constexpr std::size_t kShown = 300;
    std::string out = printableText(name.substr(0, kShown));
    if (name.size() > kShown) out += "…";
    return out;
}

std::optional<std::vector<std::string>> listFolder(const fs::path& folder, std::string* error) {
    std::error_code ec;
    const auto failed = [&]() -> std::optional<std::vector<std::string>> {
        // A folder that is not there yet holds nothing: no error to tell.
        if (error && ec != std::errc::no_such_file_or_directory) *error = ec.message();
        return std::nullopt;
    };
    fs::directory_iterator it(folder, ec);
    if (ec) return failed();
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return failed();
        names.push_back(it->path().filename().string());
    }
    if (ec) return failed();
    return names;
}

ProfileManager::TimePoint timePointOf(const struct timespec& ts) {
    using namespace std::chrono;
    return ProfileManager::TimePoint(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

ProfileManager::TimePoint modificationTime(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ProfileManager::kDistantPast;
    return timePointOf(st.st_mtim);
}

bool entryExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) result = fs::absolute(path, ec).lexically_normal();
    if (result.has_relative_path() && result.filename().empty()) result = result.parent_path();
    return result;
}

}  // namespace veltro::profilefiles
