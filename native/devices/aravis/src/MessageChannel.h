#pragma once

// The GigE Vision message channel of one session: the camera sends its event messages
// (EVENT_CMD, EVENTDATA_CMD) to a UDP port of the host, which Aravis does not receive. The
// channel owns that socket and a thread ("orlex-gvmsg") that acknowledges each message, drops
// the camera's retransmissions of a message already seen, and posts each event to the event
// queue under the camera's identifier.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Error.h>
#include <Orlex/VelGuid.h>

namespace Orlex::aravis {

// GVCP command and acknowledge codes, and the registers of the first message channel.
namespace gvcp {
inline constexpr uint16_t kPort = 3956;
inline constexpr uint8_t kKey = 0x42;
inline constexpr uint8_t kFlagAck = 0x01;         // the sender asks for an acknowledge
inline constexpr uint8_t kFlagExtendedId = 0x10;  // events carry 64-bit block ids
inline constexpr uint16_t kForceIpCmd = 0x0004;
inline constexpr uint16_t kForceIpAck = 0x0005;
inline constexpr uint16_t kEventCmd = 0x00C0;
inline constexpr uint16_t kEventAck = 0x00C1;
inline constexpr uint16_t kEventDataCmd = 0x00C2;
inline constexpr uint16_t kEventDataAck = 0x00C3;
inline constexpr uint32_t kMessageChannels = 0x0900;  // number of message channels
inline constexpr uint32_t kMcp = 0x0B00;              // host port (low 16 bits); 0 closes
inline constexpr uint32_t kMcda = 0x0B10;             // destination address
inline constexpr uint32_t kMctt = 0x0B14;             // transmission timeout, ms
inline constexpr uint32_t kMcrc = 0x0B18;             // retry count
inline constexpr uint32_t kTickHigh = 0x093C;         // timestamp tick frequency
inline constexpr uint32_t kTickLow = 0x0940;
}  // namespace gvcp

// One event as a message carries it.
struct EventMessage {
    uint16_t id = 0;
    uint64_t ticks = 0;  // the camera's timestamp, in its ticks
};

// Parses the payload of an EVENT_CMD (`command`, one or more events) or an EVENTDATA_CMD (one
// event and its data) into `events`. False, with `events` left empty, when any event's header
// or size does not fit the payload.
bool ParseEvents(uint16_t command, uint8_t flags, std::span<const uint8_t> payload,
                 std::vector<EventMessage>* events);

// What a channel counted since it opened.
struct MessageCounters {
    uint64_t messages = 0;    // messages taken (each acknowledged when asked)
    uint64_t events = 0;      // events posted
    uint64_t duplicates = 0;  // retransmissions of a message already taken
    uint64_t malformed = 0;   // packets from the camera that are no well-formed message
    uint64_t foreign = 0;     // packets from another address than the camera's
};

class MessageChannel {
  public:
    // `host` and `camera` are IPv4 addresses in network order as bytes; names maps event ids
    // to the names the camera's description gives them; ticks per second of the camera's
    // timestamp (0: nanoseconds).
    static Error Open(const VelGuid& device, const std::array<uint8_t, 4>& host,
                      const std::array<uint8_t, 4>& camera,
                      std::shared_ptr<const std::map<uint16_t, std::string>> names,
                      uint64_t ticksPerSecond, std::unique_ptr<MessageChannel>* channel);
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // The UDP port the camera is to send to.
    uint16_t Port() const { return m_port; }
    MessageCounters Counters() const;

  private:
    MessageChannel() = default;
    void Run();
    void Take(const uint8_t* data, size_t size, const void* from, unsigned fromSize);
    uint64_t Nanoseconds(uint64_t ticks) const;

    VelGuid m_device;
    uint32_t m_camera = 0;  // network order
    std::shared_ptr<const std::map<uint16_t, std::string>> m_names;
    uint64_t m_ticksPerSecond = 0;
    int m_socket = -1;
    int m_wake = -1;  // an eventfd that ends the thread
    uint16_t m_port = 0;
    std::thread m_thread;
    // The request ids of the last messages taken, to know a retransmission.
    std::array<uint16_t, 64> m_seen{};
    size_t m_next = 0;
    std::atomic<uint64_t> m_messages{0}, m_events{0}, m_duplicates{0}, m_malformed{0}, m_foreign{0};
};

}  // namespace Orlex::aravis
