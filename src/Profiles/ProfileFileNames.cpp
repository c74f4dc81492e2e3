/*
 * Works out once, in the constructor, which name each profile file of a folder is listed under,
 * and answers lookups from that list. Files are grouped by comparison key; one of each group keeps
 * the name and the others get numbered ones. The lookups scan entries_ in order and never touch
 * the disk, so an object describes the folder as it was when its entries were read.
 */
#include "Profiles/ProfileFileNames.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "Platform/Text/NumberText.hpp"
#include "Profiles/ProfileFiles.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

namespace {

// One file whose stem is a valid profile name, with what the sort needs to choose which file of a
// group keeps the name.
struct Candidate {
    std::string file;
    std::string stem;
    std::string canonical;
    // The stem is the rule's own form: canonical, without surrounding spaces or invisible characters.
    bool plain = false;
};

// "<key> (<n>)", the key (which holds no invisible character) cut at the end of a character where
// the whole would pass the longest name, so that the twin can still be asked for by its name.
std::string twinName(const std::string& key, int n) {
    const std::string suffix = " (" + numtext::integer(n) + ")";
    if (key.size() + suffix.size() <= ProfileManager::kMaxNameBytes) return key + suffix;
    // key[end] is the first byte to be cut off. While it is a continuation byte the cut would
    // split a character, so the loop below steps back to that character's lead byte. The suffix is
    // kept whole, since it is what tells the twins apart.
    std::size_t end = ProfileManager::kMaxNameBytes - suffix.size();
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
    return key.substr(0, end) + suffix;
}

}  // namespace

ProfileFileNames::ProfileFileNames(const std::vector<std::string>& folderEntries) {
    std::map<std::string, std::vector<Candidate>> groups;  // by comparison key
    for (const std::string& entry : folderEntries) {
        auto [stem, extension] = profilefiles::splitExtension(entry);
        // The comparison is exact, so "a.JSON" is left out, while "a.b.json" is taken with the
        // stem "a.b".
        if (extension != "json") continue;
        if (!ProfileManager::profileNameProblem(stem).empty()) {
            // Never asked for by another name: listed, and found, as it is.
            entries_.push_back({entry, stem});
            continue;
        }
        Candidate candidate{entry, stem, ProfileManager::canonicalName(stem)};
        const std::string key = ProfileManager::comparisonKey(stem);
        candidate.plain = candidate.stem == key;
        groups[key].push_back(std::move(candidate));
    }
    // The keys of all groups are reserved before a twin gets its number. With "Base", "Base " and
    // a real "Base (2)" in the folder, the real one keeps its name and the twin becomes "Base
    // (3)".
    std::set<std::string> takenKeys;
    for (const auto& [key, members] : groups) takenKeys.insert(key);
    for (auto& [key, members] : groups) {
        // false sorts before true, so negating plain puts the files already in the rule's form
        // first; the stem's bytes settle the rest, which makes the result independent of the
        // folder's order.
        std::sort(members.begin(), members.end(), [](const Candidate& a, const Candidate& b) {
            return std::forward_as_tuple(!a.plain, a.stem) < std::forward_as_tuple(!b.plain, b.stem);
        });
        entries_.push_back({members.front().file, members.front().canonical});
        int n = 2;
        for (std::size_t i = 1; i < members.size(); ++i) {
            std::string name;
            do name = twinName(key, n++);
            while (takenKeys.contains(ProfileManager::comparisonKey(name)));
            // Reserved at once, because two long keys cut short in twinName() can end in the same
            // text.
            takenKeys.insert(ProfileManager::comparisonKey(name));
            entries_.push_back({members[i].file, std::move(name)});
        }
    }
    // UTF-8 compares bytewise in code-point order, so a plain string comparison is enough.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

std::vector<std::string> ProfileFileNames::names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const Entry& entry : entries_) names.push_back(entry.name);
    return names;
}

std::optional<std::string> ProfileFileNames::fileOf(std::string_view name) const {
    const std::string canonical = ProfileManager::canonicalName(name);
    // The name is also compared as given, for entries listed under a stem that is no valid profile
    // name and so was never made canonical.
    for (const Entry& entry : entries_)
        if (entry.name == canonical || entry.name == name) return entry.file;
    return std::nullopt;
}

std::optional<std::string> ProfileFileNames::nameOf(std::string_view file) const {
    for (const Entry& entry : entries_)
        if (entry.file == file) return entry.name;
    return std::nullopt;
}

std::optional<ProfileFileNames::Entry> ProfileFileNames::sameProfile(std::string_view name) const {
    // nameOf() cannot come back empty here, as the file was just taken from the same list.
    if (const auto file = fileOf(name)) return Entry{*file, *nameOf(*file)};
    const std::string key = ProfileManager::comparisonKey(name);
    // Besides an equal key, the entry must be listed under its own file's name. That passes over
    // numbered twins, whose listed name was made up and says nothing about the file.
    for (const Entry& entry : entries_)
        if (ProfileManager::isValidProfileName(entry.name) && ProfileManager::comparisonKey(entry.name) == key &&
            ProfileManager::sameName(entry.name, ProfileManager::canonicalName(profilefiles::splitExtension(entry.file).first)))
            return entry;
    return std::nullopt;
}

std::string ProfileFileNames::newFileFor(std::string_view name) {
    return ProfileManager::canonicalName(name) + std::string(profilefiles::kExtension);
}

}  // namespace veltro
