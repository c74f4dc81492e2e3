#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// Reads one HTTP/1.1 request from the bytes of one connection. Pure state: the
// socket code feeds what each read delivered and does what the step says.
class RequestAccumulator {
public:
    static constexpr std::size_t kMaxReadBytes = 65'536;
    static constexpr std::size_t kMaxHeaderBytes = 65'536;
    static constexpr std::int64_t kMaxBodyBytes = 1'048'576;
    static constexpr std::size_t kMaxBufferedBytes = 1'114'112;

    struct Step {
        enum class Kind {
            ReadMore,  // issue another read of at most readSize bytes
            HandOn,    // request() is complete
            Reply,     // answer with status and {"error": message}
            Drop,      // close without a response
        };
        Kind kind = Kind::ReadMore;
        std::size_t readSize = 0;
        int status = 0;
        std::string_view message;

        bool operator==(const Step&) const = default;
    };

    // The size of the next read.
    std::size_t nextReadSize() const;
    // One read's outcome: the bytes it delivered (possibly none) and whether the
    // peer has finished sending. After the request is finished nothing changes
    // and the step is Drop.
    Step feed(std::string_view data, bool peerFinished);
    // Reading has ended for another reason (the deadline).
    void finish() { finished_ = true; }
    bool finished() const { return finished_; }

    std::size_t bufferedBytes() const { return bytes_.size(); }
    std::optional<std::size_t> expectedBytes() const { return expectedBytes_; }
    // The request text (header block and body); complete after HandOn.
    std::string_view request() const;
    // Every Host and Origin value of the header block, in order.
    const std::vector<std::string>& hosts() const { return hosts_; }
    const std::vector<std::string>& origins() const { return origins_; }

private:
    Step reply(int status, std::string_view message);
    Step afterHeaderFound(std::size_t headerEnd);
    Step checkBody(bool peerFinished);

    std::string bytes_;
    std::size_t searchFrom_ = 0;
    std::optional<std::size_t> expectedBytes_;
    std::size_t bodyStart_ = 0;
    bool finished_ = false;
    std::vector<std::string> hosts_;
    std::vector<std::string> origins_;
};

}  // namespace veltro
