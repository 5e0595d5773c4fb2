/*
 * Carries one frame from the camera's memory to the host's sink as a block of packets, all by
 * direct calls on one thread. Expect has to run first with the frame size and packet size the
 * transmitter uses, since both ends derive packet ids and offsets from them. Send then passes each
 * packet through LostOnPath, and the survivors go straight into Receive. Once the trailer is out,
 * Send polls TakeResendRequests until it comes back empty. Deliver is a separate last step for the
 * caller: it fills the gaps and updates the shared counters.
 */
#include "native/devices/sim/src/gige/Gvsp.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "native/devices/sim/src/SimulatedBus.h"

namespace Orlex::sim::gige {

namespace {

// Network byte order, high byte first; bits above the low 16 are dropped.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint32_t Get16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}
uint32_t Get32(const uint8_t* p) {
    // Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of
    // an int.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// GVSP header: status (16 bits, 0: success), block id (16), packet format (8), packet id (24).
std::array<uint8_t, kGvspHeaderSize> Header(uint32_t blockId, PacketFormat format, uint32_t id) {
    // The zeroed status bytes stay as they are, which means success. Payload packet 5 gets the
    // word 0x03000005 at offset 4.
    std::array<uint8_t, kGvspHeaderSize> h{};
    Put16(&h[2], WireBlockId(blockId));
    Put32(&h[4], static_cast<uint32_t>(format) << 24 | (id & 0xFFFFFF));
    return h;
}

constexpr uint32_t kPayloadTypeImage = 0x0001;

// The pixel format of a frame as the GigE Vision pixel format naming codes it.
uint32_t PfncOf(const StreamFormat& f) {
    switch (f.bayerTileFormat) {
        case BayerTileFormat::GRBG:
            return 0x01080008;
        case BayerTileFormat::RGGB:
            return 0x01080009;
        case BayerTileFormat::GBRG:
            return 0x0108000A;
        case BayerTileFormat::BGGR:
            return 0x0108000B;
        default:
            return 0x01080001;  // Mono8
    }
}

// A stateless scrambler with wrapping 64-bit arithmetic: equal inputs give equal results, which
// makes the losses in LostOnPath repeatable.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// ---- host side ----

void GvspReceiver::SetConfig(const GigEConfig& config) {
    std::lock_guard lock(m_mutex);
    m_config = config;
}

PacketCounters GvspReceiver::Counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

void GvspReceiver::Expect(FrameSink* sink, uint32_t blockId, uint64_t frameSize,
                          uint32_t packetSize) {
    {
        std::lock_guard lock(m_mutex);
        // A copy for the whole block: a SetConfig during it takes effect at the next Expect, and
        // TakeResendRequests needs no lock.
        m_blockConfig = m_config;
    }
    m_sink = sink;
    m_blockId = blockId;
    m_wireId = WireBlockId(blockId);
    m_frameSize = frameSize;
    // The packet size must be above the 36 header bytes, or the subtraction gives zero or wraps.
    // With 1500, each packet carries 1464 bytes, so a 3000-byte frame takes 3 payload packets and
    // m_packets is 5.
    m_payload = PayloadPerPacket(packetSize);
    m_packets = PayloadPackets(frameSize, packetSize) + 2;
    m_buffer = nullptr;
    m_begun = false;
    m_received = 0;
    m_timestampNs = 0;
    // Sized once per geometry; cleared per block.
    m_arrived.assign(m_packets, 0);
    m_requested.assign(m_packets, 0);
    m_blockRequests = 0;
    m_resendRequested = m_resendReceived = 0;
}

void GvspReceiver::Receive(std::span<const uint8_t> header, std::span<const uint8_t> data) {
    if (header.size() < kGvspHeaderSize || Get16(&header[0]) != 0 ||
        Get16(&header[2]) != m_wireId) {
        return;  // an error status, or another block's packet
    }
    const uint32_t word = Get32(&header[4]);
    const auto format = static_cast<PacketFormat>(word >> 24);
    const uint32_t id = word & 0xFFFFFF;
    // The bound protects the per-id vectors below, and dropping duplicates keeps m_received from
    // counting the same bytes twice.
    if (id >= m_packets || m_arrived[id]) {
        return;  // out of the block, or a duplicate
    }
    if (!m_begun) {
        // The first packet of the block claims the frame's memory.
        m_begun = true;
        // The sink may return null. Packets are then still marked as arrived, but nothing is
        // copied and Deliver returns false.
        m_buffer = m_sink->BeginFrame(m_blockId);
    }
    m_arrived[id] = 1;
    if (m_requested[id]) {
        ++m_resendReceived;
    }
    switch (format) {
        case PacketFormat::Leader:
            if (data.size() >= kLeaderDataSize) {
                m_timestampNs = uint64_t{Get32(&data[4])} << 32 | Get32(&data[8]);
            }
            break;
        case PacketFormat::Payload: {
            const uint64_t offset = uint64_t{id - 1} * m_payload;
            if (m_buffer != nullptr && offset < m_frameSize) {
                // The last packet is cut to the frame's end: in a 3000-byte frame with 1464 per
                // packet, id 3 starts at 2928 and writes at most 72 bytes.
                const size_t n =
                    static_cast<size_t>(std::min<uint64_t>(data.size(), m_frameSize - offset));
                std::memcpy(m_buffer + offset, data.data(), n);
                m_received += n;
            }
            break;
        }
        case PacketFormat::Trailer:
            break;
    }
}

const std::vector<uint32_t>& GvspReceiver::TakeResendRequests() {
    // The returned list is this member, reused, so it holds only until the next call. A block of
    // which no packet arrived asks for nothing.
    m_requests.clear();
    if (!m_blockConfig.enablePacketResend || !m_begun) {
        return m_requests;
    }
    for (uint32_t id = 0; id < m_packets; ++id) {
        // One limit holds per packet, the other for the whole block; together they end the rounds
        // in Send. With configWord1 = 2, configWord2 = 3 and ids 4 and 7 missing, round one asks
        // for both, round two for 4 only, round three for none.
        if (m_arrived[id] || m_requested[id] >= m_blockConfig.configWord1 ||
            m_blockRequests >= m_blockConfig.configWord2) {
            continue;
        }
        ++m_requested[id];
        ++m_blockRequests;
        m_requests.push_back(id);
    }
    m_resendRequested += m_requests.size();
    return m_requests;
}

bool GvspReceiver::Deliver() {
    uint64_t missing = 0;
    for (uint32_t id = 0; id < m_packets; ++id) {
        if (m_arrived[id]) {
            continue;
        }
        ++missing;
        const uint64_t offset = uint64_t{id - 1} * m_payload;
        // Leader and trailer hold no frame bytes, so only ids between them are zeroed; this also
        // discards the wrapped offset computed for id 0.
        if (m_buffer != nullptr && id >= 1 && id + 1 < m_packets && offset < m_frameSize) {
            std::memset(m_buffer + offset, 0,
                        static_cast<size_t>(std::min<uint64_t>(m_payload, m_frameSize - offset)));
        }
    }
    const bool delivered = m_buffer != nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_counters.resendRequested += m_resendRequested;
        m_counters.resendReceived += m_resendReceived;
        // Resend counts are added either way, but a block without a buffer adds nothing to the
        // lost or incomplete counts.
        if (delivered) {
            m_counters.lost += missing;
            // A lost leader or trailer leaves the bytes whole but the frame without its time
            // stamp or end: it is incomplete too.
            m_counters.framesIncomplete += missing != 0 ? 1 : 0;
        }
    }
    if (delivered) {
        FrameInfo info;
        info.blockId = m_blockId;
        // The clock's own tick may differ from a nanosecond, hence the cast. If the leader was
        // lost, the stamp is the clock's epoch.
        info.timeStamp = StampOf(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(m_timestampNs))));
        info.receivedSize = static_cast<uint32_t>(m_received);
        // The mutex is released by now, so the sink can call Counters or SetConfig from here
        // without deadlock.
        m_sink->EndFrame(m_buffer, info);
    }
    // m_begun stays true, so a late packet of this block neither claims another frame nor writes
    // into the one handed over.
    m_buffer = nullptr;
    return delivered;
}

// ---- camera side ----

GvspTransmitter::GvspTransmitter(const Link& link, std::span<const uint8_t> frame, uint32_t blockId,
                                 uint64_t timestampNs, const StreamFormat& format)
    : m_link(link),
      m_frame(frame),
      m_blockId(blockId),
      m_timestampNs(timestampNs),
      m_format(format),
      m_payload(PayloadPerPacket(link.packetSize)),
      m_payloadPackets(PayloadPackets(frame.size(), link.packetSize)) {
    // Turns the id list into one flag per packet, leader and trailer included; ids beyond the
    // block are ignored.
    if (!m_link.faults.lostPacketIds.empty()) {
        m_lostFirst.assign(m_payloadPackets + 2, 0);
        for (uint32_t id : m_link.faults.lostPacketIds) {
            if (id < m_lostFirst.size()) {
                m_lostFirst[id] = 1;
            }
        }
    }
}

uint64_t GvspTransmitter::WireNs() const {
    const uint64_t mbps = m_link.faults.linkMbps;
    // Bytes times 8000 over Mbit/s gives nanoseconds: 1538 bytes at 1000 take 12304 ns. A rate of
    // 0 means no transfer time, only the packet delay.
    const uint64_t frames = mbps == 0 ? 0 : m_wireBytes * 8000 / mbps;
    return m_counters.packets * uint64_t{m_link.delayTicks} + frames;
}

bool GvspTransmitter::LostOnPath(uint32_t id, uint32_t attempt, uint32_t wireSize) const {
    // Size does not change on a resend, so such a packet is lost every time. With 9000-byte
    // packets on a 1500-byte path, full payload packets vanish while the 72-byte leader still
    // passes.
    if (m_link.doNotFragment && wireSize > m_link.pathMtu) {
        return true;
    }
    const Simulation::GigEPacketFaults& f = m_link.faults;
    if (!m_lostFirst.empty() && m_lostFirst[id] && (attempt == 0 || f.resendsLost)) {
        return true;
    }
    if (f.lossPerMillion != 0) {
        // Seed, block, id and attempt all enter the hash, so a run can be repeated while each
        // resend gets its own draw. A lossPerMillion of 10000 loses about one packet in a hundred.
        const uint64_t h = Mix(Mix(Mix(uint64_t{f.seed} << 32 | m_blockId) ^ id) ^ attempt);
        return h % 1000000 < f.lossPerMillion;
    }
    return false;
}

void GvspTransmitter::Transmit(GvspReceiver& receiver, uint32_t id, uint32_t attempt) {
    PacketFormat format = PacketFormat::Payload;
    std::array<uint8_t, kLeaderDataSize> data{};
    std::span<const uint8_t> payload;
    if (id == 0) {
        format = PacketFormat::Leader;
        Put16(&data[2], kPayloadTypeImage);
        Put32(&data[4], static_cast<uint32_t>(m_timestampNs >> 32));
        Put32(&data[8], static_cast<uint32_t>(m_timestampNs));
        Put32(&data[12], PfncOf(m_format));
        Put32(&data[16], m_format.cols);
        Put32(&data[20], m_format.rows);
        payload = std::span<const uint8_t>(data.data(), kLeaderDataSize);
    } else if (id == m_payloadPackets + 1) {
        format = PacketFormat::Trailer;
        Put16(&data[2], kPayloadTypeImage);
        Put32(&data[4], m_format.rows);
        payload = std::span<const uint8_t>(data.data(), kTrailerDataSize);
    } else {
        const size_t offset = size_t{id - 1} * m_payload;
        // A view into the camera's frame, which must stay valid until Send returns; the last
        // packet may be shorter.
        payload = m_frame.subspan(offset, std::min<size_t>(m_payload, m_frame.size() - offset));
    }
    const auto wireSize = static_cast<uint32_t>(kPacketOverhead + payload.size());
    // Counted before the path decides, because a lost packet has used the wire too.
    ++m_counters.packets;
    m_counters.resent += attempt > 0 ? 1 : 0;
    m_wireBytes += wireSize + kEthernetOverhead;
    if (LostOnPath(id, attempt, wireSize)) {
        ++m_counters.lost;
        return;
    }
    const auto header = Header(m_blockId, format, id);
    receiver.Receive(header, payload);
}

void GvspTransmitter::Send(GvspReceiver& receiver) {
    ++m_counters.blocks;
    Transmit(receiver, 0, 0);
    const uint32_t every = m_link.faults.reorderEvery;
    uint32_t held = 0;  // a payload packet held back behind the next one
    for (uint32_t id = 1; id <= m_payloadPackets; ++id) {
        // The last payload packet is never held, so there is always a later one to release the
        // held packet. With every = 3 and 7 packets the order is 1, 2, 4, 3, 5, 7, 6.
        if (every != 0 && id % every == 0 && held == 0 && id < m_payloadPackets) {
            held = id;
            ++m_counters.reordered;
            continue;
        }
        Transmit(receiver, id, 0);
        if (held != 0) {
            Transmit(receiver, held, 0);
            held = 0;
        }
    }
    Transmit(receiver, m_payloadPackets + 1, 0);
    // Each round answers the receiver's requests; a packet's n-th resend is transmission n.
    for (uint32_t attempt = 1;; ++attempt) {
        const std::vector<uint32_t>& ids = receiver.TakeResendRequests();
        if (ids.empty()) {
            break;
        }
        for (uint32_t id : ids) {
            Transmit(receiver, id, attempt);
        }
    }
    // Taken after the last round, so that resends count towards the time on the wire.
    m_counters.wireNs = WireNs();
}

}  // namespace Orlex::sim::gige
