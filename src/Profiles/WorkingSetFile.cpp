/*
 * Keeps the working set as one JSON document on disk, along with numbered copies of files that
 * could not be used. Reading checks that the file exists, loads it under a size limit and decodes
 * it, so an absent file is a success without a value while an unusable one is a failure with its
 * reason. Saving takes two calls: encode makes the text, then write puts it on disk. The kept
 * copies are found by listing the folder anew each time, so their file names are the whole record
 * of them.
 */
#include "Profiles/WorkingSetFile.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <utility>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileFiles.hpp"

namespace veltro {

Decoded<std::optional<std::vector<OutputBusConfig>>> WorkingSetFile::read() const {
    using Result = Decoded<std::optional<std::vector<OutputBusConfig>>>;
    auto record = readRecord();
    if (!record) return Result::failure(record.error());
    // No file is not a failure: the result succeeds with an empty optional, which is not the same
    // as a stored but empty bus list.
    if (!record->has_value()) return std::optional<std::vector<OutputBusConfig>>();
    return std::optional<std::vector<OutputBusConfig>>(std::move((*record)->buses));
}

Decoded<std::optional<WorkingSetFile::Record>> WorkingSetFile::readRecord() const {
    using Result = Decoded<std::optional<Record>>;
    if (!profilefiles::entryExists(file_)) return std::optional<Record>();
    std::string error;
    auto contents = profilefiles::readRegularFile(file_, ProfileManager::kMaxImportBytes, &error);
    if (!contents) return Result::failure(error);
    auto record = decode(contents->bytes);
    // decode sees just the text, so the path is added here; read passes this message on unchanged.
    if (!record) return Result::failure(file_.string() + " holds no bus list: " + record.error());
    return std::optional<Record>(std::move(record).value());
}

Decoded<WorkingSetFile::Record> WorkingSetFile::decode(std::string_view text) {
    const auto parsed = jsoncoding::parse(text);
    if (!parsed) return Decoded<Record>::failure(parsed.error());
    auto buses = decodeBusListObject(*parsed);
    if (!buses) return Decoded<Record>::failure(buses.error());
    Record record{std::move(buses).value(), std::nullopt};
    // Three cases stay apart: a missing key leaves the outer optional empty, null fills it with an
    // empty inner one, and a string fills both. The null case needs emplace, as assigning
    // std::nullopt would empty the outer optional.
    if (const auto it = parsed->find(kActiveProfileKey); it != parsed->end()) {
        if (it->is_null())
            record.activeProfile.emplace(std::nullopt);
        else if (it->is_string())
            record.activeProfile.emplace(it->get<std::string>());
        else
            return Decoded<Record>::failure(std::string("\"") + kActiveProfileKey + "\" is neither a name nor null");
    }
    return record;
}

Decoded<std::string> WorkingSetFile::encode(const std::vector<OutputBusConfig>& buses) {
    return encodeBusListDocument(buses);
}

Decoded<std::string> WorkingSetFile::encode(const std::vector<OutputBusConfig>& buses,
                                            const std::optional<std::string>& activeProfile) {
    nlohmann::json members = nlohmann::json::object();
    // An empty name is still written as a string; null is written just when there is no name at
    // all.
    members[kActiveProfileKey] = activeProfile ? nlohmann::json(*activeProfile) : nlohmann::json(nullptr);
    return encodeBusListDocument(buses, std::move(members));
}

bool WorkingSetFile::write(std::string_view document, std::string* error) const {
    // The configuration folder may not be there yet (a first start).
    if (!createPrivateDirectories(file_.parent_path(), error)) return false;
    return writeFileAtomically(file_, document, error);
}

namespace {

// The kept copies' names before their number: "<file>.unreadable-".
std::string copyPrefix(const std::filesystem::path& file) {
    return file.filename().string() + WorkingSetFile::kUnreadableSuffix + "-";
}

// The number of a kept copy's name ("<file>.unreadable-<n>"), or nothing for another name.
std::optional<unsigned long> copyNumber(const std::string& name, const std::string& prefix) {
    // At most nine digits are taken, so the largest number, 999999999, fits even a 32-bit unsigned
    // long.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() - prefix.size() > 9) return std::nullopt;
    unsigned long number = 0;
    for (const char c : std::string_view(name).substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

// The numbered copies beside `file` with their numbers, lowest first.
std::vector<std::pair<unsigned long, std::filesystem::path>> numberedCopies(const std::filesystem::path& file) {
    const std::string prefix = copyPrefix(file);
    std::vector<std::pair<unsigned long, std::filesystem::path>> found;
    // A folder listing without a value counts as a folder without copies.
    for (const auto& name : profilefiles::listFolder(file.parent_path()).value_or(std::vector<std::string>{})) {
        if (const auto number = copyNumber(name, prefix)) found.emplace_back(*number, file.parent_path() / name);
    }
    // Pairs compare by number first, so copy 10 follows copy 9, which sorting the names as text
    // would reverse.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::vector<std::filesystem::path> WorkingSetFile::unreadableCopies() const {
    std::vector<std::filesystem::path> copies;
    for (auto& entry : numberedCopies(file_)) copies.push_back(std::move(entry.second));
    return copies;
}

std::optional<std::filesystem::path> WorkingSetFile::moveAside(std::string* error) const {
    const auto kept = numberedCopies(file_);
    const auto copyNamed = [&](unsigned long n) {
        return file_.parent_path() / (copyPrefix(file_) + numtext::integer(static_cast<long long>(n)));
    };
    // Gaps are not refilled: with 3, 4 and 7 kept the next is 8, so a higher number means a later
    // copy.
    unsigned long next = kept.empty() ? 1 : kept.back().first + 1;
    std::filesystem::path copy = copyNamed(next);
    // Never over another file, whatever made it.
    while (profilefiles::entryExists(copy)) copy = copyNamed(++next);
    std::error_code ec;
    // rename can replace an existing file, so a free name has to be found before it. Older copies
    // are removed only once it has succeeded.
    std::filesystem::rename(file_, copy, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    // The newest few stay, this one among them.
    const std::size_t limit = static_cast<std::size_t>(kKeptUnreadableCopies) - 1;
    // The list was taken before the move and lacks the new copy, hence a limit one lower. With
    // five kept and a limit of 4, just the lowest goes. The size test comes first because the
    // unsigned subtraction would wrap below the limit.
    for (std::size_t i = 0; kept.size() > limit && i < kept.size() - limit; ++i) {
        std::error_code ignored;
        std::filesystem::remove(kept[i].second, ignored);
    }
    return copy;
}

}  // namespace veltro
