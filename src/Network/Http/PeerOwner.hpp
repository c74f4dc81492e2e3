#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltro::peerowner {

// An IPv4 address in network byte order, and a port.
struct Endpoint {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
};

// The user owning the socket at `client` connected to `server`, found in the
// text of the kernel's TCP socket table (/proc/net/tcp, or tcp6 when `ipv6`,
// where IPv4 addresses appear mapped). Entries no process holds any more
// (orphaned or in TIME_WAIT) tell no owner.
std::optional<unsigned> ownerInTable(std::string_view table, bool ipv6, const Endpoint& client,
                                     const Endpoint& server);

// What the kernel's socket lookup (socket diagnostics over netlink) said of a
// connection's client end: its owner, that no process holds such a socket
// (gone, or in TIME_WAIT), or that it could not look.
struct KernelAnswer {
    enum class Kind { Owner, NoSocket, Unavailable };
    Kind kind;
    unsigned uid;
};
KernelAnswer kernelClientOwner(const Endpoint& client, const Endpoint& server);

// The owner of a loopback connection's client end: the kernel's socket lookup,
// whose "no such socket" is final; only where it cannot look, /proc/net/tcp and
// then /proc/net/tcp6. nullopt when none names it.
std::optional<unsigned> loopbackClientOwner(const Endpoint& client, const Endpoint& server);

// Who listens on `port` of 127.0.0.1 or of every address, as far as this user may
// see: the owning user always (the socket table), the process only when its
// descriptors can be read (the user's own, or any for root).
struct ListenerHolder {
    unsigned uid = 0;
    std::string userName;  // empty when the user database names no one
    int pid = 0;           // 0 when no readable process holds it
    std::string command;
};
std::optional<ListenerHolder> holderInTable(std::string_view table, bool ipv6, std::uint16_t port,
                                            std::uint64_t* inode = nullptr);
std::optional<ListenerHolder> listenerHolder(std::uint16_t port);
// "user alice (uid 1001), process nc (pid 4242)", as much of it as is known; the names
// with control characters written out (printableText).
std::string describe(const ListenerHolder& holder);

}  // namespace veltro::peerowner
