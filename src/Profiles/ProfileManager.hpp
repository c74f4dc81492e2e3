#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Core/Logger.hpp"
#include "Platform/Files/FileOperations.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Files/StoredFile.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileFileNames.hpp"

namespace veltro {

// The profile files, one JSON file per profile in one folder, and the
// last-used profile name in the settings. Main thread only; every operation
// does its file work synchronously and none throws.
//
// Names map to files through ProfileFileNames alone ("Desk" is "Desk.json"; a file stored earlier
// under another composition of the name is that profile's file; look-alike files are listed apart),
// and only names that isValidProfileName() accepts reach the file system, so no operation touches
// a file outside the profiles folder. A step that fails leaves every file as it was.
class ProfileManager {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // A modification time the file system did not report.
    static constexpr TimePoint kDistantPast = TimePoint::min();

    static constexpr const char* kLastUsedKey = "lastUsedProfile";
    static constexpr const char* kNeverAskImportKey = "neverAskProfileImport";
    // Longest name in bytes; the file name adds ".json".
    static constexpr std::size_t kMaxNameBytes = 250;
    // No profile file larger than this is read: not to load, import or list it. Reading and parsing
    // give up once the program is asked to end, whatever the size (storedfile).
    static constexpr std::uintmax_t kMaxImportBytes = 16u * 1024u * 1024u;

    // Writes contents to a file atomically; false (with a reason) leaves the file as it was.
    using FileWriter = std::function<bool(const std::filesystem::path& file, std::string_view contents,
                                          std::string* error)>;

    struct ProfileSummary {
        std::string name;  // the file's base name
        std::int64_t busCount = 0;
        TimePoint lastModified = kDistantPast;
        std::int64_t fileSizeBytes = 0;
        // Why the file is unreadable as a profile (listed all the same); empty when it reads.
        std::string unreadable;
    };

    // One write of a stored file: every write of the store makes a new file, so another write of
    // the same name is another version.
    struct FileVersion {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::int64_t modifiedNs = 0;
        friend bool operator==(const FileVersion&, const FileVersion&) = default;
    };
    // The copies folder imports wrote over a stored profile, each by the digest of its bytes
    // (contentDigest), so another write of the same bytes is still one of them. A record of an
    // earlier version names the copy's file version instead, and is read as that.
    struct ImportedCopies {
        std::vector<std::string> digests;
        std::optional<FileVersion> version;
        bool empty() const { return digests.empty() && !version; }
        friend bool operator==(const ImportedCopies&, const ImportedCopies&) = default;
    };
    // A stored profile the folder import replaced: its old file is set aside (as setAside() keeps
    // a deleted one) until restoreSetAside() puts it back over `imported`, or discardSetAside().
    struct ReplacedProfile {
        std::string name;
        std::string file;  // the kept file (KeptFile)
        ImportedCopies imported;
    };
    struct FolderImportReport {
        std::vector<std::string> copied;
        std::vector<std::string> replacedOlder;
        std::vector<std::string> skippedNewer;
        std::vector<std::string> failed;
        // Why each of `failed` failed, in the same order.
        std::vector<std::string> failedReasons;
        // The replaced profiles whose old file differed from the copy, and is set aside.
        std::vector<ReplacedProfile> setAside;
        // Files whose bytes equal the stored profile's: nothing was written for them.
        std::vector<std::string> unchanged;
    };

    // What imports wrote, by canonical name: the copies (a stored file holding one of them is no
    // user's own) and the kept file of the user's profile they went over (none: nothing kept).
    // Another copy of a name is written over an earlier import's copy without setting that copy
    // aside, and is recorded beside the kept file, which stays the user's own earliest. A caller
    // adds the kept files it still offers back (a deletion's too: a copy of its name then goes
    // where the deleted file is put back).
    struct ImportedName {
        ImportedCopies copies;
        std::optional<std::string> kept;  // KeptFile
    };
    using ImportRun = std::map<std::string, ImportedName, std::less<>>;

    // (name, modification time of the existing file, of the incoming file) -> overwrite?
    using OverwriteDecision =
        std::function<bool(const std::string& name, TimePoint existing, TimePoint incoming)>;

    // Without a folder: $XDG_DATA_HOME/Veltro DSP/Profiles (a private temporary
    // folder when no data folder can be had). The folder is created when missing;
    // a failure is ignored and shows later as failed writes. `writer` replaces
    // the atomic file write, `files` every other file step (tests make them fail).
    explicit ProfileManager(Settings& defaults, std::optional<std::filesystem::path> profilesDirectory = std::nullopt,
                            FileWriter writer = {}, FileOperations* files = nullptr);

    // A new private (0700) folder for the offline mode's profiles; nullopt on failure.
    static std::optional<std::filesystem::path> makeOfflineProfilesDirectory();
    // $HOME/Library/Application Support/Veltro DSP/Profiles, where other builds keep their profiles.
    static std::filesystem::path legacyProfilesDirectory();

    // Empty when the name may be stored, else why not: empty, "." or "..", a
    // '/', NUL or control character, or more than kMaxNameBytes bytes.
    static std::string profileNameProblem(std::string_view name);
    static bool isValidProfileName(std::string_view name) { return profileNameProblem(name).empty(); }
    // Empty when a profile may now be stored under the name (saved, renamed to, imported, the copy
    // of a duplicate), else why not: profileNameProblem(), longer than kMaxNameBytes once composed
    // canonically (as it is stored), or nothing visible in it (only spaces
    // or invisible characters), or an invisible character (a format character such as a
    // zero-width space or a direction mark). A zero-width joiner or non-joiner between two
    // visible characters is part of how they are written (an emoji family, a Persian word) and
    // is kept; names compare without it. Files stored earlier under such names still list,
    // load, rename and delete.
    static std::string newNameProblem(std::string_view name);
    // The name in canonical composition (NFC): names that differ only in how their characters are
    // composed ("é" as one code point or as "e" and a combining accent) are one profile. Text that
    // is no valid UTF-8 comes back as it is.
    static std::string canonicalName(std::string_view name);
    // Both name the same profile: equal in canonical composition.
    static bool sameName(std::string_view a, std::string_view b) { return canonicalName(a) == canonicalName(b); }
    // The same for names that may be absent: both absent, or both the same profile.
    static bool sameNameOrNone(const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return a.has_value() == b.has_value() && (!a || sameName(*a, *b));
    }
    // The name as names are compared for a clash: canonical composition without surrounding spaces
    // and without invisible characters. Names with one key look alike in every list, so no second
    // is stored beside the first.
    static std::string comparisonKey(std::string_view name);
    // The stored profile, other than `name`'s own (and `except`), whose name differs from `name`
    // only in surrounding spaces or invisible characters; nothing when none does.
    std::optional<std::string> clashingName(std::string_view name, std::string_view except = {}) const;
    // The same among `names` (a listing).
    static std::optional<std::string> clashIn(const std::vector<std::string>& names, std::string_view name,
                                                   std::string_view except = {});
    // Why `name` cannot be stored beside the clashing profile, for messages.
    static std::string clashText(std::string_view clashing);

    // Names of the folder's ".json" entries, in code-point order of their
    // canonically normalised text.
    std::vector<std::string> listProfiles() const;
    // Why the folder cannot be listed (it then lists as empty); nothing when it can or is not there.
    std::optional<std::string> listingProblem() const;
    // One summary per ".json" entry, newest first (equal times keep the listing order).
    std::vector<ProfileSummary> listProfileSummaries() const;

    // True when the profile's file was written; then its name becomes the last used.
    bool save(const Profile& profile);
    // What an exported file carries beside the profile: members (an object) that readers of a
    // profile ignore, made from the profile as loaded.
    using CarriedMembers = std::function<nlohmann::json(const Profile& profile)>;
    // What an imported file carries, taken in before the profile is stored: may change the
    // profile; false (with `why`) refuses the import.
    using CarriedAdoption = std::function<bool(Profile& profile, const nlohmann::json& document, std::string* why)>;

    // The stored profile of the file `name` names, as stored ("name" member
    // included); records `name`, which finds the file again, as the last used.
    // On failure `why` (when given) says why. `adopt` takes in what the file carries beside the
    // profile (a file an exported one was copied to, by a folder import or by hand).
    std::optional<Profile> load(std::string_view name, std::string* why = nullptr, const CarriedAdoption& adopt = {});
    // Removes the name's file; forgets the last-used name when it named it. True when no file of
    // the name is there afterwards; false (lastFailure() saying why) when it stays.
    bool deleteProfile(std::string_view name);
    // A stored file's name in the profiles folder, or a file set aside: its path in the set-aside
    // folder, "<slot>/<file name>", where each operation that keeps a file gives it a slot of its
    // own, never shared with another while it is kept (earlier versions kept "<file name>" there
    // alone). Either way its last part is the file it goes back to.
    using KeptFile = std::string;
    // The profiles folder's file a kept file goes back to.
    static std::string fileNameOf(const KeptFile& kept);
    // Deletes the profile as deleteProfile() does, but moves its file into a hidden folder of the
    // profiles folder instead of removing it, so restoreSetAside() can put it back as it was. The
    // kept file, when the file was set aside; a missing entry, or one that is no regular file, is
    // deleted as deleteProfile() does (nothing, lastFailure() saying why it stayed).
    std::optional<KeptFile> setAside(std::string_view name);
    // Puts a set-aside file back where it was; false (with `why`) when it is no longer kept or its
    // file is there again. With `over`, the file goes back over the stored one only while that
    // holds one of the copies `over` (what folder imports wrote), never over a later write; where
    // none is stored (the copy was deleted or renamed) it goes back as a deleted one does.
    bool restoreSetAside(const KeptFile& kept, std::string* why = nullptr,
                         const std::optional<ImportedCopies>& over = std::nullopt);
    // Removes a set-aside file for good.
    void discardSetAside(const KeptFile& kept);
    // For a set-aside file a folder import replaced: the imported copies it goes back over, as
    // recorded beside it (also by an earlier run); nothing for a deleted profile's.
    std::optional<ImportedCopies> setAsideOver(const KeptFile& kept) const;
    // The set-aside file is kept as a deleted profile's from now on (its restore puts it back
    // where its file is no longer), no longer as one an import replaced.
    void keepSetAsideAsDeleted(const KeptFile& kept);
    // The stored file `file` (a KeptFile names its own) holds one of the imported copies.
    bool holdsImportedCopy(const KeptFile& file, const ImportedCopies& copies) const;
    // The version of the name's stored file; nothing when none is stored.
    std::optional<FileVersion> storedVersion(std::string_view name) const;
    // The version of the stored file a kept one goes back to; nothing when none is there. (A
    // look-alike stored beside it since is another file: both are listed apart.)
    std::optional<FileVersion> storedVersionOf(const KeptFile& kept) const;
    // The file the name is stored in (ProfileFileNames); nothing when none is.
    std::optional<KeptFile> storedFileOf(std::string_view name) const;
    // Look-alike files found at construction (files equal by the rule, such as "Café" composed and
    // decomposed), each renamed once to the name it is listed under: the file kept, and the one
    // renamed with its name before and after. A rename that fails leaves the file listed as it is.
    struct SettledLookAlike {
        std::string kept;
        std::string from;
        std::string to;
        std::string how;  // what told the renamed one apart: "another Unicode composition", ...
    };
    const std::vector<SettledLookAlike>& settledLookAlikes() const { return settled_; }
    // The name a stored file is listed under; nothing when it is not stored.
    std::optional<std::string> listedNameOf(const KeptFile& file) const { return storedNames().nameOf(fileNameOf(file)); }
    // The files set aside and not yet restored or discarded, also by an earlier run (one that
    // ended within their undo time), each with the name the set-aside folder lists it under.
    struct SetAsideFile {
        std::string name;
        KeptFile file;
    };
    std::vector<SetAsideFile> setAsideFiles() const;
    bool rename(std::string_view from, std::string_view to);
    // The copy's name, or nullopt when the source is missing or the copy was not written.
    std::optional<std::string> duplicate(std::string_view name);
    // The last-used profile, found by its file name or, as earlier versions
    // recorded it, by a stored file's "name" member; its `name` is the file's.
    std::optional<Profile> loadLastUsed(std::string* why = nullptr);
    // The same for a name the start found elsewhere (the working set's active profile).
    std::optional<Profile> loadForStart(const std::string& lastActive, std::string* why = nullptr);

    // Writes the stored profile, freshly encoded, to `target`, with what `carried` adds.
    bool exportProfile(std::string_view name, const std::filesystem::path& target, const CarriedMembers& carried = {});
    // Stores a profile file under its "name" member (or "name (N)"), once `adopt` took in what it
    // carries; the stored name, or nullopt (with `why`, when given) when the file was unreadable,
    // refused or not written.
    std::optional<std::string> importProfile(const std::filesystem::path& file, std::string* why = nullptr,
                                             const CarriedAdoption& adopt = {});
    // Copies every profile file of a folder (or one file) in, replacing older copies; a replaced
    // file whose bytes differ from the copy's is set aside first (the report's setAside). Each
    // file is read as importProfile() reads it: one that is no profile is not copied, and fails
    // with the reason.
    FolderImportReport importFolder(const std::filesystem::path& location, const OverwriteDecision& confirmOverwriteNewer,
                                    ImportRun* run = nullptr);
    // True when the folder (default: legacyProfilesDirectory()) holds a profile this store lacks
    // that importFolder() would take: a file it passes over or fails (hidden, no profile, a
    // refused name, another profile's file) does not count.
    bool shouldOfferLegacyImport(const std::optional<std::filesystem::path>& legacyDirectory = std::nullopt);
    void neverAskProfileImport();

    const std::filesystem::path& profilesDirectoryURL() const { return profilesDir_; }
    std::string profilesDirectoryPath() const { return profilesDir_.string(); }
    void rememberLastUsed(std::string_view name);
    void forgetLastUsed();
    // Why the last save, rename, duplicate or delete failed ("cannot write <file>: No
    // space left on device"); empty when it did not, or no reason is known.
    const std::string& lastFailure() const { return lastFailure_; }
    std::optional<std::string> lastUsedName() const;

private:
    // The name's file (stored, or where a new profile of the name goes), or nullopt (with a log
    // line and `problem`) when the name is refused or its file is listed under another name.
    std::optional<std::filesystem::path> fileFor(std::string_view name, std::string* problem = nullptr) const;
    ProfileFileNames storedNames() const;
    void settleLookAlikes();
    bool renameFile(std::string_view from, std::string_view to);
    std::optional<std::string> duplicateFile(std::string_view name);
    void putBackLastUsed(const std::optional<std::string>& name);
    std::filesystem::path setAsideFolder() const { return profilesDir_ / ".deleted"; }
    // A new slot of its own in the set-aside folder for the stored file `file`: its KeptFile,
    // or nothing (with `error`) when the folder could not be made.
    std::optional<KeptFile> newSlotFor(const std::filesystem::path& file, std::string* error);
    // Removes the kept file's slot once nothing is left in it.
    void removeEmptySlot(const KeptFile& kept);
    // Moves the stored file into a slot of its own; the kept file, or nothing (with `error`) when
    // it could not, and then every file is as it was.
    std::optional<KeptFile> keepAside(const std::filesystem::path& file, std::string* error);
    // Beside a set-aside file: the imported copies it was replaced by (none: it was deleted).
    std::filesystem::path overRecordOf(const KeptFile& kept) const { return setAsideFolder() / (kept + ".over"); }
    // What overRecordOf() holds, as setAsideOver() reads it.
    static std::string overRecordText(const ImportedCopies& imported);
    // Records one more imported copy beside the kept file before it is written; false (with
    // `error`, the record as it was) when the record could not be written. `before` gets the
    // record's earlier text (empty: there was none), for takeBackRecord().
    bool recordImportedCopy(const KeptFile& kept, const std::string& digest, std::string* before, std::string* error);
    void takeBackRecord(const KeptFile& kept, const std::string& before);
    static std::optional<FileVersion> versionOf(const std::filesystem::path& file);
    // A name from outside (an imported profile's or file's): without surrounding spaces, as a
    // typed one is compared (unless nothing else is in it), in canonical composition.
    static std::string importedName(std::string_view name);
    // Forgets the last-used name when it names the deleted profile.
    void forgetLastUsedIf(std::string_view deleted);
    // Refuses a name that clashes (clashingName) with another profile than `except`.
    bool saveTo(const Profile& profile, std::string_view except = {});
    // The first candidate base + suffix(n) that is neither listed nor present on disk.
    std::optional<std::string> freeName(const std::string& base, const std::function<std::string(int)>& suffix) const;
    // The profile the bytes of `file` hold, as every import reads it; nothing with `error` set.
    static std::optional<Profile> decodeFile(const std::filesystem::path& file, const std::string& bytes,
                                             std::string* error);
    // Copies the file in; an existing file whose bytes differ, and that is no earlier import's copy,
    // is set aside in a slot of its own (`setAside` set) as the copy takes its place. A step that
    // fails leaves the existing file and every kept file as they were.
    // `contents`: the source file's, read and decoded. `earlier`: what imports wrote of the name so
    // far (updated with this copy).
    bool copyInto(const storedfile::Contents& contents, const std::filesystem::path& destination, std::string* error,
                  ImportedName& earlier, bool* setAside);

    Logger logger_{"ProfileManager"};
    Settings& defaults_;
    std::filesystem::path profilesDir_;
    FileOperations& files_;
    FileWriter writer_;
    std::string lastFailure_;
    std::vector<SettledLookAlike> settled_;
};

}  // namespace veltro
