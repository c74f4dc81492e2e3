/*
 * Gathers the file-level helpers for profiles: error and name texts, folder listing, times, path
 * resolution and a content digest. Apart from the digest, whose steps share a running state, the
 * functions are independent of each other. Failures come back as values: an empty optional, a
 * fixed time, false or a fallback path.
 */
#include "Profiles/ProfileFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Utf8.hpp"

namespace veltro::profilefiles {

namespace fs = std::filesystem;

std::string errnoText(int error) {
    const char* text = ::strerrordesc_np(error);  // English, whatever the locale
    // The description is null for a number the C library does not know, which then reads "error
    // 9999".
    return text ? std::string(text) : "error " + numtext::integer(error);
}

std::pair<std::string, std::string> splitExtension(const std::string& fileName) {
    // Splits at the last dot and drops it: ".json" has an empty stem, and "name." gives the same
    // pair as "name".
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return {fileName, std::string()};
    return {fileName.substr(0, dot), fileName.substr(dot + 1)};
}

std::string lowerCased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps the result the same on every computer; under Turkish rules "I" would
    // become a dotless i.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// True only at the lead byte of the pair, and i must be a valid index into text. These controls
// take two bytes in UTF-8, C2 80 to C2 9F, so a test of single bytes would not find them.
bool isC1ControlAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

std::string printable(std::string_view name) {
    // Counts bytes of the name before escaping; the text can be up to four times as long, since
    // one byte may become "\xNN".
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
    // A failed increment(ec) turns the iterator into the end iterator, so the loop ends without
    // looking at ec. Without this check a partly read folder would pass for a complete list.
    if (ec) return failed();
    return names;
}

ProfileManager::TimePoint timePointOf(const struct timespec& ts) {
    using namespace std::chrono;
    // The explicit cast is needed because the clock's tick may be coarser than a nanosecond.
    return ProfileManager::TimePoint(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

ProfileManager::TimePoint modificationTime(const fs::path& path) {
    struct stat st {};
    // Follows symbolic links, so the time is the target's; a path that cannot be read gets
    // kDistantPast instead of an error.
    if (::stat(path.c_str(), &st) != 0) return ProfileManager::kDistantPast;
    return timePointOf(st.st_mtim);
}

bool entryExists(const fs::path& path) {
    struct stat st {};
    // lstat() looks at the entry itself, so a link whose target is gone still counts as existing
    // and its name as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and tidies the rest as text, so the path
    // need not exist yet.
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) result = fs::absolute(path, ec).lexically_normal();
    // "/a/b/" has an empty last component and becomes "/a/b", so both spellings give one path. The
    // root has no relative part and is left alone, as it has no parent to fall back to.
    if (result.has_relative_path() && result.filename().empty()) result = result.parent_path();
    return result;
}

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n has to lie between 1 and 31, since a shift by 32 is undefined.
constexpr std::uint32_t rotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into state with the SHA-256 compression step. The block is first spread
// over 64 words, then each of 64 rounds uses one of them.
void digestBlock(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // auto copies the array, so state still holds the values from before the block when they are
    // added back at the end.
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                                 kRoundConstants[i] + w[i];
        const std::uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables shift by one place, from h backwards; in another order a value would be
        // overwritten before it had been passed on.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> added = {a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < 8; ++i) state[i] += added[i];
}

}  // namespace

// Computes SHA-256 over the bytes: full blocks are read in place and only the remainder is copied
// for padding. The result is 64 lowercase hexadecimal digits, for empty input too.
std::string contentDigest(std::string_view bytes) {
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Rounded down to full blocks: 130 bytes give 128 here and a rest of 2.
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) digestBlock(state, data + at);
    // The rest, a one bit, zeros, and the length in bits: one or two blocks.
    std::array<unsigned char, 128> tail{};
    const std::size_t rest = bytes.size() - whole;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0) std::memcpy(tail.data(), data + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes must fit after the rest: 55 + 1 + 8 fills one block
    // exactly, while a rest of 56 needs a second.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // The length goes into the last eight bytes with its highest byte first, so the loop fills
    // them from the end.
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) digestBlock(state, tail.data() + at);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(word >> shift) & 0xF];
    return text;
}

}  // namespace veltro::profilefiles
