// Loopback TCP on Linux: a non-blocking connect waited for with poll, socket
// time-outs for the blocking sends and receives, MSG_NOSIGNAL on every send;
// listener owners from NETLINK_SOCK_DIAG (with each IPv6 socket's IPv6-only
// flag) and /proc/<pid>/fd.
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A machine has far fewer listeners than this; more means a table we will not read.
constexpr std::size_t max_listeners_read = 65'536;
// Counts directory entries, the dot ones included; a process_holds_socket search that reaches it
// ends with the socket counted as not held.
constexpr std::size_t max_descriptors_read = 1'048'576;
// Bounds each single recv of the table, not the whole read.
constexpr int listener_table_receive_seconds = 2;
constexpr int tcp_listen_state = 10;  // TCP_LISTEN in the kernel's state numbering

SocketError socket_error(std::string_view call, int code) {
    // A blocking send or recv whose SO_SNDTIMEO or SO_RCVTIMEO runs out fails with EAGAIN, so that
    // code means a time-out here as much as ETIMEDOUT does.
    const bool timed_out = code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
    const Error error = os_error(call, code);
    return {timed_out ? SocketErrorKind::TimedOut : SocketErrorKind::Other, error.message, error.call};
}

void close_descriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    // The reference is reset so that a second close does nothing; otherwise it could hit an
    // unrelated descriptor that was given the same number since.
    descriptor = -1;
}

Status<SocketError> set_timeout(int descriptor, int option, std::chrono::milliseconds timeout) {
    // To the kernel a zero timeval means no time-out at all, so zero is refused rather than
    // letting a later call block without end.
    if (timeout.count() <= 0) return fail(SocketError{SocketErrorKind::Other, "Socket time-out must be positive"});
    timeval value{};
    // The whole seconds and the rest are split because tv_usec must stay below one million: 1500
    // ms becomes 1 s and 500000 us.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) != 0) return fail(socket_error("setsockopt", errno));
    return {};
}

// Waits for the connect in progress to finish within `limit`.
Status<SocketError> await_connect(int descriptor, const MonotonicClock& clock, MonotonicDuration limit) {
    const MonotonicInstant start = clock.now();
    // Adding a huge limit to the start would overflow, so such a limit becomes the latest instant
    // the clock can express.
    const MonotonicInstant deadline = limit > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + limit;
    for (;;) {
        // Rounding up keeps a remainder such as 0.4 ms from becoming a poll of 0 ms, which would
        // spin until the deadline. The clamp to 1000 ms makes the loop look at the given clock
        // again at least about once a second.
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(clock.wait_slice(deadline)).count();
        pollfd waiting{.fd = descriptor, .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::clamp<std::int64_t>(slice, 0, 1000)));
        // An interrupted poll is no failure; it falls through to the deadline check and then waits
        // again.
        if (ready < 0 && errno != EINTR) return fail(socket_error("poll", errno));
        if (ready > 0) break;
        // The deadline is checked after the poll, so even a limit of zero notices a connect that
        // has already finished.
        if (clock.now() >= deadline) return fail(SocketError{SocketErrorKind::TimedOut, "Connection timed out"});
    }
    // A writable socket says only that the connect is over, not that it worked. SO_ERROR holds the
    // outcome: 0 for connected, or an errno value such as ECONNREFUSED.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return fail(socket_error("getsockopt", errno));
    if (pending != 0) return fail(socket_error("connect", pending));
    return {};
}

// What the ownership check needs of one listening socket: the user it belongs to, and the inode
// that names it in the links under /proc/<pid>/fd.
struct Listener {
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
};

// Whether the attributes after an IPv6 socket's message say it is IPv6-only.
// Without the attribute it counts as dual-stack, which keeps it in the check.
bool ipv6_only(std::span<const unsigned char> attributes) {
    // The kernel's NLA_ALIGN and NLA_HDRLEN, without their sign-changing casts.
    constexpr auto align = [](std::size_t length) { return (length + 3) & ~std::size_t{3}; };
    // An nlattr takes 4 bytes, already a multiple of 4, so the value starts 4 bytes after the
    // attribute does.
    constexpr std::size_t header = align(sizeof(nlattr));
    std::size_t offset = 0;
    // The offset never passes the end of the span, so this unsigned subtraction cannot wrap.
    while (attributes.size() - offset >= header) {
        nlattr attribute{};
        std::memcpy(&attribute, attributes.data() + offset, sizeof attribute);
        // A length shorter than its own header would stop the walk from advancing, and one past
        // the end would read outside the message. Either ends the search with the dual-stack
        // answer.
        if (attribute.nla_len < header || attribute.nla_len > attributes.size() - offset) return false;
        // The mask strips the flag bits that netlink keeps in the top of the type field.
        if ((attribute.nla_type & NLA_TYPE_MASK) == INET_DIAG_SKV6ONLY && attribute.nla_len > header) {
            return attributes[offset + header] != 0;
        }
        // Attributes start at multiples of 4, so one of length 5 is followed by the next 8 bytes
        // on. The last may lack its padding, hence the limit to the end of the span.
        offset = std::min(offset + align(attribute.nla_len), attributes.size());
    }
    return false;
}

// True when a listener bound to `address` can take connections to 127.0.0.1:
// an IPv6 one only through a mapped address, which IPv6-only turns off.
bool reaches_loopback(const inet_diag_msg& message, std::span<const unsigned char> attributes) {
    if (message.idiag_family == AF_INET) {
        std::uint32_t address = 0;
        std::memcpy(&address, message.id.idiag_src, sizeof address);
        return address == htonl(INADDR_LOOPBACK) || address == htonl(INADDR_ANY);
    }
    if (ipv6_only(attributes)) return false;
    std::array<unsigned char, 16> address{};
    std::memcpy(address.data(), message.id.idiag_src, address.size());
    static constexpr std::array<unsigned char, 16> any{};
    static constexpr std::array<unsigned char, 16> mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    static constexpr std::array<unsigned char, 16> mapped_any{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
    return address == any || address == mapped_loopback || address == mapped_any;
}

// The listening TCP sockets of one address family on `port`.
Status<> read_listeners(std::uint8_t family, std::uint16_t port, std::vector<Listener>& found) {
    int descriptor = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (descriptor < 0) return fail(last_os_error("socket"));
    // Closes the netlink socket on every return below, the failing ones included.
    struct Closer {
        int& descriptor;
        ~Closer() { close_descriptor(descriptor); }
    } closer{descriptor};
    // Without a time-out, a reply that never finishes would block the caller for good; with it,
    // recv fails with EAGAIN and the read is reported as failed.
    timeval limit{.tv_sec = listener_table_receive_seconds, .tv_usec = 0};
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return fail(last_os_error("setsockopt"));

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // NLM_F_DUMP asks for all matching sockets instead of one. The port is not part of the
    // request, so it is compared for each message below.
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = family;
    query.request.sdiag_protocol = IPPROTO_TCP;
    // The field is a mask with one bit for each state, so state 10 is asked for as 1 << 10, which
    // is 1024.
    query.request.idiag_states = 1U << tcp_listen_state;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(descriptor, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return fail(last_os_error("sendto"));
    }

    std::vector<unsigned char> buffer(32'768);
    // Counts the sockets of the whole dump, across datagrams and whatever their port.
    std::size_t seen = 0;
    for (;;) {
        const ssize_t got = ::recv(descriptor, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error("recv"));
        }
        // The kernel's NLMSG_OK and NLMSG_NEXT, without their sign-changing casts.
        std::size_t offset = 0;
        // One datagram can carry several messages, and the dump can take several datagrams, so the
        // inner loop walks one and the outer loop fetches the next.
        const auto received = static_cast<std::size_t>(got);
        while (received - offset >= sizeof(nlmsghdr)) {
            nlmsghdr header{};
            std::memcpy(&header, buffer.data() + offset, sizeof header);
            if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > received - offset) {
                return fail("Cannot read the listener table");
            }
            // The end marker is the only way to succeed. A table cut short by an error or a
            // time-out is a failure, so a missing listener is never mistaken for an absent one.
            if (header.nlmsg_type == NLMSG_DONE) return {};
            if (header.nlmsg_type == NLMSG_ERROR) return fail("Cannot read the listener table");
            if (header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return fail("Cannot read the listener table");
            if (++seen > max_listeners_read) return fail("Too many listeners to read");
            inet_diag_msg message{};
            // The message is copied out because the byte buffer promises no alignment for its
            // type.
            std::memcpy(&message, buffer.data() + offset + NLMSG_HDRLEN, sizeof message);
            const std::size_t attributes_at = NLMSG_LENGTH(NLMSG_ALIGN(sizeof message));
            // The attributes begin after the two headers and run to the end of this message. The
            // start is capped at the message length because subspan must not be given an offset
            // past the end.
            const auto attributes = std::span<const unsigned char>(buffer.data() + offset, header.nlmsg_len)
                                        .subspan(std::min<std::size_t>(attributes_at, header.nlmsg_len));
            if (ntohs(message.id.idiag_sport) == port && reaches_loopback(message, attributes)) {
                found.push_back({message.idiag_uid, message.idiag_inode});
            }
            offset += NLMSG_ALIGN(header.nlmsg_len);
        }
        if (got == 0) return fail("Cannot read the listener table");
    }
}

// Whether one of `pid`'s open descriptors is the socket with `inode`.
Result<bool> process_holds_socket(std::uint32_t pid, std::uint64_t inode) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return fail(last_os_error("opendir"));
    // The link of a socket descriptor reads like socket:[12345], with the inode between the
    // brackets.
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    // The longest wanted text is 29 characters: 8 before the number, up to 20 digits and the
    // closing bracket. A longer target is cut at 64 and so cannot match by accident.
    std::array<char, 64> target{};
    bool held = false;
    std::size_t seen = 0;
    while (!held && seen++ < max_descriptors_read) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        // readlinkat writes no terminating zero, so the comparison uses the returned length. A
        // descriptor closed since it was listed makes the call fail and counts as no match.
        const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target.data(), target.size());
        held = length > 0 && std::string_view(target.data(), static_cast<std::size_t>(length)) == wanted;
    }
    ::closedir(listing);
    return held;
}

}  // namespace

Result<LoopbackConnection, SocketError> LoopbackConnection::connect(std::uint16_t port, const MonotonicClock& clock,
                                                                    MonotonicDuration limit) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (descriptor < 0) return fail(socket_error("socket", errno));
    // From here the object owns the descriptor, so each failing return below closes it.
    LoopbackConnection connection(descriptor);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A non-blocking connect normally reports EINPROGRESS and goes on in the background; any
        // other error is final.
        if (errno != EINPROGRESS) return fail(socket_error("connect", errno));
        if (auto connected = await_connect(descriptor, clock, limit); !connected) return connected.failure();
    }
    // Sends and receives block from here on, each bounded by its own time-out.
    const int flags = ::fcntl(descriptor, F_GETFL);
    // Clearing the flag also brings the socket time-outs into effect, since they apply to blocking
    // calls only.
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(socket_error("fcntl", errno));
    return connection;
}

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    if (this != &other) {
        close();
        // Leaving -1 behind keeps the moved-from object's destructor from closing the descriptor a
        // second time.
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() { close_descriptor(descriptor_); }

Status<SocketError> LoopbackConnection::set_send_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(descriptor_, SO_SNDTIMEO, timeout);
}

Status<SocketError> LoopbackConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(descriptor_, SO_RCVTIMEO, timeout);
}

Result<std::size_t, SocketError> LoopbackConnection::send(std::span<const unsigned char> bytes) {
    for (;;) {
        // The result may be less than the size of the bytes, so a caller with more to send must go
        // on from there. MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a
        // SIGPIPE.
        const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno != EINTR) return fail(socket_error("send", errno));
    }
}

Result<std::size_t, SocketError> LoopbackConnection::receive(std::span<unsigned char> buffer) {
    for (;;) {
        const ssize_t got = ::recv(descriptor_, buffer.data(), buffer.size(), 0);
        // Zero for a buffer that is not empty means the peer has closed its sending side.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(socket_error("recv", errno));
    }
}

Result<bool> loopback_listener_held_by(std::uint16_t port, std::uint32_t pid) {
    std::vector<Listener> listeners;
    for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
        if (auto read = read_listeners(family, port, listeners); !read) return read.failure();
    }
    // Without this check an empty list would pass the loop below and come out as held.
    if (listeners.empty()) return false;
    const uid_t user = ::geteuid();
    for (const Listener& listener : listeners) {
        // Each listener must pass, not just one: with two sockets on the port, a connection could
        // land on the one another process holds. The user is compared first, so a foreign listener
        // gives a plain false without a look into /proc.
        if (listener.uid != user) return false;
        auto held = process_holds_socket(pid, listener.inode);
        if (!held) return held.failure();
        if (!*held) return false;
    }
    return true;
}

}  // namespace platform
