/*
 * Feeds literal byte strings to RequestAccumulator and compares what it decides: keep reading,
 * hand the request on, reply with an error status, or drop the connection. A table of requests
 * goes through a helper that cuts the bytes into reads of a chosen size, so an outcome that
 * depends on where the reads fall shows up as a failure. The tests after the table call the
 * accumulator directly where the exact read boundary or its recorded state matters. The last test
 * checks the UTF-8 validator on its own.
 */
#include "Network/Http/RequestAccumulator.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Text/Utf8.hpp"

namespace veltro {
namespace {

using Kind = RequestAccumulator::Step::Kind;

struct Outcome {
    Kind kind;
    int status = 0;
    std::string message;
    std::string request;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "kind " << static_cast<int>(o.kind) << " status " << o.status << " '" << o.message << "' request of "
              << o.request.size() << " bytes";
}

// Copies the message and the request into owned strings, because the second run() overload returns
// the Outcome after its accumulator is destroyed. The request is taken only for HandOn, so the
// expected values of the other kinds carry an empty one.
Outcome outcomeOf(const RequestAccumulator& acc, const RequestAccumulator::Step& step) {
    return Outcome{step.kind, step.status, std::string(step.message),
                   step.kind == Kind::HandOn ? std::string(acc.request()) : std::string()};
}

// Feeds `bytes` in reads of at most `piece` bytes (and never more than the
// accumulator asks for), then the peer's end when `peerFinishes`.
Outcome run(RequestAccumulator& acc, const std::string& bytes, std::size_t piece, bool peerFinishes) {
    RequestAccumulator::Step step;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // The loop relies on nextReadSize() being at least 1 while more is wanted; a zero would
        // leave pos where it is and never end.
        const std::size_t n = std::min({piece, acc.nextReadSize(), bytes.size() - pos});
        step = acc.feed(std::string_view(bytes).substr(pos, n), false);
        pos += n;
        // The first step that is not ReadMore ends the run and the remaining bytes stay unfed.
        // With "EXTRA" after a GET, one-byte reads never reach it, while one large read hands it
        // over together with the request and the accumulator has to cut it off.
        if (step.kind != Kind::ReadMore) return outcomeOf(acc, step);
        EXPECT_EQ(step.readSize, acc.nextReadSize());
    }
    // For an empty input the loop above never runs, so this call alone produces the outcome of
    // "peer closes without sending".
    if (peerFinishes) step = acc.feed({}, true);
    return outcomeOf(acc, step);
}

Outcome run(const std::string& bytes, std::size_t piece, bool peerFinishes) {
    RequestAccumulator acc;
    return run(acc, bytes, piece, peerFinishes);
}

Outcome handOn(std::string request) { return {Kind::HandOn, 0, "", std::move(request)}; }
Outcome reply(int status, std::string message) { return {Kind::Reply, status, std::move(message), ""}; }
Outcome drop() { return {Kind::Drop, 0, "", ""}; }
Outcome reading() { return {Kind::ReadMore, 0, "", ""}; }

struct Case {
    const char* name;
    std::string bytes;
    bool peerFinishes;
    Outcome expected;
};

// The header line is passed without its line end, which is added here with the empty line. A
// caller can pass two headers by joining them with CRLF, and the body need not match the stated
// length.
std::string post(const std::string& contentLengthLine, const std::string& body) {
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1:19877\r\n" + contentLengthLine + "\r\n\r\n" + body;
}

std::vector<Case> cases() {
    const std::string get = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:19877\r\n\r\n";
    std::vector<Case> c;
    c.push_back({"plain GET", get, false, handOn(get)});
    c.push_back({"bytes after the empty line are not part of it", get + "EXTRA", false, handOn(get)});
    c.push_back({"body of Content-Length", post("Content-Length: 5", "hello"), false,
                 handOn(post("Content-Length: 5", "hello"))});
    c.push_back({"name in upper case with spaces", post("  CONTENT-LENGTH \t:  3  ", "abc"), false,
                 handOn(post("  CONTENT-LENGTH \t:  3  ", "abc"))});
    // A missing value counts as no header, so "zz" is not a body and the request ends at the empty
    // line. A value made only of spaces, in the next case, is an error instead.
    c.push_back({"nothing after the colon is skipped", post("Content-Length:", "zz"), false,
                 handOn(post("Content-Length:", ""))});
    c.push_back({"only spaces", post("Content-Length:   ", ""), false, reply(400, "Invalid Content-Length")});
    c.push_back({"negative", post("Content-Length: -1", ""), false, reply(400, "Invalid Content-Length")});
    c.push_back({"minus zero", post("Content-Length: -0", ""), false, handOn(post("Content-Length: -0", ""))});
    c.push_back({"plus sign", post("Content-Length: +2", "ok"), false, handOn(post("Content-Length: +2", "ok"))});
    c.push_back({"digits then a letter", post("Content-Length: 12a", ""), false,
                 reply(400, "Invalid Content-Length")});
    // This is 2^63, one more than a signed 64-bit integer holds, so it fails as a number with 400.
    // The next case is one less: it parses, and is then refused for its size with 413.
    c.push_back({"beyond 64 bits", post("Content-Length: 9223372036854775808", ""), false,
                 reply(400, "Invalid Content-Length")});
    c.push_back({"largest 64-bit value is too large a body", post("Content-Length: 9223372036854775807", ""), false,
                 reply(413, "Request body too large")});
    // The 100 is replaced by 2, so "ab" completes the body. The following case shows that a later
    // valid header does not make up for an earlier invalid one.
    c.push_back({"later valid header wins", post("Content-Length: 100\r\nContent-Length: 2", "ab"), false,
                 handOn(post("Content-Length: 100\r\nContent-Length: 2", "ab"))});
    c.push_back({"an invalid one anywhere", post("Content-Length: x\r\nContent-Length: 2", "ab"), false,
                 reply(400, "Invalid Content-Length")});
    // Only CRLF ends a line, so the Content-Length text belongs to the request line. No body is
    // expected and the request is complete at the empty line.
    c.push_back({"a bare LF ends no line", "GET / HTTP/1.1\nContent-Length: 5\r\nHost: h:1\r\n\r\n", false,
                 handOn("GET / HTTP/1.1\nContent-Length: 5\r\nHost: h:1\r\n\r\n")});
    c.push_back({"no Host", "GET /status HTTP/1.1\r\n\r\n", false, reply(400, "Missing Host header")});
    c.push_back({"an empty Host is none", "GET /status HTTP/1.1\r\nHost:\r\n\r\n", false,
                 reply(400, "Missing Host header")});
    c.push_back({"no Host on HTTP/1.0 either", "GET /status HTTP/1.0\r\n\r\n", false,
                 reply(400, "Missing Host header")});
    c.push_back({"body above the limit is refused unread", post("Content-Length: 1048577", ""), false,
                 reply(413, "Request body too large")});
    const std::string maxBody(1'048'576, 'b');
    c.push_back({"body at the limit", post("Content-Length: 1048576", maxBody), false,
                 handOn(post("Content-Length: 1048576", maxBody))});
    // The limit is inclusive: exactly 65,536 bytes still leave room for another read, and one more
    // byte without an empty line gives 431.
    c.push_back({"65536 bytes without an empty line keep reading", std::string(65'536, 'h'), false, reading()});
    c.push_back({"65537 bytes without an empty line", std::string(65'537, 'h'), false,
                 reply(431, "Headers too large")});
    c.push_back({"peer closes without sending", "", true, drop()});
    // Before the header block is complete a close is dropped without a reply; in the next case the
    // headers are complete and 5 of 10 body bytes have come, so a 400 is due.
    c.push_back({"peer closes inside the header block", "GET / HTTP/1.1\r\nHost: x\r\n", true, drop()});
    c.push_back({"peer closes inside the body", post("Content-Length: 10", "short"), true,
                 reply(400, "Incomplete request body")});
    c.push_back({"body not UTF-8", post("Content-Length: 2", "\xC3\x28"), false,
                 reply(400, "Invalid request encoding")});
    c.push_back({"header block not UTF-8", "GET /\xFF HTTP/1.1\r\nHost: h:1\r\n\r\n", false,
                 reply(400, "Invalid request encoding")});
    // Three plus four bytes make the length of 7. One-byte reads split both characters, so the
    // encoding cannot be judged one read at a time.
    c.push_back({"multi-byte text split anywhere", post("Content-Length: 7", "\xE2\x82\xAC\xF0\x9D\x84\x9E"), false,
                 handOn(post("Content-Length: 7", "\xE2\x82\xAC\xF0\x9D\x84\x9E"))});
    return c;
}

// One-byte reads put a boundary inside each CRLF and multi-byte character, and seven-byte reads
// put boundaries at shifting places. Each run starts with a fresh accumulator.
TEST(RequestAccumulator, EveryCaseHasTheSameOutcomeWholeAndByteByByte) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.bytes, RequestAccumulator::kMaxReadBytes, c.peerFinishes), c.expected);
        EXPECT_EQ(run(c.bytes, 1, c.peerFinishes), c.expected);
        EXPECT_EQ(run(c.bytes, 7, c.peerFinishes), c.expected);
    }
}

// Three body bytes come with the headers, leaving 99,997, which is capped to a read of 65,536.
// After that read 34,461 remain, and the next read asks for just those, so it does not run past
// the body.
TEST(RequestAccumulator, ReadsAreSizedToTheRestOfTheBody) {
    RequestAccumulator acc;
    EXPECT_EQ(acc.nextReadSize(), 65'536u);
    const auto step = acc.feed("POST / HTTP/1.1\r\nHost: h:1\r\nContent-Length: 100000\r\n\r\nabc", false);
    EXPECT_EQ(step.kind, Kind::ReadMore);
    ASSERT_TRUE(acc.expectedBytes().has_value());
    EXPECT_EQ(step.readSize, 65'536u);
    acc.feed(std::string(65'536, 'x'), false);
    EXPECT_EQ(acc.nextReadSize(), *acc.expectedBytes() - acc.bufferedBytes());
    EXPECT_EQ(acc.nextReadSize(), 100'000u - 3 - 65'536);
}

// The head is 30 bytes plus 65,520, or 65,550. The first read stops exactly at the limit, and the
// second brings the last 14 bytes and the empty line, so the block is accepted although it ends
// beyond 65,536.
TEST(RequestAccumulator, EmptyLineInTheReadThatCrossedTheHeaderLimitIsAccepted) {
    const std::string head = "GET / HTTP/1.1\r\nHost: h:1\r\nX: " + std::string(65'520, 'a');
    RequestAccumulator acc;
    ASSERT_EQ(acc.feed(head.substr(0, 65'536), false).kind, Kind::ReadMore);
    const auto step = acc.feed(head.substr(65'536) + "\r\n\r\n", false);
    EXPECT_EQ(step.kind, Kind::HandOn);
    EXPECT_EQ(acc.request(), head + "\r\n\r\n");
}

TEST(RequestAccumulator, MoreThanTheWholeLimitBufferedIsRefused) {
    // A header block found past 64 KiB plus the largest body exceeds the buffer limit.
    const std::string head =
        "POST / HTTP/1.1\r\nHost: h:1\r\nContent-Length: 1048576\r\nX: " + std::string(65'536, 'a') + "\r\n\r\n";
    RequestAccumulator acc;
    // The header block is 65,596 bytes long, so reads of 65,536 put its empty line in the second
    // read and the header limit does not apply. One-byte reads would end in 431 before reaching
    // the total limit.
    const auto outcome = run(acc, head + std::string(1'048'576, 'b'), 65'536, false);
    EXPECT_EQ(outcome, reply(413, "Request too large"));
}

// Names match in any letter case, spaces around the value are removed, values keep their order of
// arrival, and the empty Host adds no entry.
TEST(RequestAccumulator, RecordsEveryHostAndOriginValue) {
    RequestAccumulator acc;
    acc.feed(
        "GET / HTTP/1.1\r\nHost: a:1\r\nhOsT :  b:2 \r\norigin: http://x\r\nHost:\r\nOrigin:null\r\n\r\n", false);
    EXPECT_EQ(acc.hosts(), (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(acc.origins(), (std::vector<std::string>{"http://x", "null"}));
}

// After finish() the rest of the header block is answered with Drop, and the half request buffered
// earlier is not exposed.
TEST(RequestAccumulator, NothingChangesAfterItFinished) {
    RequestAccumulator acc;
    acc.feed("GET / HT", false);
    acc.finish();
    EXPECT_EQ(acc.feed("TP/1.1\r\n\r\n", false).kind, Kind::Drop);
    EXPECT_TRUE(acc.request().empty());
}

TEST(Utf8, StrictValidation) {
    struct Row {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The overlong rows spell a character in more bytes than it needs: C0 AF would decode to 2F, a
    // plain slash. F4 90 80 80 would be U+110000, one past the largest code point. The NUL row
    // passes its length, since building the string from the literal alone would stop after "a".
    const Row rows[] = {
        {"ascii", "plain", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at the end", "ok\xE2\x82", false},
        {"lone continuation", "\x80", false},
        {"bad continuation", "\xE2\x28\xA1", false},
        {"never used byte", "\xFF", false},
        {"NUL is a character", std::string("a\0b", 3), true},
    };
    for (const auto& row : rows) EXPECT_EQ(isValidUtf8(row.bytes), row.valid) << row.name;
}

}  // namespace
}  // namespace veltro
