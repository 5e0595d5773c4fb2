/*
 * Receives the GVCP event messages of one camera on a UDP socket, acknowledges them and posts each
 * event with its time in nanoseconds. Open binds the socket, notes the port the kernel chose and
 * starts a thread in Run, which waits on the socket and on an eventfd. Run passes each datagram to
 * Take, which checks the sender and header, has ParseEvents split the payload, answers, and drops
 * repeats by request id. The destructor wakes the thread through the eventfd and joins it before
 * closing either descriptor.
 */
#include "native/devices/aravis/src/MessageChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <Orlex/Events.h>

namespace Orlex::aravis {

namespace {

// Reads big-endian bytes from any alignment: 0x12 0x34 gives 0x1234. The caller must have checked
// that the bytes are there.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
    return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4);
}

// Reads errno, so it has to be called directly after the failed call. In Open the text is built
// before the half-made channel is destroyed, so the closes in the destructor cannot change the
// reason.
Error SocketError(const char* what) {
    std::string text = "the message channel could not be opened: ";
    text += what;
    text += ": ";
    text += std::strerror(errno);
    return ORLEX_ERROR(ErrorType::Failed, text);
}

// The bytes of one event's header: 16, or 24 with 64-bit block ids.
size_t HeaderSize(uint8_t flags) {
    return (flags & gvcp::kFlagExtendedId) != 0 ? 24 : 16;
}

// Needs a full header at p, which ParseEvents checks first. The timestamp lies in bytes 8-15, or
// in bytes 16-23 when the 64-bit block id takes the place before it.
EventMessage EventAt(const uint8_t* p, uint8_t flags) {
    EventMessage e;
    e.id = Be16(p + 2);
    e.ticks = (flags & gvcp::kFlagExtendedId) != 0 ? Be64(p + 16) : Be64(p + 8);
    return e;
}

}  // namespace

// Returns false for a malformed payload and then leaves the list empty, so a message is taken
// whole or not at all.
bool ParseEvents(uint16_t command, uint8_t flags, std::span<const uint8_t> payload,
                 std::vector<EventMessage>* events) {
    events->clear();
    const size_t header = HeaderSize(flags);
    if (command == gvcp::kEventDataCmd) {
        // One event and its data; a size of 0 (cameras before version 2) is the whole payload.
        if (payload.size() < header) {
            return false;
        }
        const size_t size = Be16(payload.data());
        if (size != 0 && (size < header || size > payload.size())) {
            return false;
        }
        events->push_back(EventAt(payload.data(), flags));
        return true;
    }
    if (command != gvcp::kEventCmd || payload.empty()) {
        return false;
    }
    // Events one after the other, each with its size (0 before version 2: the header alone).
    size_t at = 0;
    // Two events of size 0 in a 32-byte payload are read at offsets 0 and 16. If only 8 bytes were
    // left after the first, the whole message would be rejected.
    while (at < payload.size()) {
        const size_t left = payload.size() - at;
        if (left < header) {
            events->clear();
            return false;
        }
        size_t size = Be16(payload.data() + at);
        if (size == 0) {
            size = header;
        }
        // A size below the header would make events overlap, and one beyond the rest would run
        // past the payload. The lower bound also ensures that the loop moves forward.
        if (size < header || size > left) {
            events->clear();
            return false;
        }
        events->push_back(EventAt(payload.data() + at, flags));
        at += size;
    }
    return true;
}

Error MessageChannel::Open(const VelGuid& device, const std::array<uint8_t, 4>& host,
                           const std::array<uint8_t, 4>& camera,
                           std::shared_ptr<const std::map<uint16_t, std::string>> names,
                           uint64_t ticksPerSecond, std::unique_ptr<MessageChannel>* channel) {
    // Owned from the start, so an early return lets the destructor close whatever has been opened
    // so far.
    std::unique_ptr<MessageChannel> c(new MessageChannel());
    c->m_device = device;
    // Kept in network byte order, as Take compares it directly with the sender's address.
    std::memcpy(&c->m_camera, camera.data(), 4);
    // Take dereferences this without a test, so the map must not be null.
    c->m_names = std::move(names);
    c->m_ticksPerSecond = ticksPerSecond;
    c->m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (c->m_socket < 0) {
        return SocketError("socket");
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, host.data(), 4);
    if (bind(c->m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        return SocketError("bind");
    }
    // The bind left the port at 0, so the one the kernel assigned has to be asked for.
    socklen_t len = sizeof a;
    if (getsockname(c->m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return SocketError("getsockname");
    }
    c->m_port = ntohs(a.sin_port);
    c->m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->m_wake < 0) {
        return SocketError("eventfd");
    }
    // Started last, since Run uses the fields set above. The raw pointer stays valid when the
    // unique_ptr is moved, as the object itself does not move.
    c->m_thread = std::thread([p = c.get()] { p->Run(); });
    // Named before Open returns, so that the thread is known by its name from the start.
    pthread_setname_np(c->m_thread.native_handle(), "orlex-gvmsg");
    *channel = std::move(c);
    return {};
}

MessageChannel::~MessageChannel() {
    if (m_thread.joinable()) {
        // An eventfd takes writes of exactly 8 bytes; the value makes it readable and ends the
        // endless poll in Run.
        const uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0) {
        close(m_wake);
    }
    if (m_socket >= 0) {
        close(m_socket);
    }
}

MessageCounters MessageChannel::Counters() const {
    MessageCounters c;
    c.messages = m_messages;
    c.events = m_events;
    c.duplicates = m_duplicates;
    c.malformed = m_malformed;
    c.foreign = m_foreign;
    return c;
}

uint64_t MessageChannel::Nanoseconds(uint64_t ticks) const {
    // With no known tick rate the ticks pass through unchanged; at 1 GHz they are nanoseconds
    // already.
    if (m_ticksPerSecond == 0 || m_ticksPerSecond == 1000000000u) {
        return ticks;
    }
    // At 125000000 ticks per second, 250 ticks give 2000 ns. In 64 bits the product would overflow
    // after about 18.4 billion ticks, some 147 seconds at that rate, hence the 128-bit step.
    const unsigned __int128 ns = static_cast<unsigned __int128>(ticks) * 1000000000u;
    return static_cast<uint64_t>(ns / m_ticksPerSecond);
}

void MessageChannel::Run() {
    // A message is at most one GVCP packet; anything longer is cut and counted as malformed.
    std::vector<uint8_t> buffer(9000);
    for (;;) {
        pollfd p[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested before the socket, so a steady stream of messages cannot delay the shutdown;
        // datagrams still queued are left unread.
        if ((p[1].revents & POLLIN) != 0) {
            return;
        }
        if ((p[0].revents & POLLIN) == 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        // MSG_TRUNC makes recvfrom return the real length of the datagram even when it did not
        // fit, which is how the test below notices a cut one.
        const ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) {
            continue;
        }
        if (static_cast<size_t>(n) > buffer.size()) {
            ++m_malformed;
            continue;
        }
        Take(buffer.data(), static_cast<size_t>(n), &from, fromSize);
    }
}

void MessageChannel::Take(const uint8_t* data, size_t size, const void* fromAddress,
                          unsigned fromSize) {
    const auto* from = static_cast<const sockaddr_in*>(fromAddress);
    // The sender is checked before any content, so a datagram from another host counts as foreign,
    // however malformed it is, and gets no answer.
    if (fromSize < sizeof(sockaddr_in) || from->sin_family != AF_INET ||
        from->sin_addr.s_addr != m_camera) {
        ++m_foreign;
        return;
    }
    // The command header: key, flags, command, payload length, request id.
    if (size < 8 || data[0] != gvcp::kKey) {
        ++m_malformed;
        return;
    }
    const uint8_t flags = data[1];
    const uint16_t command = Be16(data + 2);
    const size_t length = Be16(data + 4);
    const uint16_t requestId = Be16(data + 6);
    std::vector<EventMessage> events;
    // The size is at least 8 here, so the subtraction cannot wrap. Bytes after the stated length
    // are ignored.
    if (requestId == 0 || length > size - 8 ||
        !ParseEvents(command, flags, std::span(data + 8, length), &events)) {
        ++m_malformed;
        return;
    }
    const bool duplicate = std::find(m_seen.begin(), m_seen.end(), requestId) != m_seen.end();
    if ((flags & gvcp::kFlagAck) != 0) {
        // Acknowledged again when retransmitted: the camera did not get the first.
        const uint16_t answer = command == gvcp::kEventCmd ? gvcp::kEventAck : gvcp::kEventDataAck;
        // Status 0, the answer code, a payload length of 0 and the id of the request, all
        // big-endian.
        const uint8_t ack[8] = {
            0, 0, static_cast<uint8_t>(answer >> 8),    static_cast<uint8_t>(answer),
            0, 0, static_cast<uint8_t>(requestId >> 8), static_cast<uint8_t>(requestId)};
        (void)sendto(m_socket, ack, sizeof ack, MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(from), sizeof *from);
    }
    // Tested after the acknowledge, so that a repeat is answered but its events are not posted
    // twice.
    if (duplicate) {
        ++m_duplicates;
        return;
    }
    // A ring of the latest ids: once it is full, the oldest is overwritten, and an id can be
    // accepted again after the camera's counter comes round.
    m_seen[m_next] = requestId;
    m_next = (m_next + 1) % m_seen.size();
    ++m_messages;
    for (const EventMessage& e : events) {
        const auto name = m_names->find(e.id);
        // An id without an entry in the map is still posted, with a null name.
        PostCameraEvent(m_device, name != m_names->end() ? name->second.c_str() : nullptr, e.id,
                        Nanoseconds(e.ticks));
        ++m_events;
    }
}

}  // namespace Orlex::aravis
