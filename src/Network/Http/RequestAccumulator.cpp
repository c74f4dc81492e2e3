/*
 * Collects the bytes of one connection until a whole HTTP request is held, and answers each read
 * with the next step. While expectedBytes_ is unset, feed looks for the blank line that ends the
 * headers. afterHeaderFound then takes the body length, hosts and origins from the header block
 * and sets expectedBytes_, after which checkBody compares the buffer with that total. Bytes that
 * come in the same read as the headers therefore count towards the body at once. Once finished_ is
 * set, later feeds yield Drop and leave the buffer as it is.
 */
#include "Network/Http/RequestAccumulator.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Text/Utf8.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Folds only ASCII letters of `text`; `lower` must already be in lower case or nothing matches.
bool equalsLowerCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// An optional sign followed by ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> readDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Checks before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, digit 8 passes and gives exactly the minimum, while digit 9 makes
        // the bound -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

// The step keeps only a view of `message`, so the text must outlive it; the callers here pass
// string literals.
RequestAccumulator::Step makeStep(RequestAccumulator::Step::Kind kind, std::size_t readSize = 0, int status = 0,
                                  std::string_view message = {}) {
    RequestAccumulator::Step step;
    step.kind = kind;
    step.readSize = readSize;
    step.status = status;
    step.message = message;
    return step;
}

}  // namespace

std::size_t RequestAccumulator::nextReadSize() const {
    if (!expectedBytes_) return kMaxReadBytes;
    const std::size_t remaining = *expectedBytes_ > bytes_.size() ? *expectedBytes_ - bytes_.size() : 0;
    // Never asks for zero bytes. With 150 expected and 120 buffered the next read is 30; a large
    // body is read in pieces of at most kMaxReadBytes.
    return std::clamp<std::size_t>(remaining, 1, kMaxReadBytes);
}

// Empty until the headers are parsed, and cut at the expected length, so surplus bytes stay out.
// The view points into bytes_ and may dangle after a feed that appends.
std::string_view RequestAccumulator::request() const {
    std::string_view all = bytes_;
    if (expectedBytes_) return all.substr(0, std::min(*expectedBytes_, all.size()));
    return {};
}

RequestAccumulator::Step RequestAccumulator::reply(int status, std::string_view message) {
    finished_ = true;
    return makeStep(Step::Kind::Reply, 0, status, message);
}

RequestAccumulator::Step RequestAccumulator::feed(std::string_view data, bool peerFinished) {
    if (finished_) return makeStep(Step::Kind::Drop);
    const std::size_t before = bytes_.size();
    bytes_.append(data);
    if (bytes_.size() > kMaxBufferedBytes) return reply(413, "Request too large");

    if (!expectedBytes_) {
        // Resume just before the previous end: a terminator may straddle two reads.
        searchFrom_ = before >= kHeaderEnd.size() - 1 ? before - (kHeaderEnd.size() - 1) : 0;
        // With 10 bytes held before this read, the search starts at 7: up to three bytes of the
        // terminator may already be there.
        const auto found = std::string_view(bytes_).find(kHeaderEnd, searchFrom_);
        if (found == std::string_view::npos) {
            // Tested before peerFinished, so an oversized header gets its 431 even when the peer
            // has stopped sending.
            if (bytes_.size() > kMaxHeaderBytes) return reply(431, "Headers too large");
            if (peerFinished) {
                finished_ = true;
                return makeStep(Step::Kind::Drop);
            }
            return makeStep(Step::Kind::ReadMore, nextReadSize());
        }
        const Step parsed = afterHeaderFound(found + kHeaderEnd.size());
        // ReadMore here only means the headers were accepted; the body may already be buffered, so
        // checkBody decides the real step.
        if (parsed.kind != Step::Kind::ReadMore) return parsed;
    }
    return checkBody(peerFinished);
}

RequestAccumulator::Step RequestAccumulator::afterHeaderFound(std::size_t headerEnd) {
    const std::string_view block = std::string_view(bytes_).substr(0, headerEnd);
    if (!isValidUtf8(block)) return reply(400, "Invalid request encoding");

    std::int64_t contentLength = 0;
    std::size_t pos = 0;
    while (pos < block.size()) {
        auto end = block.find("\r\n", pos);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view line = block.substr(pos, end - pos);
        pos = end + 2;
        const auto colon = line.find(':');
        // Passes over the request line when it has no colon, the closing blank line, and names
        // with nothing after the colon. "Host:" alone thus records no host, while "Host: " records
        // an empty one.
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == line.size()) continue;
        const std::string_view name = trimSpacesAndTabs(line.substr(0, colon));
        const std::string_view value = trimSpacesAndTabs(line.substr(colon + 1));
        if (equalsLowerCase(name, "content-length")) {
            const auto length = readDecimal(value);
            if (!length || *length < 0) return reply(400, "Invalid Content-Length");
            contentLength = *length;
        } else if (equalsLowerCase(name, "host")) {
            hosts_.emplace_back(value);
        } else if (equalsLowerCase(name, "origin")) {
            origins_.emplace_back(value);
        }
    }
    // HTTP/1.1 asks for a Host in every request; without one the guard could not tell whom it names.
    if (hosts_.empty()) return reply(400, "Missing Host header");
    if (contentLength > kMaxBodyBytes) return reply(413, "Request body too large");
    bodyStart_ = headerEnd;
    // The limit above keeps this sum from overflowing. Headers of 100 bytes with Content-Length 20
    // give 120; without a Content-Length the request ends with its headers.
    expectedBytes_ = headerEnd + static_cast<std::size_t>(contentLength);
    return makeStep(Step::Kind::ReadMore);
}

RequestAccumulator::Step RequestAccumulator::checkBody(bool peerFinished) {
    if (bytes_.size() >= *expectedBytes_) {
        finished_ = true;
        // The body is checked only when whole, because a multi-byte character may be split between
        // two reads.
        if (!isValidUtf8(request())) return makeStep(Step::Kind::Reply, 0, 400, "Invalid request encoding");
        if (!jsontext::nestedWithin(request().substr(bodyStart_)))
            return makeStep(Step::Kind::Reply, 0, 400, "Request body nested deeper than 64 levels");
        return makeStep(Step::Kind::HandOn);
    }
    if (peerFinished) return reply(400, "Incomplete request body");
    return makeStep(Step::Kind::ReadMore, nextReadSize());
}

}  // namespace veltro
