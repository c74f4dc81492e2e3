#include "Network/Http/PeerOwner.hpp"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <pwd.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Text/Utf8.hpp"

namespace veltro::peerowner {

namespace {

constexpr std::string_view kTimeWait = "06";

// "0100007F:1F90": each group of eight hex digits is one 32-bit word as the
// kernel holds it (network byte order read as a native word), then the port.
std::optional<Endpoint> parseEndpoint(std::string_view text, bool ipv6) {
    const std::size_t colon = text.find(':');
    const std::size_t words = ipv6 ? 4 : 1;
    if (colon != words * 8) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        const char* begin = text.data() + w * 8;
        const auto [end, ec] = std::from_chars(begin, begin + 8, word, 16);
        if (ec != std::errc() || end != begin + 8) return std::nullopt;
        std::memcpy(bytes.data() + w * 4, &word, 4);
    }
    unsigned port = 0;
    const auto portText = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port, 16);
    if (ec != std::errc() || end != portText.data() + portText.size() || port > 0xFFFF) return std::nullopt;
    Endpoint endpoint;
    endpoint.port = static_cast<std::uint16_t>(port);
    if (!ipv6) {
        std::memcpy(endpoint.address.data(), bytes.data(), 4);
        return endpoint;
    }
    // Only an IPv4-mapped address (::ffff:a.b.c.d) can be the client of an IPv4 listener.
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), kMapped, sizeof kMapped) != 0) return std::nullopt;
    std::memcpy(endpoint.address.data(), bytes.data() + 12, 4);
    return endpoint;
}

bool same(const Endpoint& a, const Endpoint& b) { return a.address == b.address && a.port == b.port; }

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A file's whole text; empty when it cannot be read.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The table's first line, taken off the table.
std::string_view takeLine(std::string_view& table) {
    const std::size_t newline = table.find('\n');
    const std::string_view line = table.substr(0, newline);
    table = newline == std::string_view::npos ? std::string_view() : table.substr(newline + 1);
    return line;
}

std::optional<unsigned> ownerInFile(const char* path, bool ipv6, const Endpoint& client, const Endpoint& server) {
    return ownerInTable(readText(path), ipv6, client, server);
}

constexpr unsigned char kTcpTimeWait = 6;

// The calling thread's socket-diagnostics socket, opened at its first lookup and kept; -1 when
// none can be opened. A receive that fails or waits too long drops it, to be opened afresh.
thread_local int tDiagnosticsSocket = -1;
thread_local std::uint32_t tSequence = 0;

void dropDiagnosticsSocket() {
    if (tDiagnosticsSocket >= 0) ::close(tDiagnosticsSocket);
    tDiagnosticsSocket = -1;
}

int diagnosticsSocket() {
    if (tDiagnosticsSocket >= 0) return tDiagnosticsSocket;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Closed with the thread.
    struct Closer {
        ~Closer() { dropDiagnosticsSocket(); }
    };
    thread_local Closer closer;
    static_cast<void>(closer);
    tDiagnosticsSocket = fd;
    return fd;
}

std::uint32_t nextSequence() { return ++tSequence; }

// Asks the kernel for the one socket with exactly these ends (a socket-diagnostics
// lookup), which costs the same however many sockets the machine holds.
// `seen`: set when the kernel found such a socket, whatever it said of it.
KernelAnswer ownerFromKernel(bool ipv6, const Endpoint& client, const Endpoint& server, bool* seen = nullptr) {
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = htons(client.port);
    request.body.id.idiag_dport = htons(server.port);
    // An IPv6 socket reaches an IPv4 listener through mapped addresses (::ffff:a.b.c.d).
    const std::size_t word = ipv6 ? 3 : 0;
    if (ipv6) {
        request.body.id.idiag_src[2] = htonl(0xFFFF);
        request.body.id.idiag_dst[2] = htonl(0xFFFF);
    }
    std::memcpy(&request.body.id.idiag_src[word], client.address.data(), 4);
    std::memcpy(&request.body.id.idiag_dst[word], server.address.data(), 4);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const KernelAnswer unavailable{KernelAnswer::Kind::Unavailable, 0};
    const KernelAnswer noSocket{KernelAnswer::Kind::NoSocket, 0};
    // One socket per thread for all lookups: a flood of connections costs no socket of its own each.
    const int fd = diagnosticsSocket();
    if (fd < 0) return unavailable;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) std::array<char, 4096> reply{};
    ssize_t received = -1;
    request.header.nlmsg_seq = nextSequence();
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        // Answers of an earlier lookup that gave up waiting are skipped by their number.
        for (int tries = 0; tries < 4; ++tries) {
            received = ::recv(fd, reply.data(), reply.size(), 0);
            if (received < static_cast<ssize_t>(sizeof(nlmsghdr)) ||
                reinterpret_cast<const nlmsghdr*>(reply.data())->nlmsg_seq == request.header.nlmsg_seq)
                break;
            received = -1;
        }
    }
    if (received < 0) dropDiagnosticsSocket();
    if (received < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return unavailable;
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply.data());
    if (header->nlmsg_len > static_cast<std::uint32_t>(received)) return unavailable;
    if (header->nlmsg_type == NLMSG_ERROR) {
        // "No such socket" is the kernel's answer; any other error means it could not look.
        nlmsgerr error;
        std::memcpy(&error, NLMSG_DATA(header), sizeof error);
        return error.error == -ENOENT ? noSocket : unavailable;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return unavailable;
    inet_diag_msg message;
    std::memcpy(&message, NLMSG_DATA(header), sizeof message);
    if (seen) *seen = true;
    // Entries no process holds any more (orphaned or in TIME_WAIT) tell no owner.
    if (message.idiag_state == kTcpTimeWait || message.idiag_inode == 0) return noSocket;
    return {KernelAnswer::Kind::Owner, message.idiag_uid};
}

}  // namespace

std::optional<unsigned> ownerInTable(std::string_view table, bool ipv6, const Endpoint& client,
                                     const Endpoint& server) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    while (!table.empty()) {
        const std::string_view line = takeLine(table);
        const auto f = fields(line);
        if (f.size() < 10) continue;
        const auto local = parseEndpoint(f[1], ipv6);
        const auto remote = parseEndpoint(f[2], ipv6);
        if (!local || !remote || !same(*local, client) || !same(*remote, server)) continue;
        if (f[3] == kTimeWait || f[9] == "0") continue;
        unsigned uid = 0;
        const auto [end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
        if (ec != std::errc() || end != f[7].data() + f[7].size()) continue;
        return uid;
    }
    return std::nullopt;
}

KernelAnswer kernelClientOwner(const Endpoint& client, const Endpoint& server) {
    bool seen = false;
    const KernelAnswer v4 = ownerFromKernel(false, client, server, &seen);
    // A client that closed at once (orphaned, or in TIME_WAIT) is final too: no second lookup.
    if (v4.kind == KernelAnswer::Kind::Owner || seen) return v4;
    const KernelAnswer v6 = ownerFromKernel(true, client, server);
    if (v6.kind == KernelAnswer::Kind::Owner) return v6;
    if (v4.kind == KernelAnswer::Kind::NoSocket && v6.kind == KernelAnswer::Kind::NoSocket) return v6;
    return {KernelAnswer::Kind::Unavailable, 0};
}

std::optional<unsigned> loopbackClientOwner(const Endpoint& client, const Endpoint& server) {
    const KernelAnswer answer = kernelClientOwner(client, server);
    if (answer.kind == KernelAnswer::Kind::Owner) return answer.uid;
    // The kernel's "no such socket" is final: a client gone before its accept costs
    // no scan of the whole table, however many of them a flood opens.
    if (answer.kind == KernelAnswer::Kind::NoSocket) return std::nullopt;
    // The socket tables as text, only where the kernel offers no lookup.
    if (auto owner = ownerInFile("/proc/net/tcp", false, client, server)) return owner;
    return ownerInFile("/proc/net/tcp6", true, client, server);
}

namespace {

constexpr std::string_view kListen = "0A";

// The process holding the socket `inode`, among those whose descriptors this user may read.
std::optional<std::pair<int, std::string>> processHolding(std::uint64_t inode) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::optional<std::pair<int, std::string>> found;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        int pid = 0;
        const std::string_view name(entry->d_name);
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        const std::string fdDir = "/proc/" + std::string(name) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (const dirent* fd = ::readdir(fds)) {
            std::array<char, 64> link{};
            const std::string path = fdDir + "/" + fd->d_name;
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
            if (n > 0 && std::string_view(link.data(), static_cast<std::size_t>(n)) == wanted) {
                std::string command = readText("/proc/" + std::string(name) + "/comm");
                // The kernel ends the name with one newline; what comes before it is the process's choice.
                if (!command.empty() && command.back() == '\n') command.pop_back();
                found.emplace(pid, std::move(command));
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::optional<ListenerHolder> holderInTable(std::string_view table, bool ipv6, std::uint16_t port,
                                            std::uint64_t* inode) {
    while (!table.empty()) {
        const std::string_view line = takeLine(table);
        const auto f = fields(line);
        if (f.size() < 10 || f[3] != kListen) continue;
        auto local = parseEndpoint(f[1], ipv6);
        // A listener on every IPv6 address ("::") takes the IPv4 ones too.
        if (!local && ipv6 && f[1].size() == 37 && f[1].substr(0, 33) == std::string(32, '0') + ":") {
            unsigned listened = 0;
            const auto [end, ec] = std::from_chars(f[1].data() + 33, f[1].data() + 37, listened, 16);
            if (ec == std::errc() && end == f[1].data() + 37) local = Endpoint{{0, 0, 0, 0}, static_cast<std::uint16_t>(listened)};
        }
        if (!local || local->port != port) continue;
        static constexpr std::array<std::uint8_t, 4> kLoopback{127, 0, 0, 1};
        static constexpr std::array<std::uint8_t, 4> kAny{0, 0, 0, 0};
        if (local->address != kLoopback && local->address != kAny) continue;
        ListenerHolder holder;
        const auto [end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), holder.uid);
        if (ec != std::errc() || end != f[7].data() + f[7].size()) continue;
        if (inode) {
            *inode = 0;
            std::from_chars(f[9].data(), f[9].data() + f[9].size(), *inode);
        }
        return holder;
    }
    return std::nullopt;
}

std::optional<ListenerHolder> listenerHolder(std::uint16_t port) {
    std::uint64_t inode = 0;
    auto holder = holderInTable(readText("/proc/net/tcp"), false, port, &inode);
    if (!holder) holder = holderInTable(readText("/proc/net/tcp6"), true, port, &inode);
    if (!holder) return std::nullopt;
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(holder->uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result)
        holder->userName = result->pw_name;
    if (inode != 0) {
        if (auto process = processHolding(inode)) {
            holder->pid = process->first;
            holder->command = std::move(process->second);
        }
    }
    return holder;
}

// The user and process names are another account's choice: written out printable.
std::string describe(const ListenerHolder& holder) {
    std::string text = "user ";
    text += holder.userName.empty() ? std::to_string(holder.uid)
                                    : printableText(holder.userName) + " (uid " + std::to_string(holder.uid) + ")";
    if (holder.pid > 0)
        text += ", process " + printableText(holder.command) + " (pid " + std::to_string(holder.pid) + ")";
    return text;
}

}  // namespace veltro::peerowner
