/*
 * Keeps each profile as a JSON file in one folder and finds it by name through a fresh folder
 * listing, so no index in memory can go stale. A name is turned into a path by fileFor(); loading
 * then reads a size-limited file and decodes it, while saving checks the new name, encodes the
 * profile and hands the text to writer_. Moves and removals go through files_. Names have two
 * forms: canonicalName() is the composed form that is stored, comparisonKey() the looser one that
 * finds look-alikes. The operations share the last-used name in the settings and lastFailure_, the
 * reason a change was refused. A deleted or replaced file can wait in a slot of the set-aside
 * folder until it is restored or discarded.
 */
#include "Profiles/ProfileManager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "Models/Decoded.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Files/Paths.hpp"
#include "Models/TextTrimming.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Profiles/ProfileFiles.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

// The profile in a file's bytes, parsed as `parsed`; nullopt with `error` saying why the file is none.
std::optional<Profile> decodeParsedProfileFile(const fs::path& file, const std::string& bytes,
                                               const Decoded<nlohmann::json>& parsed, std::string* error) {
    // Tested before the parse result, so that an empty file is reported as empty and not with a
    // parser's syntax error.
    if (bytes.empty()) {
        *error = "the file " + file.string() + " is empty";
        return std::nullopt;
    }
    if (!parsed) {
        *error = "the file " + file.string() + " is not JSON (" + parsed.error() + ")";
        return std::nullopt;
    }
    auto decoded = decodeProfile(*parsed);
    if (!decoded) {
        *error = "the file " + file.string() + " is JSON but no profile: " + decoded.error();
        return std::nullopt;
    }
    return std::move(decoded).toOptional();
}

// For callers that need only the profile. One that also reads the JSON tree parses it itself and
// calls decodeParsedProfileFile(), which saves a second parse.
std::optional<Profile> decodeProfileFile(const fs::path& file, const std::string& bytes, std::string* error) {
    return decodeParsedProfileFile(file, bytes, jsoncoding::parse(bytes), error);
}

// A profile read and decoded from a file of at most `limit` bytes; nullopt with `error` set otherwise.
std::optional<Profile> readProfile(const fs::path& file, std::uintmax_t limit, std::string* error) {
    auto contents = profilefiles::readRegularFile(file, limit, error);
    if (!contents) return std::nullopt;
    return decodeProfileFile(file, contents->bytes, error);
}

// The same, once `adopt` (when given) took in what the file carries beside the profile; nullopt
// with `error` when it refused.
std::optional<Profile> readAdoptedProfile(const fs::path& file, std::uintmax_t limit, std::string* error,
                                          const ProfileManager::CarriedAdoption& adopt) {
    if (!adopt) return readProfile(file, limit, error);
    auto contents = profilefiles::readRegularFile(file, limit, error);
    if (!contents) return std::nullopt;
    // The tree is kept because `adopt` reads from the same parse the profile was decoded from.
    const Decoded<nlohmann::json> parsed = jsoncoding::parse(contents->bytes);
    std::optional<Profile> profile = decodeParsedProfileFile(file, contents->bytes, parsed, error);
    // A decoded profile implies that the parse succeeded, so `*parsed` may be dereferenced here.
    // `adopt` never sees a file that is no profile, and its refusal drops the profile.
    if (profile && !adopt(*profile, *parsed, error)) return std::nullopt;
    return profile;
}

// Number of objects in the top-level "outputBuses" array; 0 when that cannot be read.
std::int64_t countBuses(const nlohmann::json& parsed) {
    if (!parsed.is_object()) return 0;
    auto it = parsed.find("outputBuses");
    if (it == parsed.end() || !it->is_array()) return 0;
    // One element that is no object makes the whole count 0: [{}, {}, 3] gives 0, not 2.
    for (const auto& bus : *it)
        if (!bus.is_object()) return 0;
    return static_cast<std::int64_t>(it->size());
}

// A character that shows nothing where it stands: a format character (zero-width space and
// joiners, direction marks and embeddings, the byte-order mark, soft hyphen, ...) or another
// default-ignorable one (Hangul fillers), but not a variation selector, which picks how the
// character before it looks.
bool isInvisible(UChar32 c) {
    // U+200B is a format character and ends here. U+3164, a Hangul filler, is a letter by category
    // and is caught by the default-ignorable test below. U+FE0F is default-ignorable too, but as a
    // variation selector it counts as not invisible.
    if (u_charType(c) == U_FORMAT_CHAR) return true;
    if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
    return !u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
}

// A zero-width joiner or non-joiner, which joins or parts the characters on either side of it.
bool isJoiner(UChar32 c) { return c == 0x200C || c == 0x200D; }

// The code points of valid UTF-8 text, each with where its bytes start and end.
struct CodePoint {
    UChar32 c;
    // Byte offsets into the text, `end` being one past the last byte, so that a character can be
    // cut out with substr(start, end - start).
    std::size_t start;
    std::size_t end;
};

// Ill-formed bytes give no entry. "a", U+200D, "b" gives the byte ranges 0-1, 1-4 and 4-5, which
// makes neighbours reachable by index although their byte lengths differ.
std::vector<CodePoint> codePointsOf(std::string_view text) {
    std::vector<CodePoint> characters;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        // Moves `i` past at least one byte even for an ill-formed sequence, for which `c` is
        // negative, so the loop ends on any input.
        U8_NEXT(s, i, length, c);
        if (c >= 0) characters.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
    }
    return characters;
}

// The character at `i` is a joiner between two visible characters: part of how they are written.
bool isJoinerBetweenVisible(const std::vector<CodePoint>& characters, std::size_t i) {
    // False past the end of the text, so a joiner at the end has no right neighbour. A joiner is
    // itself invisible, so of two in a row neither counts as standing between visible characters.
    const auto shows = [&](std::size_t at) {
        return at < characters.size() && !isInvisible(characters[at].c) && !u_isUWhiteSpace(characters[at].c);
    };
    return isJoiner(characters[i].c) && i > 0 && shows(i - 1) && shows(i + 1);
}

// The first invisible character of valid UTF-8 text that is not a joiner between two visible
// characters, and whether anything visible is in it.
struct Visibility {
    // Only the first one is kept, since a refusal names a single character.
    std::optional<UChar32> invisible;
    bool visible = false;
};

// Skips joiners that belong to the writing and judges the rest. In U+2764 U+FE0F U+200D U+1F525,
// an emoji sequence, the character before the joiner is a variation selector, which counts as
// showing, so the sequence holds nothing invisible. White space is neither invisible nor visible
// here: a name of spaces alone ends with `visible` false.
Visibility visibilityOf(std::string_view text) {
    const std::vector<CodePoint> characters = codePointsOf(text);
    Visibility seen;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const UChar32 c = characters[i].c;
        if (isJoinerBetweenVisible(characters, i)) continue;
        if (isInvisible(c)) {
            if (!seen.invisible) seen.invisible = c;
        } else if (!u_isUWhiteSpace(c)) {
            seen.visible = true;
        }
    }
    return seen;
}

// The text without the invisible characters no new name may hold (visibilityOf): a joiner
// between two visible characters stays.
std::string withoutStrayInvisible(std::string_view text) {
    // Neighbours are looked up in the original text, not in what has been kept so far. In "a",
    // U+200B, U+200D, "b" the joiner stands next to an invisible character, so both go and "ab" is
    // left.
    const std::vector<CodePoint> characters = codePointsOf(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (!isInvisible(characters[i].c) || isJoinerBetweenVisible(characters, i))
            out.append(text.substr(characters[i].start, characters[i].end - characters[i].start));
    return out;
}

// The text without its invisible characters.
std::string withoutInvisible(std::string_view text) {
    // Unlike codePointsOf() this keeps ill-formed bytes, so that names which are not valid UTF-8
    // stay distinct in comparisonKey(). Joiners between visible characters go as well: a name with
    // one and the same name without it compare equal.
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && isInvisible(c)) continue;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::string codePointText(UChar32 c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    // Pads to four digits and grows beyond them when needed: 0xAD gives "U+00AD", 0x1F525 gives
    // "U+1F525".
    for (auto v = static_cast<std::uint32_t>(c); v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
    return "U+" + digits;
}

}  // namespace

// Lets the folder import judge bytes it has already read by the same decoding, and with the same
// error texts, as a load.
std::optional<Profile> ProfileManager::decodeFile(const fs::path& file, const std::string& bytes, std::string* error) {
    return decodeProfileFile(file, bytes, error);
}

// Settles on the folder, normalises it, makes it private, clears leftovers of unfinished writes
// and only then sorts out look-alikes, which needs the final path. The default writer captures
// `this`, so it must not outlive this manager or be used from another one.
ProfileManager::ProfileManager(Settings& defaults, std::optional<fs::path> profilesDirectory, FileWriter writer,
                               FileOperations* files)
    : defaults_(defaults),
      files_(files != nullptr ? *files : FileOperations::system()),
      writer_(writer ? std::move(writer) : FileWriter([this](const fs::path& file, std::string_view contents, std::string* error) {
          return files_.write(file, contents, error);
      })) {
    if (profilesDirectory) {
        profilesDir_ = *profilesDirectory;
    } else {
        fs::path base = paths::dataHome();
        // With neither $XDG_DATA_HOME nor a home folder there is no data folder to use.
        if (!base.is_absolute() || paths::home() == fs::path("/")) {
            // If no temporary folder can be made either, the unsuitable base is kept; the
            // constructor does not fail.
            base = paths::makePrivateTempDir("veltro-dsp-").value_or(base);
        }
        profilesDir_ = base / kApplicationName / "Profiles";
    }
    // fileFor() compares a file's parent folder with this path as text, so the path must be in its
    // normal form.
    profilesDir_ = profilesDir_.lexically_normal();
    // "/a/Profiles/" stays with its trailing slash when normalised, while the parent of
    // "/a/Profiles/x.json" is "/a/Profiles". The two differ as paths, and without this step
    // fileFor() would refuse all names. The first condition leaves a bare root alone, which has no
    // file name either.
    if (profilesDir_.has_relative_path() && profilesDir_.filename().empty()) profilesDir_ = profilesDir_.parent_path();
    // A failure shows later as failed writes.
    std::string error;
    if (!makeOwnFolderPrivate(profilesDir_, &error)) logger_.error("Profiles folder: " + error);
    removeStaleAtomicWriteFiles(profilesDir_);
    settleLookAlikes();
    // Files set aside by a run that ended within their undo time stay for setAsideFiles().
}

std::optional<fs::path> ProfileManager::makeOfflineProfilesDirectory() {
    return paths::makePrivateTempDir("veltro-v2-offline-profiles-");
}

// The rule for names already in the folder; an empty result means there is no problem. It is
// looser than newNameProblem(), so a file whose name has invisible characters or consists of
// spaces can still be loaded, renamed or deleted.
std::string ProfileManager::profileNameProblem(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "the name is \".\" or \"..\"";
    if (name.size() > kMaxNameBytes) return "the name is longer than " + numtext::integer(kMaxNameBytes) + " bytes";
    if (!isValidUtf8(name)) return "the name is not valid UTF-8";
    // Going byte by byte is enough for valid UTF-8: the bytes of a multi-byte character are all
    // 0x80 or above, so none can pass for "/" or an ASCII control character.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/') return "the name contains \"/\"";
        if (c == 0) return "the name contains a NUL character";
        if (c < 0x20 || c == 0x7F) return "the name contains a control character";
        // C1 controls take two bytes, such as C2 85 for U+0085, which the single-byte range above
        // cannot catch.
        if (profilefiles::isC1ControlAt(name, i)) return "the name contains a control character";
    }
    return {};
}

// The stricter rule for names about to be written. The length is tested a second time on the
// composed form because NFC can lengthen a text: U+0958 takes 3 bytes, but its NFC form is U+0915
// U+093C with 6.
std::string ProfileManager::newNameProblem(std::string_view name) {
    if (std::string problem = profileNameProblem(name); !problem.empty()) return problem;
    // Stored composed: the stored name, not the typed one, must fit.
    if (canonicalName(name).size() > kMaxNameBytes)
        return "the name is longer than " + numtext::integer(kMaxNameBytes) + " bytes once its characters are composed (NFC)";
    // Nothing visible is reported first: a name of a lone U+200B breaks both rules, and this
    // message tells the user more.
    const Visibility seen = visibilityOf(name);
    if (!seen.visible) return "the name has nothing visible in it";
    if (seen.invisible)
        return "the name contains an invisible character (" + codePointText(*seen.invisible) +
               "), which would make it look like another name";
    return {};
}

// Gives the NFC form: "e" followed by U+0301 (65 CC 81) becomes U+00E9 (C3 A9). There is no
// failure to handle for callers, since the name comes back unchanged when it is not valid UTF-8 or
// ICU reports an error.
std::string ProfileManager::canonicalName(std::string_view name) {
    // ICU's conversion replaces ill-formed bytes with U+FFFD, which would make different broken
    // names equal, so they are returned before it.
    if (!isValidUtf8(name)) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::string(name);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(name);
    // ICU functions do nothing when handed a failed status, so an error left by isNormalized()
    // would keep normalize() from running.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalised = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(name);
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

// The form in which look-alikes become equal; for comparing only, never what a profile is stored
// under.
std::string ProfileManager::comparisonKey(std::string_view name) {
    // Invisible characters go before the trimming, since one at the end would shield the space
    // before it: "Base", a space and U+200B become "Base " and then "Base".
    const std::string canonical = withoutInvisible(canonicalName(name));
    return std::string(texttrim::whitespaceAndNewlines(canonical));
}

// Trims and composes. A name of white space only is passed on untrimmed, so that newNameProblem()
// can say it has nothing visible instead of calling it empty.
std::string ProfileManager::importedName(std::string_view name) {
    const auto trimmed = texttrim::whitespaceAndNewlines(name);
    return canonicalName(trimmed.empty() ? name : trimmed);
}

std::optional<std::string> ProfileManager::clashingName(std::string_view name, std::string_view except) const {
    return clashIn(listProfiles(), name, except);
}

// Finds a different name that merely looks the same: with "Base " listed, "Base" is refused, as
// both have the key "Base". `except` names a profile to leave out, such as the one being renamed.
std::optional<std::string> ProfileManager::clashIn(const std::vector<std::string>& names, std::string_view name,
                                                        std::string_view except) {
    const std::string key = comparisonKey(name);
    for (const auto& listed : names) {
        // The same name is no clash, or a profile could not be saved over itself.
        if (sameName(listed, name) || (!except.empty() && sameName(listed, except))) continue;
        if (comparisonKey(listed) == key) return listed;
    }
    return std::nullopt;
}

std::string ProfileManager::clashText(std::string_view clashing) {
    return "the name differs from the profile '" + profilefiles::printable(clashing) +
           "' only in surrounding spaces or invisible characters";
}

// Lists the folder on each call. A folder that cannot be listed looks like an empty one here;
// listingProblem() tells the two apart.
ProfileFileNames ProfileManager::storedNames() const {
    return ProfileFileNames(profilefiles::listFolder(profilesDir_).value_or(std::vector<std::string>{}));
}

// Turns a name into its path, whether or not a file is there yet. It applies only the looser name
// rule, so a caller that writes under a new name must also ask newNameProblem(). The reason for a
// refusal goes to `why`, for which the changing operations pass lastFailure_; on success `why` is
// left alone.
std::optional<fs::path> ProfileManager::fileFor(std::string_view name, std::string* why) const {
    std::string problem = profileNameProblem(name);
    fs::path file;
    if (problem.empty()) {
        const ProfileFileNames names = storedNames();
        // A stored profile keeps the file it has, whose name may be composed differently from the
        // one newFileFor() would give.
        if (const auto stored = names.fileOf(name)) {
            file = profilesDir_ / *stored;
        } else {
            file = profilesDir_ / ProfileFileNames::newFileFor(name);
            // Another row's file: a look-alike listed under its own name.
            if (const auto other = names.nameOf(file.filename().string()))
                problem = "its file " + file.filename().string() + " is the profile '" + profilefiles::printable(*other) + "'";
        }
        // Belt and braces: the file must be a direct child of the profiles folder.
        if (problem.empty() && file.lexically_normal().parent_path() != profilesDir_)
            problem = "the name leaves the profiles folder";
    }
    if (!problem.empty()) {
        logger_.error("Refused profile name '" + profilefiles::printable(name) + "': " + problem);
        if (why) *why = problem;
        return std::nullopt;
    }
    return file;
}

// Gives a file that is listed under another name than its own a file name that matches the
// listing, so that name and file agree from then on. Files already listed under their own composed
// name are skipped, as are those that are no valid profile name. The listing is taken once, but
// the target is looked up on disk in each round, so a file renamed earlier in the loop is not
// overwritten.
void ProfileManager::settleLookAlikes() {
    const ProfileFileNames names = storedNames();
    for (const auto& entry : names.entries()) {
        const std::string stem = profilefiles::splitExtension(entry.file).first;
        // Listed under its own name (a lone file of another composition included).
        if (!isValidProfileName(stem) || canonicalName(stem) == entry.name) continue;
        // The profile this file would be confused with. Without one there is nothing to tell the
        // two apart from, and the file stays as it is.
        const auto keeper = names.sameProfile(comparisonKey(stem));
        const fs::path target = profilesDir_ / (entry.name + std::string(profilefiles::kExtension));
        if (!keeper || profilefiles::entryExists(target)) continue;
        if (const std::error_code ec = files_.move(profilesDir_ / entry.file, target)) {
            logger_.error("Cannot rename the look-alike profile file " + profilefiles::printable(entry.file) + ": " + ec.message());
            // One file that cannot be renamed does not keep the others from being settled.
            continue;
        }
        const std::string keptStem = profilefiles::splitExtension(keeper->file).first;
        // The first difference that applies is named: "Base" with U+200B at its end is put down to
        // an invisible character, "Base " to spaces. A file with both is reported for the
        // invisible character only.
        const std::string how = canonicalName(stem) == canonicalName(keptStem) ? "another Unicode composition"
                                : withoutInvisible(stem) != stem                ? "an invisible character"
                                                                                : "spaces around the name";
        logger_.notice("Renamed the profile file " + profilefiles::printable(entry.file) + ", which differed from " +
                       profilefiles::printable(keeper->file) + " only in " + how + ", to " +
                       profilefiles::printable(target.filename().string()));
        // Recorded only after the move succeeded, so each entry describes a file that really has
        // its new name.
        settled_.push_back({keeper->file, entry.file, target.filename().string(), how});
    }
}

std::optional<std::string> ProfileManager::listingProblem() const {
    std::string error;
    if (profilefiles::listFolder(profilesDir_, &error)) return std::nullopt;
    // listFolder() leaves the error empty for a folder that is not there, which counts as having
    // no profiles and not as a problem.
    if (error.empty()) return std::nullopt;
    return "the profiles folder " + profilesDir_.string() + " cannot be read: " + error;
}

std::vector<std::string> ProfileManager::listProfiles() const { return storedNames().names(); }

std::vector<ProfileManager::ProfileSummary> ProfileManager::listProfileSummaries() const {
    auto entries = profilefiles::listFolder(profilesDir_);
    if (!entries) return {};
    // Built from the same listing the loop runs over, so a file added meanwhile cannot have a row
    // without a name.
    const ProfileFileNames names(*entries);
    std::vector<ProfileSummary> summaries;
    for (const auto& entry : *entries) {
        auto listed = names.nameOf(entry);
        if (!listed) continue;
        ProfileSummary summary;
        summary.name = std::move(*listed);
        const fs::path path = profilesDir_ / entry;
        struct stat st {};
        // A file that cannot be used still gets a row, with the reason in `unreadable`, so that it
        // does not silently vanish from the list.
        if (const std::string problem = profileNameProblem(summary.name); !problem.empty()) {
            // Never found again by its name: a profile name cannot hold what this file name does.
            summary.unreadable = "its file name is no profile name: " + problem;
            if (::stat(path.c_str(), &st) == 0) summary.lastModified = profilefiles::timePointOf(st.st_mtim);
        } else if (::stat(path.c_str(), &st) == 0) {
            summary.lastModified = profilefiles::timePointOf(st.st_mtim);
            // stat() follows symbolic links, so a link to a regular file is read like the file
            // itself. Folders, pipes and devices are not opened at all.
            if (S_ISREG(st.st_mode)) {
                summary.fileSizeBytes = static_cast<std::int64_t>(st.st_size);
                std::string error;
                if (auto file = profilefiles::readRegularFile(path, kMaxImportBytes, &error)) {
                    // One parse for the count and the check.
                    const auto parsed = jsoncoding::parse(file->bytes);
                    if (parsed) summary.busCount = countBuses(*parsed);
                    // Independent of the count: JSON with a readable "outputBuses" array that is
                    // no valid profile shows both its count and a reason.
                    if (!decodeParsedProfileFile(path, file->bytes, parsed, &error)) summary.unreadable = error;
                } else {
                    summary.unreadable = error;
                }
            } else {
                summary.unreadable = "it is not a regular file";
            }
        } else {
            // errno still belongs to the stat() call in the condition; a call put in between could
            // overwrite it.
            summary.unreadable = std::strerror(errno);
        }
        summaries.push_back(std::move(summary));
    }
    // Newest first; files with equal times keep the order of the folder listing.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const ProfileSummary& a, const ProfileSummary& b) { return a.lastModified > b.lastModified; });
    return summaries;
}

// The common end of saving, duplicating and importing: path, new-name rule, look-alike check,
// encoding, then the write. The profile becomes the last-used one only once the write has
// succeeded. lastFailure_ is set on failure but not cleared here, which is left to the callers.
bool ProfileManager::saveTo(const Profile& profile, std::string_view except) {
    auto file = fileFor(profile.name, &lastFailure_);
    if (!file) return false;
    if (std::string problem = newNameProblem(profile.name); !problem.empty()) {
        lastFailure_ = std::move(problem);
        logger_.error("Failed to save profile '" + profilefiles::printable(profile.name) + "': " + lastFailure_);
        return false;
    }
    if (const auto clashing = clashingName(profile.name, except)) {
        lastFailure_ = clashText(*clashing);
        logger_.error("Failed to save profile '" + profilefiles::printable(profile.name) + "': " + lastFailure_);
        return false;
    }
    const auto text = encodeProfile(profile);
    // Taken before the test so that one branch reports both failures: an encoding error is already
    // in `error`, a failed write puts its own there.
    std::string error = text.error();
    if (!text || !writer_(*file, *text, &error)) {
        logger_.error("Failed to save profile: " + error);
        lastFailure_ = error;
        return false;
    }
    rememberLastUsed(profile.name);
    logger_.info("Saved profile: " + profile.name);
    return true;
}

// Stores under the composed name. The profile is copied only when that name differs, and the
// caller's profile keeps the name it came with.
bool ProfileManager::save(const Profile& profile) {
    lastFailure_.clear();
    std::string name = canonicalName(profile.name);
    if (name == profile.name) return saveTo(profile);
    Profile canonical = profile;
    canonical.name = std::move(name);
    return saveTo(canonical);
}

// Besides reading, this makes the profile the last-used one, for internal callers too; rename()
// and duplicate() put the old value back when they fail. The returned profile still holds the
// "name" member of its file, which may differ from `name`.
std::optional<Profile> ProfileManager::load(std::string_view name, std::string* why, const CarriedAdoption& adopt) {
    auto file = fileFor(name, why);
    if (!file) return std::nullopt;
    std::string error;
    auto profile = readAdoptedProfile(*file, kMaxImportBytes, &error, adopt);
    if (!profile) {
        logger_.error("Failed to load profile '" + std::string(name) + "': " + error);
        if (why) *why = error;
        return std::nullopt;
    }
    // The name that finds the file again, whatever the file's "name" member says.
    rememberLastUsed(canonicalName(name));
    return profile;
}

bool ProfileManager::deleteProfile(std::string_view name) {
    lastFailure_.clear();
    auto file = fileFor(name, &lastFailure_);
    if (!file) return false;
    if (const std::error_code ec = files_.remove(*file)) {
        lastFailure_ = "cannot remove " + file->string() + ": " + ec.message();
        logger_.error("Failed to delete profile '" + profilefiles::printable(name) + "': " + lastFailure_);
        return false;
    }
    // Only after the removal: a profile that could not be deleted stays the one to start with.
    forgetLastUsedIf(name);
    logger_.info("Deleted profile: " + std::string(name));
    return true;
}

// A kept file is named relative to the set-aside folder, "slot/Base.json" or, flat, "Base.json".
// Both give "Base.json", the name it has in the profiles folder.
std::string ProfileManager::fileNameOf(const KeptFile& kept) { return fs::path(kept).filename().string(); }

// Makes an empty folder for one kept file and returns the path the file is to get in it, as
// "slot/Base.json"; the file itself is not touched. A caller that then fails to fill the slot must
// call removeEmptySlot(). Having a slot for each file lets several files of the same name be kept
// at once.
std::optional<ProfileManager::KeptFile> ProfileManager::newSlotFor(const fs::path& file, std::string* error) {
    std::error_code ec = files_.createFolder(setAsideFolder());
    // A random name is no other operation's slot, in this run or an earlier one.
    std::string slot;
    // Ends with a slot, at the first error or after eight tries. A candidate that exists already
    // uses up a try without setting an error, hence the separate "no free slot" text below.
    for (int attempt = 0; !ec && slot.empty() && attempt < 8; ++attempt) {
        std::string candidate = Uuid::random().text();
        if (profilefiles::entryExists(setAsideFolder() / candidate)) continue;
        ec = files_.createFolder(setAsideFolder() / candidate);
        if (!ec) slot = std::move(candidate);
    }
    if (ec || slot.empty()) {
        *error = "cannot move " + file.string() + " aside: " + (ec ? ec.message() : std::string("no free slot"));
        (void)files_.remove(setAsideFolder());  // only when empty
        return std::nullopt;
    }
    return slot + "/" + file.filename().string();
}

void ProfileManager::removeEmptySlot(const KeptFile& kept) {
    const fs::path slot = fs::path(kept).parent_path();
    // The slot goes before the folder around it, which is not empty while the slot is there. A
    // flat kept file has no slot to remove.
    if (!slot.empty()) (void)files_.remove(setAsideFolder() / slot);  // only when empty
    (void)files_.remove(setAsideFolder());                             // only when empty
}

std::optional<ProfileManager::KeptFile> ProfileManager::keepAside(const fs::path& file, std::string* error) {
    const std::optional<KeptFile> kept = newSlotFor(file, error);
    if (!kept) return std::nullopt;
    // The move comes after the slot is made; if it fails, the slot is taken away again and the
    // profile is still in its place.
    if (const std::error_code ec = files_.move(file, setAsideFolder() / *kept)) {
        *error = "cannot move " + file.string() + " aside: " + ec.message();
        removeEmptySlot(*kept);
        return std::nullopt;
    }
    return kept;
}

// Tells whether a file is still the very one seen before, by device, inode and modification time.
// The seconds are widened to 64 bits before they are multiplied: 2 s and 5 ns give 2000000005.
std::optional<ProfileManager::FileVersion> ProfileManager::versionOf(const fs::path& file) {
    struct stat st {};
    // lstat() looks at a symbolic link itself, not at the file it points to.
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return FileVersion{static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Deletes a profile in a way restoreSetAside() can undo. An empty result has two meanings that
// only lastFailure_ tells apart: with a reason the deletion failed, without one the entry was
// removed and there is nothing to undo.
std::optional<ProfileManager::KeptFile> ProfileManager::setAside(std::string_view name) {
    lastFailure_.clear();
    auto file = fileFor(name, &lastFailure_);
    if (!file) return std::nullopt;
    std::error_code ec;
    // Only a profile file is kept; anything else listed under the name is removed as before.
    if (!fs::is_regular_file(fs::symlink_status(*file, ec))) {
        // Clears lastFailure_ and sets it again if the removal fails, so its outcome reaches the
        // caller through that member.
        deleteProfile(name);
        return std::nullopt;
    }
    const std::optional<KeptFile> kept = keepAside(*file, &lastFailure_);
    if (!kept) {
        logger_.error("Failed to delete profile '" + profilefiles::printable(name) + "': " + lastFailure_);
        return std::nullopt;
    }
    forgetLastUsedIf(name);
    logger_.info("Deleted profile (kept for undo): " + std::string(name));
    return kept;
}

// Moves a kept file back, either as an undone deletion or, with `over`, as an undone import that
// may replace the imported copy. The checks all come before the move, so a refusal leaves both
// files as they were.
bool ProfileManager::restoreSetAside(const KeptFile& keptFile, std::string* why, const std::optional<ImportedCopies>& over) {
    const auto say = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    const fs::path file = profilesDir_ / fileNameOf(keptFile);
    const fs::path kept = setAsideFolder() / keptFile;
    const std::string shown = profilefiles::printable(profilefiles::splitExtension(fileNameOf(keptFile)).first);
    // A file of the set-aside folder or of one of its slots, going back into the profiles folder.
    const fs::path within = fs::path(keptFile).lexically_normal();
    // "slot/Base.json" and "Base.json" pass. "../Base.json" starts with "..", "slot/../Base.json"
    // differs from its normal form, and "a/b/Base.json" has three parts, so these are refused. The
    // test for an empty name comes first because begin() is dereferenced at the end.
    const bool inSetAside = !keptFile.empty() && within.is_relative() && within == fs::path(keptFile) &&
                            std::distance(within.begin(), within.end()) <= 2 && *within.begin() != "..";
    if (!inSetAside || file.lexically_normal().parent_path() != profilesDir_) return say("the name is no profile name");
    if (!profilefiles::entryExists(kept))
        return say((over ? "the replaced file of '" : "the deleted profile '") + shown + "' is no longer kept");
    // Over an imported copy only while the stored file is one; where none is stored (the copy was
    // deleted or renamed) the kept file goes back as a deleted one does.
    if (over && profilefiles::entryExists(file)) {
        // A stored file that no longer holds an imported copy has been changed since, and going
        // back would lose that change.
        if (!holdsImportedCopy(keptFile, *over)) return say("'" + shown + "' was changed since it was imported");
    } else if (profilefiles::entryExists(file)) {
        return say("a profile named '" + shown + "' is stored again");
    }
    // Until this succeeds the kept file and its record are untouched, so the restore can be tried
    // again.
    if (const std::error_code ec = files_.move(kept, file)) return say("cannot move " + kept.string() + " back: " + ec.message());
    // A record left behind names no kept file: nothing reads it.
    if (profilefiles::entryExists(overRecordOf(keptFile))) (void)files_.remove(overRecordOf(keptFile));
    // Comes last, as the slot can be removed only once nothing is left in it.
    removeEmptySlot(keptFile);
    logger_.info((over ? "Restored the profile the import replaced: " : "Restored deleted profile: ") + shown);
    return true;
}

// Reads the set-aside folder itself instead of a list in memory, which is how files kept by an
// earlier run are found. Links are not followed, neither to files nor to folders.
std::vector<ProfileManager::SetAsideFile> ProfileManager::setAsideFiles() const {
    const auto isRegular = [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(fs::symlink_status(path, ec));
    };
    // Each kept file's name in the profiles folder, and where it is kept: flat (as earlier versions
    // kept it) or in its slot.
    std::map<std::string, std::vector<KeptFile>, std::less<>> byFileName;
    for (const std::string& entry : profilefiles::listFolder(setAsideFolder()).value_or(std::vector<std::string>{})) {
        const fs::path path = setAsideFolder() / entry;
        std::error_code ec;
        if (isRegular(path)) {
            byFileName[entry].push_back(entry);
        } else if (fs::is_directory(fs::symlink_status(path, ec))) {
            for (const std::string& inner : profilefiles::listFolder(path).value_or(std::vector<std::string>{}))
                if (isRegular(path / inner)) byFileName[inner].push_back(entry + "/" + inner);
        }
    }
    std::vector<std::string> fileNames;
    for (const auto& [fileName, kept] : byFileName) fileNames.push_back(fileName);
    // The same naming rule as for the profiles folder, applied to the kept files' names as if they
    // lay in one folder.
    const ProfileFileNames names(fileNames);
    std::vector<SetAsideFile> files;
    // A name can give several results, one for each slot that holds a file of that name.
    for (const auto& entry : names.entries())
        if (isValidProfileName(entry.name))
            for (const KeptFile& kept : byFileName[entry.file]) files.push_back({entry.name, kept});
    return files;
}

// The record goes before the file. If the run ends between the two, what is left is a kept file
// without a record, which setAsideOver() treats as not replaced by an import.
void ProfileManager::discardSetAside(const KeptFile& keptFile) {
    if (keptFile.empty()) return;
    (void)files_.remove(overRecordOf(keptFile));
    (void)files_.remove(setAsideFolder() / keptFile);
    removeEmptySlot(keptFile);
}

// The text setAsideOver() reads back: an optional line with device, inode and time, such as "7 42
// 2000000005", then a "sha256 " line for each digest. Without a version or digests it is empty,
// which recordImportedCopy() and takeBackRecord() use to mean no record.
std::string ProfileManager::overRecordText(const ImportedCopies& imported) {
    std::string text;
    if (imported.version)
        text = std::to_string(imported.version->device) + " " + std::to_string(imported.version->inode) + " " +
               std::to_string(imported.version->modifiedNs) + "\n";
    for (const std::string& digest : imported.digests) text += "sha256 " + digest + "\n";
    return text;
}

// Tells a file an import replaced from a deleted one: the first has a record of the copies written
// over it, the second gives nullopt. Lines that fit neither format are passed over.
std::optional<ProfileManager::ImportedCopies> ProfileManager::setAsideOver(const KeptFile& keptFile) const {
    if (keptFile.empty()) return std::nullopt;
    std::string error;
    const auto record = profilefiles::readRegularFile(overRecordOf(keptFile), 64 * 1024, &error);
    if (!record) return std::nullopt;
    ImportedCopies copies;
    std::string_view rest = record->bytes;
    while (!rest.empty()) {
        // find() gives npos on a last line without a line break, and min() turns that into the end
        // of the text, so the line is still read.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // Skips the line break too, but never past the end: for the rest "ab", `end` is 2 and
        // min(3, 2) removes just the 2 bytes there are.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.starts_with("sha256 ")) {
            copies.digests.emplace_back(line.substr(7));
            continue;
        }
        // An earlier version's record: the copy's file version.
        const char* at = line.data();
        const char* const lineEnd = at + line.size();
        // from_chars() does not skip spaces, so this does, and then leaves `at` behind the number
        // for the next call.
        const auto read = [&](auto& value) {
            while (at < lineEnd && *at == ' ') ++at;
            const auto [next, ec] = std::from_chars(at, lineEnd, value);
            at = next;
            return ec == std::errc();
        };
        FileVersion version;
        // The numbers are read in the order overRecordText() writes them, and the version counts
        // only when all three were read.
        if (read(version.device) && read(version.inode) && read(version.modifiedNs)) copies.version = version;
    }
    if (copies.empty()) return std::nullopt;
    return copies;
}

// Says whether the stored file is still what an import wrote. The version is compared first, as it
// needs no reading; otherwise the contents must match one of the recorded digests. `file` may be a
// kept file or a plain file name, since only its last part is used.
bool ProfileManager::holdsImportedCopy(const KeptFile& file, const ImportedCopies& copies) const {
    const fs::path stored = profilesDir_ / fileNameOf(file);
    // `copies.version` is tested first because two empty optionals compare equal: a missing file
    // would otherwise match a record without a version.
    if (copies.version && versionOf(stored) == copies.version) return true;
    if (copies.digests.empty()) return false;
    std::string error;
    const auto contents = profilefiles::readRegularFile(stored, kMaxImportBytes, &error);
    if (!contents) return false;
    const std::string digest = profilefiles::contentDigest(contents->bytes);
    return std::find(copies.digests.begin(), copies.digests.end(), digest) != copies.digests.end();
}

// Called before the copy is written, so that a replaced file is never without its record. `before`
// receives the earlier record's text, or nothing if there was none, for takeBackRecord() to
// restore should the write fail.
bool ProfileManager::recordImportedCopy(const KeptFile& kept, const std::string& digest, std::string* before,
                                        std::string* error) {
    ImportedCopies copies = setAsideOver(kept).value_or(ImportedCopies{});
    before->clear();
    if (!copies.empty()) *before = overRecordText(copies);
    // The digest is recorded already, as when the same bytes are imported again, and the record
    // needs no rewriting.
    if (std::find(copies.digests.begin(), copies.digests.end(), digest) != copies.digests.end()) return true;
    copies.digests.push_back(digest);
    return writer_(overRecordOf(kept), overRecordText(copies), error);
}

// The counterpart of recordImportedCopy(): an empty `before` means that call created the record,
// so it is removed; otherwise the old text is written back.
void ProfileManager::takeBackRecord(const KeptFile& kept, const std::string& before) {
    std::string ignored;
    if (before.empty())
        (void)files_.remove(overRecordOf(kept));
    else
        (void)writer_(overRecordOf(kept), before, &ignored);
}

// The kept file stays where it is. Removing its record is the whole change, after which
// setAsideOver() no longer finds an import behind it.
void ProfileManager::keepSetAsideAsDeleted(const KeptFile& keptFile) {
    if (keptFile.empty()) return;
    if (const std::error_code ec = files_.remove(overRecordOf(keptFile)))
        logger_.error("Cannot remove the import's record of " + keptFile + ": " + ec.message());
}

// Gives a file name, not a path. Unlike fileFor() it refuses a bad name without logging and finds
// only profiles that are stored.
std::optional<ProfileManager::KeptFile> ProfileManager::storedFileOf(std::string_view name) const {
    if (!isValidProfileName(name)) return std::nullopt;
    return storedNames().fileOf(name);
}

std::optional<ProfileManager::FileVersion> ProfileManager::storedVersion(std::string_view name) const {
    const auto file = storedFileOf(name);
    if (!file) return std::nullopt;
    return versionOf(profilesDir_ / *file);
}

// The version of the file now in the profiles folder under the kept file's name, not that of the
// kept file.
std::optional<ProfileManager::FileVersion> ProfileManager::storedVersionOf(const KeptFile& keptFile) const {
    if (keptFile.empty()) return std::nullopt;
    return versionOf(profilesDir_ / fileNameOf(keptFile));
}

// A rename or duplicate that fails leaves the last-used name as it was, as every file.
void ProfileManager::putBackLastUsed(const std::optional<std::string>& name) {
    // load() may have changed the setting before the operation failed; if it still holds the old
    // name, nothing is written. An empty `name` means none was set before, so the key is removed
    // again.
    if (sameNameOrNone(lastUsedName(), name)) return;
    if (name)
        rememberLastUsed(*name);
    else
        forgetLastUsed();
}

// The old last-used name must be read before renameFile(), whose load() replaces it with `from`.
bool ProfileManager::rename(std::string_view from, std::string_view to) {
    const auto lastUsed = lastUsedName();
    if (renameFile(from, to)) return true;
    putBackLastUsed(lastUsed);
    return false;
}

std::optional<std::string> ProfileManager::duplicate(std::string_view name) {
    const auto lastUsed = lastUsedName();
    if (auto copy = duplicateFile(name)) return copy;
    putBackLastUsed(lastUsed);
    return std::nullopt;
}

bool ProfileManager::renameFile(std::string_view from, std::string_view to) {
    lastFailure_.clear();
    // This case and an empty new name return false with lastFailure_ empty: there is nothing to
    // rename and no reason to report.
    if (sameName(from, to)) return false;
    if (to.empty()) return false;
    auto oldFile = fileFor(from, &lastFailure_);
    if (!oldFile) return false;
    std::string toProblem;
    const auto newFile = fileFor(to, &toProblem);
    if (!newFile) {
        lastFailure_ = toProblem;
        return false;
    }
    std::string why;
    // The file is decoded as well as found, because its "name" member has to be rewritten; a file
    // that does not decode is not renamed.
    auto profile = load(from, &why);
    if (!profile) {
        logger_.error("Cannot rename missing profile: " + std::string(from));
        lastFailure_ = why;
        return false;
    }
    // Asks the disk and not the listing, since something that is not listed as a profile may lie
    // at the path.
    if (profilefiles::entryExists(*newFile)) {
        logger_.error("Cannot rename: a profile named '" + std::string(to) + "' already exists");
        lastFailure_ = "a profile named '" + std::string(to) + "' already exists";
        return false;
    }
    profile->name = canonicalName(to);
    const auto refuse = [&](std::string reason) {
        lastFailure_ = std::move(reason);
        logger_.error("Cannot rename '" + profilefiles::printable(from) + "': " + lastFailure_);
        return false;
    };
    // fileFor() has checked `to` only by the looser rule for stored names.
    if (std::string problem = newNameProblem(profile->name); !problem.empty()) return refuse(std::move(problem));
    // Renaming "Base " to "Base" is how a name with spaces around it is mended.
    if (const auto clashing = clashingName(profile->name, from)) return refuse(clashText(*clashing));
    // Encoded before the move, so that a profile that cannot be encoded leaves the disk unchanged.
    const auto text = encodeProfile(*profile);
    if (!text) return refuse(text.error());
    // One name at every moment: the file itself is renamed, then its "name" member rewritten in
    // place, atomically. An end between the two leaves the renamed file holding its old member,
    // which lists nothing (a file is listed by its own name); a failed rewrite moves it back.
    if (const std::error_code ec = files_.move(*oldFile, *newFile))
        return refuse("cannot rename " + oldFile->string() + ": " + ec.message());
    if (std::string error; !writer_(*newFile, *text, &error)) {
        // When moving back fails as well, the profile is left under its new file name, and the
        // message says so in addition to the first error.
        if (const std::error_code back = files_.move(*newFile, *oldFile))
            error += "; the file stays as " + newFile->string() + ": " + back.message();
        return refuse(std::move(error));
    }
    rememberLastUsed(profile->name);
    logger_.info("Renamed profile: '" + std::string(from) + "' -> '" + std::string(to) + "'");
    return true;
}

// Tries base + suffix(1), base + suffix(2) and so on until one is free. With " copy" and " copy 2"
// as suffixes and "Base copy" stored, the second try gives "Base copy 2". The first candidate that
// breaks the rule for new names ends the search with nullopt.
std::optional<std::string> ProfileManager::freeName(const std::string& base,
                                                    const std::function<std::string(int)>& suffix) const {
    const ProfileFileNames names = storedNames();
    std::set<std::string, std::less<>> taken;
    // Keys and not names are collected, so a name handed out here also passes the look-alike check
    // in saveTo().
    for (const auto& entry : names.entries()) taken.insert(comparisonKey(entry.name));
    // Has no upper bound of its own: it ends at a free name or, as the numbers grow longer, at the
    // length limit.
    for (int n = 1;; ++n) {
        std::string candidate = base + suffix(n);
        if (const std::string problem = newNameProblem(candidate); !problem.empty()) {
            logger_.error("Refused profile name '" + profilefiles::printable(candidate) + "': " + problem);
            return std::nullopt;
        }
        // Names are compared by the rule; asking the file system too keeps a volume
        // that ignores letter case from handing out an existing file.
        if (!taken.contains(comparisonKey(candidate)) &&
            !profilefiles::entryExists(profilesDir_ / ProfileFileNames::newFileFor(candidate)))
            return candidate;
    }
}

std::optional<std::string> ProfileManager::duplicateFile(std::string_view name) {
    lastFailure_.clear();
    std::string why;
    auto profile = load(name, &why);
    if (!profile) {
        lastFailure_ = why;
        return std::nullopt;
    }
    // The copy's name is composed canonically, as every stored name is, and leaves out the invisible
    // characters a name stored earlier may hold, which no new name may; joiners that are part of
    // how the name is written stay.
    const std::string source = canonicalName(name);
    const std::string base = withoutStrayInvisible(source);
    auto copyName = freeName(base, [](int n) { return n == 1 ? std::string(" copy") : " copy " + numtext::integer(n); });
    if (!copyName) {
        // freeName() gives no reason, so it is worked out again for the first candidate.
        lastFailure_ = "no free name for the copy: " + newNameProblem(base + " copy");
        return std::nullopt;
    }
    // A new id and creation time make the copy a profile of its own, not a second file of the same
    // one.
    profile->id = Uuid::random();
    profile->name = *copyName;
    profile->createdAt = secondsSinceReferenceDateNow();
    // Sets lastFailure_ if it fails and makes the copy the last-used profile if it does not.
    if (!saveTo(*profile)) return std::nullopt;
    logger_.info("Duplicated profile: '" + source + "' -> '" + *copyName + "')");
    return copyName;
}

// Without a last-used name the result is empty and `why` untouched; a profile that could not be
// loaded leaves its reason there.
std::optional<Profile> ProfileManager::loadLastUsed(std::string* why) {
    const auto name = lastUsedName();
    if (!name) return std::nullopt;
    return loadForStart(*name, why);
}

std::optional<Profile> ProfileManager::loadForStart(const std::string& lastActive, std::string* why) {
    std::string fileName = lastActive;
    // Earlier versions recorded the "name" member: find the file that holds it.
    const ProfileFileNames names = storedNames();
    // Reading through the files is the fallback for a name with no file of its own. The first file
    // whose "name" member matches is taken, in the order of the listing.
    if (!isValidProfileName(lastActive) || !names.fileOf(lastActive)) {
        for (const auto& entry : names.entries()) {
            std::string ignored;
            auto contents = profilefiles::readRegularFile(profilesDir_ / entry.file, kMaxImportBytes, &ignored);
            if (!contents) continue;
            auto decoded = decodeProfileText(contents->bytes);
            if (decoded && sameName(decoded->name, lastActive)) {
                fileName = entry.name;
                break;
            }
        }
    }
    // If the search found nothing, this fails on the recorded name and supplies the reason. If it
    // found a file, load() records that file's name as last used, so the next start finds it
    // directly.
    auto profile = load(fileName, why);
    // The listed name replaces the "name" member, so that a later save goes to the file that was
    // loaded.
    if (profile) profile->name = fileName;
    return profile;
}

void ProfileManager::rememberLastUsed(std::string_view name) { defaults_.setString(kLastUsedKey, std::string(name)); }

void ProfileManager::forgetLastUsed() { defaults_.remove(kLastUsedKey); }

// A start must not look for a profile the user deleted.
void ProfileManager::forgetLastUsedIf(std::string_view deleted) {
    // Deleting any other profile leaves the setting alone.
    if (const auto last = lastUsedName(); last && sameName(*last, deleted)) forgetLastUsed();
}

std::optional<std::string> ProfileManager::lastUsedName() const { return defaults_.getString(kLastUsedKey); }

bool ProfileManager::exportProfile(std::string_view name, const fs::path& target, const CarriedMembers& carried) {
    auto profile = load(name);
    if (!profile) {
        logger_.error("Cannot export missing profile: " + std::string(name));
        return false;
    }
    // Without `carried` an empty object is passed along with the profile.
    const auto text = encodeProfile(*profile, carried ? carried(*profile) : nlohmann::json::object());
    std::string error = text.error();
    if (!text || !writer_(target, *text, &error)) {
        logger_.error("Failed to export profile: " + error);
        return false;
    }
    logger_.info("Exported profile '" + profile->name + "' to " + target.filename().string());
    return true;
}

// Adds the file as a new profile and never replaces a stored one: with "Base" stored, the first
// candidate "Base" is taken and "Base (2)" is used. The name actually stored is returned, as it
// can differ from the one in the file.
std::optional<std::string> ProfileManager::importProfile(const fs::path& file, std::string* why,
                                                         const CarriedAdoption& adopt) {
    std::string error;
    auto profile = readAdoptedProfile(file, kMaxImportBytes, &error, adopt);
    if (!profile) {
        logger_.error("Failed to import profile: " + error);
        if (why) *why = error;
        return std::nullopt;
    }
    // The name comes from the "name" member and not from the file's own name, which is what
    // importFolder() goes by.
    profile->name = importedName(profile->name);
    // The first candidate is the name itself, so a refused name stops here.
    auto storedName = freeName(profile->name, [](int n) { return n == 1 ? std::string() : " (" + numtext::integer(n) + ")"; });
    if (!storedName) {
        if (why) *why = "its name '" + profilefiles::printable(profile->name) + "' is refused: " + newNameProblem(profile->name);
        return std::nullopt;
    }
    profile->name = *storedName;
    // With a new id, importing the same file twice gives two separate profiles.
    profile->id = Uuid::random();
    if (!saveTo(*profile)) {
        if (why) *why = "the profile could not be written to " + profilesDir_.string();
        return std::nullopt;
    }
    return storedName;
}


}  // namespace veltro
