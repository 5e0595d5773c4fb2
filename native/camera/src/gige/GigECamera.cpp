// The GigE camera's own operations: GVCP registers and memory, the GigE properties and the
// stream channels, over the session of the connected camera (its register space is the GVCP
// address space, see Bootstrap.h).

#include <Orlex/GigECamera.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "native/bus/src/EventLoop.h"
#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/ControlModel.h"
#include "native/camera/src/controls/Controls.h"
#include "native/camera/src/controls/RegisterMap.h"
#include "native/camera/src/gige/Bootstrap.h"
#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

namespace {

using Simulation::Operation;

// Pads to four digits, so 0xA00 prints as 0x0A00, while larger addresses keep all their digits.
// The longest result, 0x and eight digits, fits the buffer with its terminator.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

Error NullArgument(const char* operation, const char* argument) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string(operation) + ": " + argument + " is null");
}

// GVCP access through a session; failures are counted with the controls' register failures.
class Gvcp {
  public:
    // Both references are borrowed. OnGvcp and Heartbeat create a Gvcp inside a WithSession
    // callback, and it must not be kept beyond that callback.
    Gvcp(Session& session, detail::CameraCore& core) : m_session(session), m_core(core) {}

    // The image settings by feature of a camera that names features, else null.
    detail::GigEImageControls* ImageFeatures() {
        // Null has two sources: a session without feature controls, or controls without image
        // settings. In both cases the imaging methods below fall back to the IIDC-style registers.
        detail::ControlModel* controls = m_session.FeatureControls();
        return controls != nullptr ? controls->ImageControls() : nullptr;
    }

    Error Read(uint32_t address, uint32_t* value) {
        // The session's own error type is replaced by a register error, and the original stays
        // attached as the cause. Callers that need the reason must look there.
        if (Error e = m_session.ReadRegister(address, value); e != ErrorType::Ok) {
            ++m_core.FailuresLocked().reads;
            return ORLEX_ERROR(ErrorType::ReadRegisterFailed,
                               "reading GVCP register " + Hex(address) + " failed", &e);
        }
        return {};
    }
    Error Write(uint32_t address, uint32_t value) {
        if (Error e = m_session.WriteRegister(address, value); e != ErrorType::Ok) {
            ++m_core.FailuresLocked().writes;
            return ORLEX_ERROR(ErrorType::WriteRegisterFailed,
                               "writing GVCP register " + Hex(address) + " failed", &e);
        }
        return {};
    }
    // `bytes` holds quadlets as numbers, in host order (the session's memory form).
    Error ReadBlock(uint32_t address, std::span<uint8_t> bytes) {
        if (Error e = m_session.ReadMemory(address, bytes); e != ErrorType::Ok) {
            ++m_core.FailuresLocked().reads;
            return ORLEX_ERROR(ErrorType::ReadRegisterFailed,
                               "reading " + std::to_string(bytes.size()) + " bytes at GVCP " +
                                   Hex(address) + " failed",
                               &e);
        }
        return {};
    }
    Error WriteBlock(uint32_t address, std::span<const uint8_t> bytes) {
        if (Error e = m_session.WriteMemory(address, bytes); e != ErrorType::Ok) {
            ++m_core.FailuresLocked().writes;
            return ORLEX_ERROR(ErrorType::WriteRegisterFailed,
                               "writing " + std::to_string(bytes.size()) + " bytes at GVCP " +
                                   Hex(address) + " failed",
                               &e);
        }
        return {};
    }

    // Fires a test packet of `size` bytes on stream channel 0 and tells whether it arrived.
    Error TestPacket(uint32_t size, bool* arrived) {
        // The write replaces the whole register, including the channel's packet size, so the
        // caller must save and restore it. Do-not-fragment is essential: without it an oversized
        // packet could travel in fragments, be put together again at the host and count as
        // arrived.
        if (Error e = Write(gige::SCPS(0), gige::kScpsFireTest | gige::kScpsDoNotFragment | size);
            e != ErrorType::Ok) {
            return e;
        }
        uint32_t bytes = 0;
        // A packet that is missing or has another size is not an error here: the method returns Ok
        // with `arrived` false. An error means that the receiving itself failed, which ends the
        // search in DiscoverGigEPacketSize.
        if (Error e = m_session.TakeTestPacket(&bytes); e != ErrorType::Ok) {
            return ORLEX_ERROR(ErrorType::Failed, "the test packet could not be received", &e);
        }
        *arrived = bytes == size;
        return {};
    }

  private:
    Session& m_session;
    detail::CameraCore& m_core;
};

// Runs `body` with GVCP access to `core`'s connected camera.
template <typename Body>
Error OnGvcp(detail::CameraCore& core, const char* operation, Body body) {
    // An error from `body` keeps its type and gets the operation's name in front, with the inner
    // error as the cause, so `body` need not name the operation itself. An error that WithSession
    // raises before running the body is returned as it is.
    return core.WithSession(operation, [&](Session& session) {
        Gvcp gvcp(session, core);
        Error e = body(gvcp);
        if (e != ErrorType::Ok) {
            return ORLEX_ERROR(e.GetType(), std::string(operation) + ": " + e.GetDescription(), &e);
        }
        return Error();
    });
}

// Quadlets between the session's host order and the wire's big-endian order.
void SwapQuadlets(uint8_t* bytes, size_t size) {
    // Reverses each group of four bytes: 01 02 03 04 becomes 04 03 02 01, and a second pass
    // restores it. One to three bytes left over at the end would stay unswapped; the callers pass
    // multiples of four.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

// Both bounds are inclusive.
struct PropertyRange {
    uint32_t min, max;
};

// The one list of known properties, used by both the getter and the setter. A value outside the
// enumerators, such as a cast integer, matches no case and gives false with `range` untouched. A
// new property needs a case here as well as in both methods' switches.
bool RangeOf(GigEPropertyType type, PropertyRange* range) {
    switch (type) {
        case GigEPropertyType::Heartbeat:
            *range = {0, 1};
            return true;
        case GigEPropertyType::HeartbeatTimeout:
            *range = {gige::kMinHeartbeatTimeout, gige::kMaxHeartbeatTimeout};
            return true;
        case GigEPropertyType::PacketSize:
            *range = {gige::kMinPacketSize, gige::kMaxPacketSize};
            return true;
        case GigEPropertyType::PacketDelay:
            *range = {0, gige::kMaxPacketDelay};
            return true;
    }
    return false;
}

Error UnknownProperty(GigEPropertyType type) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       "unknown GigE property type " + std::to_string(static_cast<int>(type)));
}

}  // namespace

// The guid of the connected camera, for fault points: zero when none.
#define ORLEX_GIGE_FAULT(op)                           \
    do {                                               \
        const VelGuid guid_ = Core()->ConnectedGuid(); \
        ORLEX_FAULT_POINT(Operation::op, &guid_);      \
    } while (false)

GigECamera::GigECamera() : CameraBase(true) {}

// Disconnecting here, while this class's members still exist, stops the heartbeat timer and gives
// the privilege back; StopHeartbeat needs m_heartbeatMutex for that.
GigECamera::~GigECamera() {
    (void)Disconnect();
}

namespace {

// The heartbeat's period: a third of the camera's heartbeat timeout, and at most 150 ms, so
// that a timeout shortened meanwhile (500 ms at least) is still met by the next heartbeat.
std::chrono::milliseconds HeartbeatPeriod(Gvcp& g) {
    // The result lies between 1 and 150 ms whatever the register holds: 300 gives 100, the default
    // 3000 gives 1000 and is cut to 150. The lower bound matters because a delay of zero would
    // tell the timer to stop.
    uint32_t timeout = gige::kDefaultHeartbeatTimeout;
    (void)g.Read(gige::HEARTBEAT_TIMEOUT, &timeout);
    return std::chrono::milliseconds(std::clamp<uint32_t>(timeout / 3, 1, 150));
}

// One heartbeat of `weak`'s camera `guid`; the delay to the next one, zero to stop. A read of
// the privilege register is traffic that keeps the privilege; reading it without the control
// bit means the camera dropped it: the camera object is then lost and reports the lapse.
std::chrono::milliseconds Heartbeat(const std::weak_ptr<detail::CameraCore>& weak,
                                    const VelGuid& guid) {
    // The timer holds a weak pointer and does not keep the camera object alive. Comparing the guid
    // ends a timer whose camera object has meanwhile connected to another camera, which must not
    // be served by the old heartbeat.
    auto core = weak.lock();
    if (!core || !core->IsConnected() || !(core->ConnectedGuid() == guid)) {
        return std::chrono::milliseconds{0};
    }
    uint32_t ccp = gige::kCcpControl;
    std::chrono::milliseconds next{0};
    uint64_t stamp = 0;
    const Error e = core->WithSession("Heartbeat", [&](Session& session) {
        Gvcp g(session, *core);
        if (Error r = g.Read(gige::CCP, &ccp); r != ErrorType::Ok) {
            return r;
        }
        // Read again on each beat, so a timeout changed through SetGigEProperty or a direct
        // register write takes effect at the next beat.
        next = HeartbeatPeriod(g);
        if ((ccp & gige::kCcpControl) == 0) {
            // The time of the lapse on the camera's clock (1 tick = 1 ns).
            uint32_t high = 0, low = 0;
            // The latch must come first: it freezes both halves at one instant, so that a carry
            // between the two reads cannot mix them. High 1 and low 5 give 4294967301. When any of
            // these accesses fails, `stamp` stays 0 and the lapse is still reported.
            if (g.Write(gige::TIMESTAMP_CONTROL, gige::kTimestampLatch) == ErrorType::Ok &&
                g.Read(gige::TIMESTAMP_VALUE_HIGH, &high) == ErrorType::Ok &&
                g.Read(gige::TIMESTAMP_VALUE_LOW, &low) == ErrorType::Ok) {
                stamp = uint64_t{high} << 32 | low;
            }
        }
        return Error();
    });
    // While the camera still counts as connected, the retry comes after 100 ms, which leaves room
    // for several attempts within the minimum timeout of 500 ms.
    if (e != ErrorType::Ok) {
        // A camera that left is lost already; a failed heartbeat is tried again.
        return core->IsConnected() ? std::chrono::milliseconds{100} : std::chrono::milliseconds{0};
    }
    if ((ccp & gige::kCcpControl) != 0) {
        return next;
    }
    const Error why =
        ORLEX_ERROR(ErrorType::NotConnected,
                    "the camera dropped the control channel privilege: its heartbeat timeout "
                    "passed without traffic");
    // The event is posted after the session callback has finished, and only if LoseControl reports
    // true. Either way the zero below ends this timer; a new Connect creates the next one.
    if (core->LoseControl(why)) {
        detail::EventLoop::Instance().PostCamera(guid, GigECamera::kHeartbeatLapseEvent,
                                                 GigECamera::kHeartbeatLapseEventId, stamp);
    }
    return std::chrono::milliseconds{0};
}

}  // namespace

// Opens the base connection, takes the control privilege, applies the stored resend settings and
// finally starts the heartbeat. The order matters: the heartbeat treats a missing control bit as a
// lapse, so it may start only once the privilege is held. Each failure after the base connection
// undoes the steps already taken.
Error GigECamera::Connect(const VelGuid* pGuid) {
    if (Core()->IsConnected()) {
        (void)Disconnect();  // gives the connected camera's privilege back first
    }
    if (Error e = CameraBase::Connect(pGuid); e != ErrorType::Ok) {
        return e;
    }
    auto core = Core();
    std::chrono::milliseconds period{0};
    Error e = OnGvcp(*core, "Connect", [&](Gvcp& g) {
        if (Error w = g.Write(gige::CCP, gige::kCcpControl); w != ErrorType::Ok) {
            return w;
        }
        // Determined within the same session access, so that the first beat already suits the
        // camera's own timeout.
        period = HeartbeatPeriod(g);
        return Error();
    });
    if (e != ErrorType::Ok) {
        (void)CameraBase::Disconnect();
        return ORLEX_ERROR(ErrorType::NotConnected,
                           "Connect: the camera's control channel privilege could not be taken",
                           &e);
    }
    GigEConfig config;
    {
        // The configuration is copied and the lock released before the session is entered. The
        // statistics baseline goes back to default counters, because the one from an earlier
        // connection does not apply to the new session.
        std::lock_guard lock(m_configMutex);
        config = m_config;
        m_statsBase = PacketCounters();
    }
    e = core->WithSession("Connect", [&](Session& session) {
        Error r = session.SetPacketResend(config);
        // A session without packet resend is not a reason to fail the connection; other errors
        // are.
        return r == ErrorType::NotSupported ? Error() : r;
    });
    // The privilege is already held at this point, so it is released before the base disconnects.
    // Both results are dropped in favour of the error that led here.
    if (e != ErrorType::Ok) {
        (void)OnGvcp(*core, "Connect", [&](Gvcp& g) { return g.Write(gige::CCP, 0); });
        (void)CameraBase::Disconnect();
        return ORLEX_ERROR(e.GetType(), "Connect: the packet resend could not be set", &e);
    }
    const VelGuid guid = core->ConnectedGuid();
    // The timer callback captures the weak pointer and the guid, not `this`, so a late beat does
    // not touch this GigECamera object.
    std::weak_ptr<detail::CameraCore> weak = core;
    std::lock_guard lock(m_heartbeatMutex);
    m_heartbeatTimer = detail::EventLoop::Instance().AddTimer(
        period, [weak, guid] { return Heartbeat(weak, guid); });
    return {};
}

// The id is taken and zeroed under the lock, so that of two concurrent calls only one removes the
// timer. Zero means no timer, which makes repeated calls harmless. RemoveTimer runs after the lock
// is released, so m_heartbeatMutex is not held while the event loop works.
void GigECamera::StopHeartbeat() {
    uint64_t timer = 0;
    {
        std::lock_guard lock(m_heartbeatMutex);
        timer = m_heartbeatTimer;
        m_heartbeatTimer = 0;
    }
    if (timer != 0) {
        detail::EventLoop::Instance().RemoveTimer(timer);
    }
}

Error GigECamera::Disconnect() {
    // Must come before the release below: a beat that read the privilege register after the 0 was
    // written would take the voluntary release for a lapse.
    StopHeartbeat();
    auto core = Core();
    if (core->IsConnected()) {
        // Gives the privilege back; a camera that dropped it or left has nothing to give.
        (void)OnGvcp(*core, "Disconnect", [&](Gvcp& g) { return g.Write(gige::CCP, 0); });
    }
    return CameraBase::Disconnect();
}

Error GigECamera::WriteGVCPRegister(unsigned int address, unsigned int value, bool broadcast) {
    ORLEX_GIGE_FAULT(CameraWriteGVCPRegister);
    auto core = Core();
    auto write = [&](detail::CameraCore& target) {
        return OnGvcp(target, "WriteGVCPRegister",
                      [&](Gvcp& g) { return g.Write(address, value); });
    };
    if (!broadcast) {
        return write(*core);
    }
    // Writes to the cameras one after another. Other cameras that are not connected are passed
    // over, but this one is not: if it is in the list unconnected, the write is still tried and
    // its error reaches the caller.
    for (const auto& target : detail::LiveCameras()) {
        if (target != core && !target->IsConnected()) {
            continue;
        }
        // Only GigE cameras have a GVCP address space; the others are left alone.
        bool gigE = false;
        (void)target->WithSession("WriteGVCPRegister", [&](Session&) {
            gigE = target->IsGigELocked();
            return Error();
        });
        // `gigE` also stays false when the target's session could not be entered, for example
        // because it disconnected after the check above. Such a camera is skipped rather than
        // reported.
        if (target != core && !gigE) {
            continue;
        }
        // The first failure ends the broadcast. Cameras written before it keep the new value.
        if (Error e = write(*target); e != ErrorType::Ok) {
            return e;
        }
    }
    return {};
}

Error GigECamera::ReadGVCPRegister(unsigned int address, unsigned int* pValue) {
    if (pValue == nullptr) {
        return NullArgument("ReadGVCPRegister", "pValue");
    }
    ORLEX_GIGE_FAULT(CameraReadGVCPRegister);
    auto core = Core();
    return OnGvcp(*core, "ReadGVCPRegister", [&](Gvcp& g) { return g.Read(address, pValue); });
}

Error GigECamera::WriteGVCPRegisterBlock(unsigned int address, const unsigned int* pBuffer,
                                         unsigned int length) {
    // A null buffer is accepted together with length 0, which results in an empty transfer.
    if (pBuffer == nullptr && length != 0) {
        return NullArgument("WriteGVCPRegisterBlock", "pBuffer");
    }
    ORLEX_GIGE_FAULT(CameraWriteGVCPRegisterBlock);
    auto core = Core();
    // `length` counts quadlets. The ull factor makes the product 64 bits wide: a length of
    // 0x40000000 would otherwise wrap to 0 bytes in 32-bit arithmetic. No bytes are swapped, since
    // the caller's integers are already in the host order that the session expects.
    std::vector<uint8_t> bytes(4ull * length);
    if (length != 0) {
        std::memcpy(bytes.data(), pBuffer, bytes.size());
    }
    return OnGvcp(*core, "WriteGVCPRegisterBlock",
                  [&](Gvcp& g) { return g.WriteBlock(address, bytes); });
}

Error GigECamera::ReadGVCPRegisterBlock(unsigned int address, unsigned int* pBuffer,
                                        unsigned int length) {
    if (pBuffer == nullptr && length != 0) {
        return NullArgument("ReadGVCPRegisterBlock", "pBuffer");
    }
    ORLEX_GIGE_FAULT(CameraReadGVCPRegisterBlock);
    auto core = Core();
    std::vector<uint8_t> bytes(4ull * length);
    return OnGvcp(*core, "ReadGVCPRegisterBlock", [&](Gvcp& g) {
        Error e = g.ReadBlock(address, bytes);
        // The caller's buffer is written after a successful read, so it keeps its old content on
        // an error.
        if (e == ErrorType::Ok && length != 0) {
            std::memcpy(pBuffer, bytes.data(), bytes.size());
        }
        return e;
    });
}

Error GigECamera::WriteGVCPMemory(unsigned int address, const unsigned char* pBuffer,
                                  unsigned int length) {
    if (pBuffer == nullptr && length != 0) {
        return NullArgument("WriteGVCPMemory", "pBuffer");
    }
    ORLEX_GIGE_FAULT(CameraWriteGVCPMemory);
    auto core = Core();
    // As in the register block methods `length` counts quadlets, so `pBuffer` must hold 4 * length
    // bytes although it points to single bytes.
    std::vector<uint8_t> bytes(4ull * length);
    if (length != 0) {
        std::memcpy(bytes.data(), pBuffer, bytes.size());
    }
    // Callers give memory content in wire order, as it lies in the camera, whereas the session
    // takes host-order quadlets. This swap is what separates the method from
    // WriteGVCPRegisterBlock.
    SwapQuadlets(bytes.data(), bytes.size());
    return OnGvcp(*core, "WriteGVCPMemory", [&](Gvcp& g) { return g.WriteBlock(address, bytes); });
}

Error GigECamera::ReadGVCPMemory(unsigned int address, unsigned char* pBuffer,
                                 unsigned int length) {
    if (pBuffer == nullptr && length != 0) {
        return NullArgument("ReadGVCPMemory", "pBuffer");
    }
    ORLEX_GIGE_FAULT(CameraReadGVCPMemory);
    auto core = Core();
    std::vector<uint8_t> bytes(4ull * length);
    return OnGvcp(*core, "ReadGVCPMemory", [&](Gvcp& g) {
        Error e = g.ReadBlock(address, bytes);
        if (e == ErrorType::Ok && length != 0) {
            // The reverse of the swap in WriteGVCPMemory, so text and other byte data come out in
            // the order of their addresses.
            SwapQuadlets(bytes.data(), bytes.size());
            std::memcpy(pBuffer, bytes.data(), bytes.size());
        }
        return e;
    });
}

Error GigECamera::GetGigEProperty(GigEProperty* pGigEProp) {
    if (pGigEProp == nullptr) {
        return NullArgument("GetGigEProperty", "pGigEProp");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEProperty);
    const GigEPropertyType type = pGigEProp->propType;
    PropertyRange range{};
    if (!RangeOf(type, &range)) {
        return UnknownProperty(type);
    }
    auto core = Core();
    return OnGvcp(*core, "GetGigEProperty", [&](Gvcp& g) {
        uint32_t value = 0;
        Error e;
        switch (type) {
            case GigEPropertyType::Heartbeat:
                e = g.Read(gige::GVCP_CONFIG, &value);
                // The register bit disables the heartbeat while the property says whether it is
                // on, hence the inversion. After a failed read the computed value is meaningless,
                // but the check below the switch returns before it is used.
                value = (value & gige::kHeartbeatDisable) == 0 ? 1 : 0;
                break;
            case GigEPropertyType::HeartbeatTimeout:
                e = g.Read(gige::HEARTBEAT_TIMEOUT, &value);
                break;
            case GigEPropertyType::PacketSize:
                e = g.Read(gige::SCPS(0), &value);
                // The upper half holds flags such as do-not-fragment: 0x400005DC is reported as
                // 0x05DC = 1500.
                value &= gige::kScpsSizeMask;
                break;
            case GigEPropertyType::PacketDelay:
                e = g.Read(gige::SCPD(0), &value);
                break;
        }
        if (e != ErrorType::Ok) {
            return e;
        }
        pGigEProp->isReadable = true;
        pGigEProp->isWritable = true;
        pGigEProp->min = range.min;
        pGigEProp->max = range.max;
        pGigEProp->value = value;
        return Error();
    });
}

Error GigECamera::SetGigEProperty(const GigEProperty* pGigEProp) {
    if (pGigEProp == nullptr) {
        return NullArgument("SetGigEProperty", "pGigEProp");
    }
    ORLEX_GIGE_FAULT(CameraSetGigEProperty);
    const GigEProperty prop = *pGigEProp;
    PropertyRange range{};
    if (!RangeOf(prop.propType, &range)) {
        return UnknownProperty(prop.propType);
    }
    // Checked before the camera is accessed. The setter below also depends on it: a packet size of
    // at most 9000 fits the low 16 bits and cannot spill into the flags.
    if (prop.value < range.min || prop.value > range.max) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetGigEProperty: " + std::to_string(prop.value) + " is outside " +
                               std::to_string(range.min) + "-" + std::to_string(range.max));
    }
    auto core = Core();
    return OnGvcp(*core, "SetGigEProperty", [&](Gvcp& g) {
        uint32_t reg = 0;
        switch (prop.propType) {
            case GigEPropertyType::Heartbeat:
                // The register is read first so that changing the heartbeat bit leaves its other
                // bits alone. Property value 1 clears the bit, 0 sets it.
                if (Error e = g.Read(gige::GVCP_CONFIG, &reg); e != ErrorType::Ok) {
                    return e;
                }
                reg = prop.value == 1 ? reg & ~gige::kHeartbeatDisable
                                      : reg | gige::kHeartbeatDisable;
                return g.Write(gige::GVCP_CONFIG, reg);
            case GigEPropertyType::HeartbeatTimeout:
                return g.Write(gige::HEARTBEAT_TIMEOUT, prop.value);
            case GigEPropertyType::PacketSize:
                if (Error e = g.Read(gige::SCPS(0), &reg); e != ErrorType::Ok) {
                    return e;
                }
                // Replaces the size and keeps the upper half: with do-not-fragment set, choosing
                // 1500 writes 0x400005DC. This touches stream channel 0; other channels are set
                // through SetGigEStreamChannelInfo.
                return g.Write(gige::SCPS(0), (reg & ~gige::kScpsSizeMask) | prop.value);
            case GigEPropertyType::PacketDelay:
                return g.Write(gige::SCPD(0), prop.value);
        }
        // Not reached for known properties; RangeOf has already turned the others away.
        return Error();
    });
}

Error GigECamera::GetNumStreamChannels(unsigned int* pNumChannels) {
    if (pNumChannels == nullptr) {
        return NullArgument("GetNumStreamChannels", "pNumChannels");
    }
    ORLEX_GIGE_FAULT(CameraGetNumStreamChannels);
    auto core = Core();
    return OnGvcp(*core, "GetNumStreamChannels",
                  [&](Gvcp& g) { return g.Read(gige::NUM_STREAM_CHANNELS, pNumChannels); });
}

namespace {

// Has to run before a channel number is turned into an address. The registers of channel n lie
// 0x40 * n further on, so an unchecked number would reach unrelated registers: channel 12 would
// give 0x0D00 + 0x300 = 0x1000, which is past the bootstrap area. Channels count from 0, so a
// camera with one channel accepts 0 alone.
Error CheckChannel(Gvcp& g, unsigned int channel) {
    uint32_t channels = 0;
    if (Error e = g.Read(gige::NUM_STREAM_CHANNELS, &channels); e != ErrorType::Ok) {
        return e;
    }
    if (channel >= channels) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "stream channel " + std::to_string(channel) + " does not exist (" +
                               std::to_string(channels) + " channels)");
    }
    return {};
}

}  // namespace

Error GigECamera::GetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* pChannel) {
    if (pChannel == nullptr) {
        return NullArgument("GetGigEStreamChannelInfo", "pChannel");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEStreamChannelInfo);
    auto core = Core();
    return OnGvcp(*core, "GetGigEStreamChannelInfo", [&](Gvcp& g) {
        if (Error e = CheckChannel(g, channel); e != ErrorType::Ok) {
            return e;
        }
        uint32_t scp = 0, scps = 0, scpd = 0, scda = 0, scsp = 0;
        // Pairs each register with the variable it fills. The first failing read ends the method,
        // and the caller's structure is then left unchanged because `out` is assigned at the end.
        for (auto [address, value] : {std::pair{gige::SCP(channel), &scp},
                                      {gige::SCPS(channel), &scps},
                                      {gige::SCPD(channel), &scpd},
                                      {gige::SCDA(channel), &scda},
                                      {gige::SCSP(channel), &scsp}}) {
            if (Error e = g.Read(address, value); e != ErrorType::Ok) {
                return e;
            }
        }
        GigEStreamChannel out;
        // The quadlet carries interface and port together: 0x0001C350 is interface 1, port 50000.
        out.networkInterfaceIndex = (scp >> 16) & 0xF;  // bits 12-15
        out.hostPort = scp & 0xFFFF;
        out.doNotFragment = (scps & gige::kScpsDoNotFragment) != 0;
        out.packetSize = scps & gige::kScpsSizeMask;
        out.interPacketDelay = scpd;
        for (int i = 0; i < 4; ++i) {
            // The first octet is the most significant byte: the shifts are 24, 16, 8 and 0, and
            // the cast drops the bits above.
            out.destinationIpAddress.octets[i] = static_cast<uint8_t>(scda >> (24 - 8 * i));
        }
        out.sourcePort = scsp & 0xFFFF;
        *pChannel = out;
        return Error();
    });
}

Error GigECamera::SetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* pChannel) {
    if (pChannel == nullptr) {
        return NullArgument("SetGigEStreamChannelInfo", "pChannel");
    }
    ORLEX_GIGE_FAULT(CameraSetGigEStreamChannelInfo);
    const GigEStreamChannel in = *pChannel;
    // These limits keep the packed fields apart. A host port of 0x10000, for instance, would set
    // the lowest bit of the interface index when both are combined below.
    if (in.networkInterfaceIndex > 0xF || in.hostPort > 0xFFFF ||
        in.packetSize < gige::kMinPacketSize || in.packetSize > gige::kMaxPacketSize ||
        in.interPacketDelay > gige::kMaxPacketDelay) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetGigEStreamChannelInfo: interface index, host port, packet size or "
                           "packet delay out of range");
    }
    auto core = Core();
    return OnGvcp(*core, "SetGigEStreamChannelInfo", [&](Gvcp& g) {
        if (Error e = CheckChannel(g, channel); e != ErrorType::Ok) {
            return e;
        }
        uint32_t scps = 0;
        if (Error e = g.Read(gige::SCPS(channel), &scps); e != ErrorType::Ok) {
            return e;
        }
        // Of the old value only the fire-test bit survives; the flag and size come from the
        // caller. Do-not-fragment with 1500 bytes contributes 0x400005DC.
        scps = (scps & gige::kScpsFireTest) | (in.doNotFragment ? gige::kScpsDoNotFragment : 0) |
               in.packetSize;
        uint32_t scda = 0;
        for (int i = 0; i < 4; ++i) {
            // Rebuilds the quadlet that GetGigEStreamChannelInfo takes apart, first octet
            // uppermost.
            scda = scda << 8 | in.destinationIpAddress.octets[i];
        }
        // The source port is the camera's (SCSP is read-only) and is not written.
        for (auto [address, value] :
             {std::pair{gige::SCP(channel), (in.networkInterfaceIndex << 16) | in.hostPort},
              {gige::SCPS(channel), scps},
              {gige::SCPD(channel), in.interPacketDelay},
              {gige::SCDA(channel), scda}}) {
            // The registers are written one by one and the first failure stops the loop, so those
            // before it already hold their new values.
            if (Error e = g.Write(address, value); e != ErrorType::Ok) {
                return e;
            }
        }
        return Error();
    });
}

namespace {

// Places a Format7 register in GVCP space: F7_IMAGE_SIZE becomes 0xF0F00000 + 0x3000 + 0x00C =
// 0xF0F0300C.
constexpr uint32_t F7(uint32_t reg) {
    return gige::kIidcBase + regs::kFormat7Block + reg;
}

// Zero stands for a coding without a counterpart here. It adds nothing when ReadInfo combines the
// formats, and SetGigEImageSettings refuses it as a pixel format.
uint32_t PixelFormatOfCoding(uint32_t coding) {
    switch (coding) {
        case regs::kColorCodingMono8:
            return static_cast<uint32_t>(PixelFormat::PixelFormatMono8);
        case regs::kColorCodingRaw8:
            return static_cast<uint32_t>(PixelFormat::PixelFormatRaw8);
        default:
            return 0;
    }
}

// Builds the limits from four inquiry registers, each holding the horizontal value in the upper
// and the vertical value in the lower 16 bits: 0x07800438 means 1920 x 1080. `info` is assigned
// once all reads have succeeded.
Error ReadInfo(Gvcp& g, GigEImageSettingsInfo* info) {
    uint32_t max = 0, unit = 0, position = 0, codings = 0;
    for (auto [address, value] : {std::pair{F7(regs::F7_MAX_IMAGE_SIZE_INQ), &max},
                                  {F7(regs::F7_UNIT_SIZE_INQ), &unit},
                                  {F7(regs::F7_UNIT_POSITION_INQ), &position},
                                  {F7(regs::F7_COLOR_CODING_INQ), &codings}}) {
        if (Error e = g.Read(address, value); e != ErrorType::Ok) {
            return e;
        }
    }
    GigEImageSettingsInfo out;
    out.maxWidth = max >> 16;
    out.maxHeight = max & 0xFFFF;
    out.imageHStepSize = unit >> 16;
    out.imageVStepSize = unit & 0xFFFF;
    out.offsetHStepSize = position >> 16;
    out.offsetVStepSize = position & 0xFFFF;
    for (uint32_t coding = 0; coding < 32; ++coding) {
        // Coding n is tested at bit n counted from the most significant end, so MONO8 is
        // 0x80000000 and RAW8, coding 9, is 0x00400000.
        if ((codings & regs::Bit(coding)) != 0) {
            out.pixelFormatBitField |= PixelFormatOfCoding(coding);
        }
    }
    *info = out;
    return {};
}

Error Streaming(Gvcp& g, bool* streaming) {
    uint32_t iso = 0;
    if (Error e = g.Read(gige::kIidcBase + regs::ISO_EN, &iso); e != ErrorType::Ok) {
        return e;
    }
    *streaming = (iso & regs::Bit(0)) != 0;
    return {};
}

// Guard for the setters that work on registers. They call it after the ImageFeatures branch, so a
// camera handled by feature controls does not pass through it. A failure to read the state is
// returned too, which means that settings are not changed when the state is unknown.
Error LockedWhileStreaming(Gvcp& g) {
    bool streaming = false;
    if (Error e = Streaming(g, &streaming); e != ErrorType::Ok) {
        return e;
    }
    if (streaming) {
        return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                           "the camera streams: its image settings cannot change now");
    }
    return {};
}

}  // namespace

Error GigECamera::QueryGigEImagingMode(Mode mode, bool* pIsSupported) {
    if (pIsSupported == nullptr) {
        return NullArgument("QueryGigEImagingMode", "pIsSupported");
    }
    ORLEX_GIGE_FAULT(CameraQueryGigEImagingMode);
    auto core = Core();
    return OnGvcp(*core, "QueryGigEImagingMode", [&](Gvcp& g) {
        // The same fork opens each imaging and binning method: a camera with image features
        // answers through them, and the code after this branch serves cameras with IIDC-style
        // registers.
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->QueryImagingMode(mode, pIsSupported);
        }
        uint32_t inq = 0;
        if (Error e = g.Read(gige::kIidcBase + regs::V_FORMAT_INQ, &inq); e != ErrorType::Ok) {
            return e;
        }
        *pIsSupported = mode == Mode::Mode0 && (inq & regs::Bit(7)) != 0;
        return Error();
    });
}

Error GigECamera::GetGigEImagingMode(Mode* pMode) {
    if (pMode == nullptr) {
        return NullArgument("GetGigEImagingMode", "pMode");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEImagingMode);
    auto core = Core();
    return OnGvcp(*core, "GetGigEImagingMode", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->GetImagingMode(pMode);
        }
        uint32_t format = 0, mode = 0;
        if (Error e = g.Read(gige::kIidcBase + regs::CUR_V_FORMAT, &format); e != ErrorType::Ok) {
            return e;
        }
        if (Error e = g.Read(gige::kIidcBase + regs::CUR_V_MODE, &mode); e != ErrorType::Ok) {
            return e;
        }
        // The format number sits in the top three bits, so Format7 reads as 0xE0000000. The mode
        // number is meaningful as an imaging mode only under that format.
        if (regs::GetField(format, 0, 2) != 7) {
            return ORLEX_ERROR(ErrorType::InvalidMode,
                               "the camera is in a fixed video mode, not an imaging mode");
        }
        *pMode = static_cast<Mode>(regs::GetField(mode, 0, 2));
        return Error();
    });
}

Error GigECamera::SetGigEImagingMode(Mode mode) {
    ORLEX_GIGE_FAULT(CameraSetGigEImagingMode);
    auto core = Core();
    return OnGvcp(*core, "SetGigEImagingMode", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->SetImagingMode(mode);
        }
        // Refused before the streaming check, so an unknown mode gives InvalidMode even while the
        // camera streams.
        if (mode != Mode::Mode0) {
            return ORLEX_ERROR(ErrorType::InvalidMode,
                               "the camera has imaging mode 0 only, not " +
                                   std::to_string(static_cast<int32_t>(mode)));
        }
        if (Error e = LockedWhileStreaming(g); e != ErrorType::Ok) {
            return e;
        }
        // SetField places 7 in the top three bits, which writes 0xE0000000. The format is selected
        // before the mode because the mode number counts within the current format.
        if (Error e = g.Write(gige::kIidcBase + regs::CUR_V_FORMAT, regs::SetField(0, 0, 2, 7));
            e != ErrorType::Ok) {
            return e;
        }
        return g.Write(gige::kIidcBase + regs::CUR_V_MODE, 0);
    });
}

Error GigECamera::GetGigEImageSettingsInfo(GigEImageSettingsInfo* pInfo) {
    if (pInfo == nullptr) {
        return NullArgument("GetGigEImageSettingsInfo", "pInfo");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEImageSettingsInfo);
    auto core = Core();
    return OnGvcp(*core, "GetGigEImageSettingsInfo", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->GetImageSettingsInfo(pInfo);
        }
        return ReadInfo(g, pInfo);
    });
}

Error GigECamera::GetGigEImageSettings(GigEImageSettings* pImageSettings) {
    if (pImageSettings == nullptr) {
        return NullArgument("GetGigEImageSettings", "pImageSettings");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEImageSettings);
    auto core = Core();
    return OnGvcp(*core, "GetGigEImageSettings", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->GetImageSettings(pImageSettings);
        }
        uint32_t position = 0, size = 0, coding = 0;
        for (auto [address, value] : {std::pair{F7(regs::F7_IMAGE_POSITION), &position},
                                      {F7(regs::F7_IMAGE_SIZE), &size},
                                      {F7(regs::F7_COLOR_CODING_ID), &coding}}) {
            if (Error e = g.Read(address, value); e != ErrorType::Ok) {
                return e;
            }
        }
        GigEImageSettings out;
        out.offsetX = position >> 16;
        out.offsetY = position & 0xFFFF;
        out.width = size >> 16;
        out.height = size & 0xFFFF;
        // A coding other than MONO8 or RAW8 is reported as pixel format 0 and not as an error.
        out.pixelFormat =
            static_cast<PixelFormat>(PixelFormatOfCoding(regs::GetField(coding, 0, 7)));
        *pImageSettings = out;
        return Error();
    });
}

Error GigECamera::SetGigEImageSettings(const GigEImageSettings* pImageSettings) {
    if (pImageSettings == nullptr) {
        return NullArgument("SetGigEImageSettings", "pImageSettings");
    }
    ORLEX_GIGE_FAULT(CameraSetGigEImageSettings);
    const GigEImageSettings s = *pImageSettings;
    auto core = Core();
    return OnGvcp(*core, "SetGigEImageSettings", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->SetImageSettings(s);
        }
        if (Error e = LockedWhileStreaming(g); e != ErrorType::Ok) {
            return e;
        }
        GigEImageSettingsInfo info;
        if (Error e = ReadInfo(g, &info); e != ErrorType::Ok) {
            return e;
        }
        const uint32_t pf = static_cast<uint32_t>(s.pixelFormat);
        // The order of the terms matters: each offset is compared with the maximum before it is
        // subtracted, since the unsigned difference would otherwise wrap to a huge number. With a
        // maximum width of 1920 and an offset of 640, widths up to 1280 pass. The last terms
        // demand exactly one format bit, because pf & (pf - 1) clears the lowest set bit and
        // leaves zero for a single one, and that the camera offers it.
        const bool valid = s.width > 0 && s.height > 0 && s.width % info.imageHStepSize == 0 &&
                           s.height % info.imageVStepSize == 0 &&
                           s.offsetX % info.offsetHStepSize == 0 &&
                           s.offsetY % info.offsetVStepSize == 0 && s.offsetX <= info.maxWidth &&
                           s.offsetY <= info.maxHeight && s.width <= info.maxWidth - s.offsetX &&
                           s.height <= info.maxHeight - s.offsetY && pf != 0 &&
                           (pf & (pf - 1)) == 0 && (info.pixelFormatBitField & pf) != 0;
        if (!valid) {
            return ORLEX_ERROR(ErrorType::InvalidSettings,
                               std::to_string(s.width) + " x " + std::to_string(s.height) +
                                   " at (" + std::to_string(s.offsetX) + ", " +
                                   std::to_string(s.offsetY) +
                                   ") is not a region of the sensor in its steps, or the pixel "
                                   "format is not the camera's");
        }
        // Two outcomes suffice: the check above admits a format from the camera's bit field, and
        // ReadInfo puts nothing but Mono8 and Raw8 there. Another format in PixelFormatOfCoding
        // would need its own branch here.
        const uint32_t coding = pf == static_cast<uint32_t>(PixelFormat::PixelFormatMono8)
                                    ? regs::kColorCodingMono8
                                    : regs::kColorCodingRaw8;
        // The size shrinks first, so that the position is accepted wherever it goes.
        const uint32_t writes[][2] = {
            {F7(regs::F7_IMAGE_SIZE), info.imageHStepSize << 16 | info.imageVStepSize},
            {F7(regs::F7_IMAGE_POSITION), s.offsetX << 16 | s.offsetY},
            {F7(regs::F7_IMAGE_SIZE), s.width << 16 | s.height},
            {F7(regs::F7_COLOR_CODING_ID), regs::SetField(0, 0, 7, coding)},
        };
        // Suppose the image is 1920 wide at offset 0 on a 1920 wide sensor and should become 1280
        // wide at 640: moving it first would reach beyond the edge. One step in size, then the
        // move, then the final size avoids this.
        for (const auto& w : writes) {
            if (Error e = g.Write(w[0], w[1]); e != ErrorType::Ok) {
                return e;
            }
            // The error bit describes the last write, so it has to be read after each one; a
            // single check at the end would miss an earlier refusal.
            uint32_t flag = 0;
            if (Error e = g.Read(F7(regs::F7_VALUE_SETTING), &flag); e != ErrorType::Ok) {
                return e;
            }
            if ((flag & regs::Bit(8)) != 0) {
                return ORLEX_ERROR(ErrorType::InvalidSettings, "the camera refused the settings");
            }
        }
        return Error();
    });
}

Error GigECamera::DiscoverGigEPacketSize(unsigned int* pPacketSize) {
    if (pPacketSize == nullptr) {
        return NullArgument("DiscoverGigEPacketSize", "pPacketSize");
    }
    ORLEX_GIGE_FAULT(CameraDiscoverGigEPacketSize);
    auto core = Core();
    return OnGvcp(*core, "DiscoverGigEPacketSize", [&](Gvcp& g) {
        uint32_t original = 0;
        // Saved because each test packet overwrites the size and flags of channel 0.
        if (Error e = g.Read(gige::SCPS(0), &original); e != ErrorType::Ok) {
            return e;
        }
        // The largest size in [lo, hi] that arrives; lo is known to arrive once checked.
        uint32_t lo = gige::kMinPacketSize, hi = gige::kMaxPacketSize;
        bool arrived = false;
        Error e = g.TestPacket(lo, &arrived);
        // The search below relies on its lower bound arriving. If not even 576 bytes get through,
        // there is no valid answer, and the loop is skipped because `e` is set.
        if (e == ErrorType::Ok && !arrived) {
            e = ORLEX_ERROR(ErrorType::Timeout,
                            "no test packet of " + std::to_string(lo) + " bytes reached the host");
        }
        while (e == ErrorType::Ok && lo < hi) {
            // Rounding up guarantees progress: with lo = 1499 and hi = 1500 the middle is 1500,
            // whereas rounding down would test 1499 again without end. The first middle is 576 +
            // 8425 / 2 = 4788; if that is lost, hi becomes 4787 and the next is 2682. The range
            // halves each time, so at most 14 rounds are needed.
            const uint32_t mid = lo + (hi - lo + 1) / 2;
            e = g.TestPacket(mid, &arrived);
            if (e == ErrorType::Ok && arrived) {
                lo = mid;
            } else if (e == ErrorType::Ok) {
                hi = mid - 1;
            }
        }
        // The search leaves the packet size as it found it.
        Error restored = g.Write(gige::SCPS(0), original & ~gige::kScpsFireTest);
        // The restoring write has been attempted in either case, and a search error takes
        // precedence over a failure to restore. The size found is only reported; to use it, the
        // caller sets it as the packet size property.
        if (e != ErrorType::Ok) {
            return e;
        }
        if (restored != ErrorType::Ok) {
            return restored;
        }
        *pPacketSize = lo;
        return Error();
    });
}

Error GigECamera::GetGigEImageBinningSettings(unsigned int* pHorzBinnningValue,
                                              unsigned int* pVertBinnningValue) {
    if (pHorzBinnningValue == nullptr || pVertBinnningValue == nullptr) {
        return NullArgument("GetGigEImageBinningSettings", "an output");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEImageBinningSettings);
    auto core = Core();
    return OnGvcp(*core, "GetGigEImageBinningSettings", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->GetBinning(pHorzBinnningValue, pVertBinnningValue);
        }
        // These registers have full GVCP addresses of their own, so unlike the Format7 ones they
        // are used without kIidcBase. Both are read before either output is assigned.
        uint32_t h = 0, v = 0;
        if (Error e = g.Read(gige::BINNING_HORIZONTAL, &h); e != ErrorType::Ok) {
            return e;
        }
        if (Error e = g.Read(gige::BINNING_VERTICAL, &v); e != ErrorType::Ok) {
            return e;
        }
        *pHorzBinnningValue = h;
        *pVertBinnningValue = v;
        return Error();
    });
}

Error GigECamera::SetGigEImageBinningSettings(unsigned int horzBinnningValue,
                                              unsigned int vertBinnningValue) {
    ORLEX_GIGE_FAULT(CameraSetGigEImageBinningSettings);
    const uint32_t h = horzBinnningValue, v = vertBinnningValue;
    // Applies to both kinds of camera, since it comes before the feature controls are consulted.
    if (h < 1 || h > gige::kMaxBinning || v < 1 || v > gige::kMaxBinning) {
        return ORLEX_ERROR(ErrorType::InvalidSettings, "SetGigEImageBinningSettings: binning " +
                                                           std::to_string(h) + " x " +
                                                           std::to_string(v) + " is outside 1-" +
                                                           std::to_string(gige::kMaxBinning));
    }
    auto core = Core();
    return OnGvcp(*core, "SetGigEImageBinningSettings", [&](Gvcp& g) {
        if (detail::GigEImageControls* f = g.ImageFeatures()) {
            return f->SetBinning(h, v);
        }
        if (Error e = LockedWhileStreaming(g); e != ErrorType::Ok) {
            return e;
        }
        uint32_t size = 0, codings = 0;
        if (Error e = g.Read(F7(regs::F7_IMAGE_SIZE), &size); e != ErrorType::Ok) {
            return e;
        }
        if (Error e = g.Read(F7(regs::F7_COLOR_CODING_ID), &codings); e != ErrorType::Ok) {
            return e;
        }
        // A Bayer mosaic bins pairs of sites of one colour: the region needs 2h x 2v of them.
        const uint32_t unit = regs::GetField(codings, 0, 7) == regs::kColorCodingRaw8 ? 2 : 1;
        // The region must hold at least one binned pixel, or one pair per direction for RAW8:
        // binning 4 x 4 then needs 8 x 8 sites, while MONO8 manages with 4 x 4.
        if ((size >> 16) < unit * h || (size & 0xFFFF) < unit * v) {
            return ORLEX_ERROR(ErrorType::InvalidSettings,
                               "binning " + std::to_string(h) + " x " + std::to_string(v) +
                                   " leaves the image region no whole frame");
        }
        if (Error e = g.Write(gige::BINNING_HORIZONTAL, h); e != ErrorType::Ok) {
            return e;
        }
        return g.Write(gige::BINNING_VERTICAL, v);
    });
}

namespace {

// The stream receiver's counters of `core`'s connected camera. `*counted` is false for a
// session that keeps none here (its statistics come whole from its own controls, as through
// Aravis), so that they are left as they are.
Error ReceiverCounters(detail::CameraCore& core, const char* operation, PacketCounters* counters,
                       bool* counted) {
    *counted = true;
    // NotSupported is turned into success with default counters, leaving `counted` as the sole
    // sign that they mean nothing. Callers must therefore check it before using the numbers.
    return core.WithSession(operation, [&](Session& session) {
        Error e = session.GetPacketCounters(counters);
        if (e == ErrorType::NotSupported) {
            *counters = PacketCounters();
            *counted = false;
            return Error();
        }
        return e != ErrorType::Ok
                   ? ORLEX_ERROR(e.GetType(),
                                 std::string(operation) +
                                     ": the stream's packet counters could not be read",
                                 &e)
                   : e;
    });
}

}  // namespace

Error GigECamera::GetGigEConfig(GigEConfig* pConfig) {
    if (pConfig == nullptr) {
        return NullArgument("GetGigEConfig", "pConfig");
    }
    ORLEX_GIGE_FAULT(CameraGetGigEConfig);
    auto core = Core();
    // The configuration lives in this object, yet the call goes through the session so that it
    // fails like the other methods when no session can be entered.
    return core->WithSession("GetGigEConfig", [&](Session&) {
        std::lock_guard lock(m_configMutex);
        *pConfig = m_config;
        return Error();
    });
}

Error GigECamera::SetGigEConfig(const GigEConfig* pConfig) {
    if (pConfig == nullptr) {
        return NullArgument("SetGigEConfig", "pConfig");
    }
    ORLEX_GIGE_FAULT(CameraSetGigEConfig);
    const GigEConfig config = *pConfig;
    auto core = Core();
    return core->WithSession("SetGigEConfig", [&](Session& session) {
        // The session is asked first, and a refusal leaves the stored configuration as it was.
        // NotSupported still stores it, and the next Connect offers it to the new session.
        // m_configMutex is taken inside the session here, so no code may enter a session while
        // holding it.
        Error e = session.SetPacketResend(config);
        if (e != ErrorType::Ok && e != ErrorType::NotSupported) {
            return ORLEX_ERROR(e.GetType(), "SetGigEConfig: the stream refused the packet resend",
                               &e);
        }
        std::lock_guard lock(m_configMutex);
        m_config = config;
        return Error();
    });
}

Error GigECamera::GetStats(CameraStats* pStats) {
    if (pStats == nullptr) {
        // Lets the base class produce its own error for a null argument.
        return CameraBase::GetStats(pStats);
    }
    CameraStats stats;
    if (Error e = CameraBase::GetStats(&stats); e != ErrorType::Ok) {
        return e;
    }
    PacketCounters now;
    bool counted = false;
    if (Error e = ReceiverCounters(*Core(), "GetStats", &now, &counted); e != ErrorType::Ok) {
        return e;
    }
    if (!counted) {
        *pStats = stats;
        return {};
    }
    PacketCounters base;
    {
        std::lock_guard lock(m_configMutex);
        base = m_statsBase;
    }
    // The receiver's counters are reported relative to the baseline from Connect or ResetStats: 12
    // now against 5 then gives 7. Incomplete frames are added to the corrupt images the base
    // already counted, whereas the resend numbers replace what the base delivered.
    stats.imageCorrupt += static_cast<uint32_t>(now.framesIncomplete - base.framesIncomplete);
    stats.numResendPacketsRequested =
        static_cast<uint32_t>(now.resendRequested - base.resendRequested);
    stats.numResendPacketsReceived =
        static_cast<uint32_t>(now.resendReceived - base.resendReceived);
    *pStats = stats;
    return {};
}

// After the base reset the receiver's counters are not cleared but remembered, and GetStats
// subtracts them. For a session without counters the stored baseline is a default one, which
// GetStats does not use.
Error GigECamera::ResetStats() {
    if (Error e = CameraBase::ResetStats(); e != ErrorType::Ok) {
        return e;
    }
    PacketCounters now;
    bool counted = false;
    if (Error e = ReceiverCounters(*Core(), "ResetStats", &now, &counted); e != ErrorType::Ok) {
        return e;
    }
    std::lock_guard lock(m_configMutex);
    m_statsBase = now;
    return {};
}

}  // namespace Orlex
