#include "Profiles/WorkingSetFile.hpp"

#include <system_error>
#include <utility>

#include "Platform/Files/Paths.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileFiles.hpp"

namespace veltro {

Decoded<std::optional<std::vector<OutputBusConfig>>> WorkingSetFile::read() const {
    using Result = Decoded<std::optional<std::vector<OutputBusConfig>>>;
    if (!profilefiles::entryExists(file_)) return std::optional<std::vector<OutputBusConfig>>();
    std::string error;
    auto contents = profilefiles::readRegularFile(file_, ProfileManager::kMaxImportBytes, &error);
    if (!contents) return Result::failure(error);
    auto buses = decodeBusListDocument(contents->bytes);
    if (!buses) return Result::failure(file_.string() + " holds no bus list: " + buses.error());
    return std::optional<std::vector<OutputBusConfig>>(std::move(buses).value());
}

Decoded<std::string> WorkingSetFile::encode(const std::vector<OutputBusConfig>& buses) {
    return encodeBusListDocument(buses);
}

bool WorkingSetFile::write(std::string_view document, std::string* error) const {
    // The configuration folder may not be there yet (a first start).
    if (!createPrivateDirectories(file_.parent_path(), error)) return false;
    return writeFileAtomically(file_, document, error);
}

bool WorkingSetFile::moveAside() const {
    std::error_code ec;
    std::filesystem::rename(file_, std::filesystem::path(file_.string() + kUnreadableSuffix), ec);
    return !ec;
}

}  // namespace veltro
