// Address assignment by MAC (GVCP FORCEIP_CMD) for the GigE cameras Aravis found. The command
// is broadcast (255.255.255.255, port 3956) out of the interfaces that reach the camera, since
// a camera whose address does not fit the subnet cannot be reached by unicast; the camera with
// that MAC takes the address and acknowledges.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "native/devices/aravis/src/AravisTransport.h"
#include "native/devices/aravis/src/MessageChannel.h"

namespace Orlex::aravis {

namespace {

// How long one try waits for the acknowledge, and how many tries there are.
constexpr int kAckWaitMs = 400;
constexpr int kTries = 3;

// Gives the lower-case, colon-separated form for error texts. Six pairs and five colons make 17
// characters plus the terminator, so the 24-byte buffer cannot cut the text.
std::string MacText(const std::array<uint8_t, 6>& mac) {
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

uint32_t Number(const std::array<uint8_t, 4>& ip) {
    return static_cast<uint32_t>(ip[0]) << 24 | static_cast<uint32_t>(ip[1]) << 16 |
           static_cast<uint32_t>(ip[2]) << 8 | ip[3];
}

// One way out of the host: the index picks the interface to send from, and the address, kept in
// network byte order, becomes the source of the packet.
struct Interface {
    unsigned index = 0;
    in_addr address{};
};

// The IPv4 interfaces that are up and whose subnet holds `camera`; when none does (the camera
// has an address of another subnet), every IPv4 interface that is up.
std::vector<Interface> InterfacesFor(uint32_t camera) {
    // Both lists are filled in one pass, so the fallback needs no second walk. An interface with
    // several IPv4 addresses appears once per address.
    std::vector<Interface> matching, all;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // An empty list makes ForceIPAddress report that nothing could be sent.
        return {};
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // ifa_addr can be null for an interface without an address, so it is tested before the
        // family is read. The netmask is dereferenced further down and needs the same test.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & IFF_UP) == 0 || i->ifa_netmask == nullptr) {
            continue;
        }
        Interface f;
        f.index = if_nametoindex(i->ifa_name);
        f.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        // Index 0 means that the name no longer resolves, for example because the interface went
        // away after the list was taken. In the packet info, 0 would leave the choice of interface
        // to the routing table.
        if (f.index == 0) {
            continue;
        }
        const uint32_t address = ntohl(f.address.s_addr);
        const uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        all.push_back(f);
        if ((address & mask) == (camera & mask)) {
            matching.push_back(f);
        }
    }
    // The entries hold copies of index and address, so nothing points into the list once it is
    // freed.
    freeifaddrs(list);
    return matching.empty() ? all : matching;
}

// Writes big-endian byte by byte, so the result depends neither on the byte order of the host nor
// on the alignment of p.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The counter is shared by all calls in the process and atomic, so concurrent calls get different
// ids until it wraps. After 65535 it wraps to 0, which is skipped: the loop draws again and
// returns 1.
uint16_t NextRequestId() {
    static std::atomic<uint16_t> next{1};
    uint16_t id = next.fetch_add(1);
    while (id == 0) {
        id = next.fetch_add(1);
    }
    return id;
}

// Builds the whole packet: an 8-byte header and 56 bytes of payload, 64 in total. The array starts
// zeroed, so the reserved bytes between the fields need no writes of their own.
std::array<uint8_t, 64> ForceIpCommand(const std::array<uint8_t, 6>& mac,
                                       const std::array<uint8_t, 4>& ip,
                                       const std::array<uint8_t, 4>& mask,
                                       const std::array<uint8_t, 4>& gateway, uint16_t requestId) {
    std::array<uint8_t, 64> p{};
    p[0] = gvcp::kKey;
    p[1] = gvcp::kFlagAck;
    p[2] = gvcp::kForceIpCmd >> 8;
    p[3] = gvcp::kForceIpCmd & 0xFF;
    p[4] = 0;
    p[5] = 56;  // payload bytes
    p[6] = static_cast<uint8_t>(requestId >> 8);
    p[7] = static_cast<uint8_t>(requestId);
    // Payload: MAC in bytes 2-7, then address, mask and gateway each in the last four bytes of
    // a 16-byte field.
    std::memcpy(&p[8 + 2], mac.data(), 6);
    // The three 16-byte fields start at payload offsets 8, 24 and 40, so their last four bytes lie
    // at 20, 36 and 52. The gateway therefore ends exactly at byte 64 of the packet.
    Put32(&p[8 + 20], Number(ip));
    Put32(&p[8 + 36], Number(mask));
    Put32(&p[8 + 52], Number(gateway));
    return p;
}

}  // namespace

// Looks up the camera, broadcasts the command and waits for the acknowledge, then updates the
// device entry. It blocks the caller for up to about 1.2 seconds (three tries of 400 ms) when no
// camera answers.
Error AravisTransport::ForceIPAddress(const std::array<uint8_t, 6>& mac,
                                      const std::array<uint8_t, 4>& ip,
                                      const std::array<uint8_t, 4>& mask,
                                      const std::array<uint8_t, 4>& gateway) {
    std::array<uint8_t, 4> current{};
    {
        // The lock covers just the lookup, and the address is copied out, so other users of the
        // device map are not held up during the network wait.
        std::lock_guard lock(m_mutex);
        bool found = false;
        for (const auto& [id, k] : m_devices) {
            if (k.description.interfaceType == InterfaceType::GigE &&
                k.description.macAddress == mac) {
                current = k.description.ipAddress;
                found = true;
                break;
            }
        }
        if (!found) {
            return ORLEX_ERROR(
                ErrorType::NotFound,
                "Aravis reports no GigE camera with the MAC address " + MacText(mac));
        }
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return ORLEX_ERROR(ErrorType::Failed,
                           std::string("FORCEIP: no socket: ") + std::strerror(errno));
    }
    const int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Linux refuses a send to the broadcast address with EACCES unless SO_BROADCAST is set.
    // Binding to port 0 on any address lets the kernel pick a free port, to which the acknowledge
    // comes back.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // Taken before close, which may overwrite errno.
        const std::string why = std::strerror(errno);
        close(s);
        return ORLEX_ERROR(ErrorType::Failed, "FORCEIP: the socket could not be set up: " + why);
    }
    const std::vector<Interface> interfaces = InterfacesFor(Number(current));
    const uint16_t requestId = NextRequestId();
    const auto command = ForceIpCommand(mac, ip, mask, gateway, requestId);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(gvcp::kPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The result if every try runs out; a failed send or an acknowledge replaces it.
    Error result =
        ORLEX_ERROR(ErrorType::Timeout, "FORCEIP: the camera with the MAC address " + MacText(mac) +
                                            " did not acknowledge its new address");
    bool done = false;
    bool sent = false;
    for (int attempt = 0; attempt < kTries && !done; ++attempt) {
        // The same request id on every try: a camera that took the first answers them all.
        for (const Interface& f : interfaces) {
            // Ancillary data is read through cmsghdr, so the byte buffer needs that alignment, and
            // CMSG_SPACE includes the padding after the data.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            iovec iov{const_cast<uint8_t*>(command.data()), command.size()};
            msghdr m{};
            m.msg_name = &to;
            m.msg_namelen = sizeof to;
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            // The index forces the packet out of this interface, whatever the routing table says
            // about the broadcast address; ipi_spec_dst sets the source address to match.
            info.ipi_ifindex = static_cast<int>(f.index);
            info.ipi_spec_dst = f.address;
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            // One interface that fails is tolerated as long as another took the packet.
            if (sendmsg(s, &m, 0) == static_cast<ssize_t>(command.size())) {
                sent = true;
            }
        }
        // The flag is not reset between tries, so this ends the first try at the latest. An empty
        // interface list ends here too.
        if (!sent) {
            result = ORLEX_ERROR(ErrorType::Failed,
                                 "FORCEIP: the command could not be sent on any interface");
            break;
        }
        // A fixed deadline for the try, so unrelated datagrams cannot prolong the wait; the time
        // left is worked out anew before each poll.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckWaitMs);
        while (!done) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{s, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            uint8_t ack[64];
            const ssize_t n = recv(s, ack, sizeof ack, 0);
            // The acknowledge header: status, answer, payload length, request id.
            if (n < 8 || (ack[2] << 8 | ack[3]) != gvcp::kForceIpAck ||
                (ack[6] << 8 | ack[7]) != requestId) {
                continue;
            }
            const unsigned status = static_cast<unsigned>(ack[0] << 8 | ack[1]);
            if (status != 0) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "FORCEIP: the camera refused the address (GVCP status 0x%04X)",
                              status);
                result = ORLEX_ERROR(ErrorType::Failed, text);
            } else {
                result = Error();
            }
            // Ends both loops. A refusal is as final as a success and is not tried again.
            done = true;
        }
    }
    close(s);
    if (result == ErrorType::Ok) {
        // The camera answers at its new address from now on.
        std::lock_guard lock(m_mutex);
        // Searched again because the lock was released in between: the entry may have gone, and
        // then nothing is updated.
        for (auto& [id, k] : m_devices) {
            if (k.description.interfaceType == InterfaceType::GigE &&
                k.description.macAddress == mac) {
                k.description.ipAddress = ip;
                k.description.subnetMask = mask;
                k.description.defaultGateway = gateway;
            }
        }
    }
    return result;
}

}  // namespace Orlex::aravis
