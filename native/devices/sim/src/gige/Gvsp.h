#pragma once

// The GigE stream of a simulated camera, packetised as GVSP packetises it: per frame a block of
// a leader (packet id 0), payload packets (ids 1..n, each carrying the frame bytes at
// (id - 1) * payload size) and a trailer (id n + 1). The camera side (GvspTransmitter) sends a
// block from the camera's frame memory through the path (loss, reordering, MTU, packet delay)
// to the host side (GvspReceiver), which writes each payload straight into the sink's frame at
// its offset, asks lost packets again when resend is on, and delivers the frame. Packets are
// passed as views of the camera's memory: no packet is allocated.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include <Orlex/Records.h>
#include <Orlex/Simulation.h>
#include <Orlex/Transport.h>

namespace Orlex::sim::gige {

// The headers a stream packet's size counts: IP (20 bytes), UDP (8) and GVSP (8).
constexpr uint32_t kIpUdpHeaderSize = 28;
constexpr uint32_t kGvspHeaderSize = 8;
constexpr uint32_t kPacketOverhead = kIpUdpHeaderSize + kGvspHeaderSize;
// The data of an image leader and trailer (after the GVSP header).
constexpr uint32_t kLeaderDataSize = 36;
constexpr uint32_t kTrailerDataSize = 8;
// What an Ethernet frame adds on the wire around an IP packet: preamble and start (8), header
// (14), check sequence (4) and the gap to the next frame (12).
constexpr uint32_t kEthernetOverhead = 38;

// The packet format field of the GVSP header.
enum class PacketFormat : uint8_t { Leader = 1, Trailer = 2, Payload = 3 };

// Block ids on the wire are 16 bits and skip 0: 1..65535, then 1 again.
inline uint16_t WireBlockId(uint32_t blockId) {
    return static_cast<uint16_t>((blockId - 1) % 65535 + 1);
}

// The payload bytes one packet of `packetSize` (SCPS0's size) carries, and the payload packets
// a frame of `frameSize` bytes takes.
inline uint32_t PayloadPerPacket(uint32_t packetSize) {
    return packetSize - kPacketOverhead;
}
inline uint32_t PayloadPackets(uint64_t frameSize, uint32_t packetSize) {
    const uint32_t per = PayloadPerPacket(packetSize);
    return static_cast<uint32_t>((frameSize + per - 1) / per);
}

// The host side of one session's stream channel. The configuration and the counters may be
// used from any thread; the packet calls come from the stream thread alone.
class GvspReceiver {
  public:
    void SetConfig(const GigEConfig& config);
    PacketCounters Counters() const;

    // Stream thread. A block of `frameSize` bytes at `packetSize` is on its way (the host set
    // the packet size, so it knows it); `sink` takes the frame.
    void Expect(FrameSink* sink, uint32_t blockId, uint64_t frameSize, uint32_t packetSize);
    // One packet as it arrives: its GVSP header and data.
    void Receive(std::span<const uint8_t> header, std::span<const uint8_t> data);
    // The packet ids to ask again now (empty when none, or resend is off or used up). Each
    // counts as a resend request.
    const std::vector<uint32_t>& TakeResendRequests();
    // The block is over: the frame goes to the sink with the bytes that arrived (the ranges of
    // lost packets zeroed, so that no older frame shows through). False when the sink had no
    // buffer for it, or no packet of it arrived.
    bool Deliver();

  private:
    mutable std::mutex m_mutex;  // guards m_config and m_counters
    GigEConfig m_config;
    PacketCounters m_counters;

    // The block under way, stream thread only.
    FrameSink* m_sink = nullptr;
    GigEConfig m_blockConfig;
    uint32_t m_blockId = 0;
    uint16_t m_wireId = 0;
    uint64_t m_frameSize = 0;
    uint32_t m_payload = 0;  // bytes per payload packet
    uint32_t m_packets = 0;  // packets of the block, leader and trailer included
    uint8_t* m_buffer = nullptr;
    bool m_begun = false;
    uint64_t m_received = 0;           // payload bytes written
    uint64_t m_timestampNs = 0;        // from the leader
    std::vector<uint8_t> m_arrived;    // per packet id
    std::vector<uint8_t> m_requested;  // per packet id: times asked again
    std::vector<uint32_t> m_requests;
    uint32_t m_blockRequests = 0;
    uint64_t m_resendRequested = 0, m_resendReceived = 0;
};

// The camera side: sends one block through the path to a receiver.
class GvspTransmitter {
  public:
    struct Link {
        uint32_t packetSize = 1500;  // SCPS0's size, headers included
        bool doNotFragment = true;
        uint32_t delayTicks = 0;  // SCPD0, 1 ns each
        uint32_t pathMtu = 1500;
        Simulation::GigEPacketFaults faults;
    };

    GvspTransmitter(const Link& link, std::span<const uint8_t> frame, uint32_t blockId,
                    uint64_t timestampNs, const StreamFormat& format);

    // Leader, payload packets and trailer; then resends for as long as the receiver asks.
    void Send(GvspReceiver& receiver);
    // What this block sent; `wireNs` the time it held the wire.
    const Simulation::GigEPacketCounters& Counters() const { return m_counters; }

  private:
    // Packet `id` (transmission `attempt`, 0 the first) through the path.
    void Transmit(GvspReceiver& receiver, uint32_t id, uint32_t attempt);
    bool LostOnPath(uint32_t id, uint32_t attempt, uint32_t wireSize) const;
    // The time the wire was held for the packets sent.
    uint64_t WireNs() const;

    Link m_link;
    std::span<const uint8_t> m_frame;
    uint32_t m_blockId;
    uint64_t m_timestampNs;
    StreamFormat m_format;
    uint32_t m_payload;
    uint32_t m_payloadPackets;
    std::vector<uint8_t> m_lostFirst;  // per packet id: lost on its first transmission
    uint64_t m_wireBytes = 0;          // IP packets sent, in bytes
    Simulation::GigEPacketCounters m_counters;
};

}  // namespace Orlex::sim::gige
