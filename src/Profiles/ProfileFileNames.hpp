#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// The one mapping between a folder's profile files and the names they are listed and asked for
// by: every path that turns a name into a file or a file into a name goes through it, the
// profiles folder's and the folder of kept (deleted or replaced) files alike.
//
// A file is listed under its base name in canonical composition (NFC). Files whose names are one
// name by the rule (comparisonKey: "Café" composed and decomposed, "Base" and "Base ", a twin with
// an invisible character) never stand for each other: the one whose file name is already the
// rule's form (else the first in byte order) keeps the name, and each other one is listed as
// "<name> (2)", "<name> (3)", ... (the first number no other listed name takes; the name cut short
// where the whole would pass ProfileManager::kMaxNameBytes). The files stay as they are. A base name no profile name can be is listed as it is, and found only by itself.
class ProfileFileNames {
public:
    struct Entry {
        std::string file;  // the entry's name in the folder, ".json" included
        std::string name;  // the name it is listed and asked for by
    };

    // From a folder's entry names (any order); entries not ending in ".json" are left out.
    explicit ProfileFileNames(const std::vector<std::string>& folderEntries);

    // Sorted by name, in code-point order.
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> names() const;
    // The file listed under the name (asked in any composition); nothing when none is.
    std::optional<std::string> fileOf(std::string_view name) const;
    // The name a file of the folder is listed under; nothing when it is not listed.
    std::optional<std::string> nameOf(std::string_view file) const;
    // The listed entry that is the same profile by the rule (equal comparisonKey), the one
    // listed under the name itself first; nothing when none is.
    std::optional<Entry> sameProfile(std::string_view name) const;
    // The file a profile of a name nobody lists is written to.
    static std::string newFileFor(std::string_view name);

private:
    std::vector<Entry> entries_;
};

}  // namespace veltro
