// Feeds arbitrary bytes to the request reader in pieces, checks its limits and
// that the outcome does not depend on how the bytes were split, and runs the
// Host/Origin guard over whatever header values it recorded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Network/Http/RequestAccumulator.hpp"
#include "Network/Http/RequestGuard.hpp"
#include "Platform/Text/Utf8.hpp"

namespace {

using veltro::RequestAccumulator;

// Aborting works in builds where NDEBUG disables assert, and the fuzzer records it as a crash
// together with the input.
void check(bool condition) {
    if (!condition) std::abort();
}

RequestAccumulator::Step run(RequestAccumulator& acc, std::string_view bytes, std::size_t piece, bool peerFinishes) {
    RequestAccumulator::Step step;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t limit = acc.nextReadSize();
        // A limit of at least 1, with a piece of at least 1, makes every pass consume a byte, so
        // the loop ends.
        check(limit >= 1 && limit <= RequestAccumulator::kMaxReadBytes);
        std::size_t n = piece < limit ? piece : limit;
        if (n > bytes.size() - pos) n = bytes.size() - pos;
        step = acc.feed(bytes.substr(pos, n), false);
        pos += n;
        // The buffer limit is tested after a read is added, so the buffer may exceed it by up to
        // one read.
        check(acc.bufferedBytes() <= RequestAccumulator::kMaxBufferedBytes + RequestAccumulator::kMaxReadBytes);
        if (step.kind != RequestAccumulator::Step::Kind::ReadMore) return step;
    }
    if (peerFinishes) step = acc.feed({}, true);
    return step;
}

}  // namespace

// The first two bytes are settings and the rest is the request stream. data[0] gives a piece of 1
// to 64 bytes (130 % 64 + 1 is 3), bit 0 of data[1] decides whether the peer finishes, and bit 1
// picks the port.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] % 64) + 1;
    const bool peerFinishes = (data[1] & 1) != 0;
    const std::uint16_t port = data[1] & 2 ? 19877 : 8080;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    RequestAccumulator whole;
    const auto a = run(whole, bytes, RequestAccumulator::kMaxReadBytes, peerFinishes);
    RequestAccumulator split;
    const auto b = run(split, bytes, piece, peerFinishes);
    // Above this size the split may change the outcome: an empty line arriving in the read that
    // crosses the header limit is accepted, while smaller reads hit the limit first and get 431.
    if (bytes.size() <= RequestAccumulator::kMaxHeaderBytes) {
        check(a.kind == b.kind && a.status == b.status && a.message == b.message);
        check(whole.request() == split.request());
        check(whole.hosts() == split.hosts() && whole.origins() == split.origins());
    }
    if (a.kind == RequestAccumulator::Step::Kind::HandOn) {
        check(whole.expectedBytes().has_value() && whole.request().size() == *whole.expectedBytes());
        check(veltro::isValidUtf8(whole.request()));
        check(whole.request().find("\r\n\r\n") != std::string_view::npos);
        const auto refusal = veltro::RequestGuard::check(whole.hosts(), whole.origins(), port);
        // With no Host or Origin value recorded the guard has nothing to refuse, whichever port
        // was picked.
        if (whole.hosts().empty() && whole.origins().empty()) check(!refusal);
    }
    if (a.kind == RequestAccumulator::Step::Kind::Reply) check(a.status == 400 || a.status == 413 || a.status == 431);
    return 0;
}
