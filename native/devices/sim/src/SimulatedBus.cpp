/*
 * Keeps an in-process tree of simulated cameras and hubs, hands out sessions on them, and provides
 * the functions that plug, trigger and inspect them. Callers name a device by identifier: it is
 * looked up under the bus mutex and then used under its own mutex, and where both are held the bus
 * mutex comes first. Sessions and control functions meet in the shared SimDevice, where they
 * change flags, counters and queues and signal streamCv to wake the stream. A session shares
 * ownership of its device, so after an unplug it still has an object to ask and answers with an
 * error.
 */
#include "native/devices/sim/src/SimulatedBus.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <Orlex/Events.h>

#include "native/camera/src/gige/Bootstrap.h"
#include "native/devices/sim/src/FaultPoint.h"
#include "native/devices/sim/src/SimEvents.h"

namespace Orlex::sim {

namespace {
// First word of every simulated identifier: "SIM" and a version byte.
constexpr uint32_t kSimGuidTag = 0x53494d01;
}  // namespace

// Builds the two-level error that session calls return once the device is unplugged: NotConnected
// outside, with NotFound as its cause. The formatted text has at most 65 characters plus the
// terminator, so it fits the buffer with room to spare.
Error DeviceGone(const VelGuid& guid) {
    Error cause = ORLEX_ERROR(ErrorType::NotFound, "the simulated device was unplugged");
    char text[96];
    std::snprintf(text, sizeof text, "device %08x-%08x-%08x-%08x is no longer connected",
                  guid.value[0], guid.value[1], guid.value[2], guid.value[3]);
    return ORLEX_ERROR(ErrorType::NotConnected, text, &cause);
}

namespace {

// One opened connection to a device. The device's mutex guards what sessions share through
// SimDevice, and methods named Locked expect the caller to hold it already. Several sessions may
// have the same device open, but only one of them can stream from it at a time.
class SimSession final : public Session {
  public:
    // The receiver exists only for GigE devices, so a null m_receiver later doubles as the test
    // for "not GigE". The body reads m_device because the parameter has been moved from by then.
    explicit SimSession(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {
        if (m_device->gige) {
            m_receiver = std::make_shared<gige::GvspReceiver>();
        }
    }

    // The stream is asked to stop before the control channel is released. The device lock covers
    // only the release, because a join made while holding it would block a stream thread that
    // needs the same mutex to finish.
    ~SimSession() override {
        StopStream();
        if (m_device->gige) {
            std::lock_guard lock(m_device->mutex);
            m_device->gige->Release(m_channel);
        }
        if (m_thread.joinable()) {
            // Destroyed from inside a sink call on the stream's own thread: the thread ends by
            // itself once that call returns, touching only what it shares with the device.
            if (m_thread.get_id() == std::this_thread::get_id()) {
                // A thread cannot join itself, and destroying a joinable std::thread terminates
                // the process, so detaching is what remains here.
                m_thread.detach();
            } else {
                m_thread.join();
            }
        }
    }

    VelGuid Guid() const override { return m_device->description.guid; }

    // Reads the description without the lock: Plug fills it in before the device is listed, and
    // nothing here changes it afterwards.
    bool HasEvent(std::string_view name) const override {
        return m_device->description.isCamera && HasFirmwareEvent(name);
    }

    Error Status() override {
        std::lock_guard lock(m_device->mutex);
        return m_device->plugged ? Error() : DeviceGone(m_device->description.guid);
    }

    Error GetCameraInfo(CameraInfo* info) override;

    Error TakeTestPacket(uint32_t* bytes) override {
        std::lock_guard lock(m_device->mutex);
        if (!m_device->plugged) {
            return DeviceGone(m_device->description.guid);
        }
        if (!m_device->gige) {
            return ORLEX_ERROR(ErrorType::NotSupported, "the device has no GigE stream channel");
        }
        *bytes = m_device->gige->TakeTestPacket();
        return {};
    }

    // Settings go to the host-side receiver, not to the camera. Without a receiver the base class
    // decides the answer.
    Error SetPacketResend(const GigEConfig& config) override {
        if (!m_receiver) {
            return Session::SetPacketResend(config);
        }
        // Status takes and releases the device lock by itself, so it must not be called with that
        // lock held. The receiver is then configured outside the lock.
        if (Error e = Status(); e != ErrorType::Ok) {
            return e;
        }
        m_receiver->SetConfig(config);
        return {};
    }

    Error GetPacketCounters(PacketCounters* counters) override {
        if (!m_receiver) {
            return Session::GetPacketCounters(counters);
        }
        if (counters == nullptr) {
            return ORLEX_ERROR(ErrorType::InvalidParameter, "GetPacketCounters: null output");
        }
        if (Error e = Status(); e != ErrorType::Ok) {
            return e;
        }
        *counters = m_receiver->Counters();
        return {};
    }

    // Gives the format a stream started now would get, binning included, since StartStream passes
    // the result of the same FormatLocked to its thread.
    Error GetStreamFormat(StreamFormat* format) override {
        if (format == nullptr) {
            return ORLEX_ERROR(ErrorType::InvalidParameter, "GetStreamFormat: null output");
        }
        std::lock_guard lock(m_device->mutex);
        if (!m_device->plugged) {
            return DeviceGone(m_device->description.guid);
        }
        *format = FormatLocked();
        return {};
    }

    // Claims the camera by storing a new run number in streamRun, then starts the thread that
    // delivers to the sink. The sink is handed on as a raw pointer, so the caller has to keep it
    // alive until the stream has ended.
    Error StartStream(FrameSink* sink) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionStartStream, &m_device->description.guid);
        if (sink == nullptr) {
            return ORLEX_ERROR(ErrorType::InvalidParameter, "StartStream: null sink");
        }
        // Assigning to a std::thread that is still joinable terminates the process, so the
        // previous thread has to be joined first. This happens before the device lock is taken, as
        // the old thread may need that lock to finish.
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                return ORLEX_ERROR(ErrorType::IsochStartFailed,
                                   "a stream cannot be restarted from its own thread");
            }
            m_thread.join();  // a stream that ended (stopped from its thread, or device gone)
        }
        std::lock_guard lock(m_device->mutex);
        if (!m_device->plugged) {
            return DeviceGone(m_device->description.guid);
        }
        if (!m_device->description.isCamera) {
            return ORLEX_ERROR(ErrorType::NotSupported, "the device is not a camera");
        }
        // streamRun belongs to the device, so this refuses a second stream from whichever session
        // asks. A run that was asked to stop but has not yet cleared streamRun still counts as
        // streaming.
        if (m_device->streamRun != 0) {
            return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                               "another session streams from this camera already");
        }
        // Run numbers are unique across all sessions and devices in the process and start at 1,
        // leaving 0 free to mean "no run". That lets StopStream recognise its own run and leave a
        // later one of another session alone.
        static std::atomic<uint64_t> nextRun{1};
        m_run = nextRun.fetch_add(1);
        m_device->streamRun = m_run;
        // A stop request left over from the previous run would otherwise end the new one at once.
        m_device->stopRequested = false;
        // Triggers before the stream started make no frames.
        m_device->triggerFrames.clear();
        if (m_device->firmware) {
            (void)m_device->firmware->TakeSoftwareTriggers();
        }
        // The thread gets its own shared references to the device and the receiver, so both
        // outlive this session if it is destroyed first. The format is a copy taken under the
        // lock; WriteLocked then holds format registers fixed for as long as streamRun is set.
        m_thread = std::thread(RunStream, m_device, m_run, sink, FormatLocked(), m_receiver);
        return {};
    }

    // Asks the stream to stop and waits for its thread, except when called on that thread, where
    // waiting would never end. Repeated calls are harmless: m_run is 0 and the thread is no longer
    // joinable after the first.
    void StopStream() override {
        {
            std::lock_guard lock(m_device->mutex);
            // The comparison keeps a session whose stream already ended from stopping a run that
            // another session has started since.
            if (m_run != 0 && m_device->streamRun == m_run) {
                m_device->stopRequested = true;
                m_device->streamCv.notify_all();
            }
            m_run = 0;
        }
        // Joined outside the lock scope above, so that the stream thread can still take the device
        // mutex on its way out.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
            m_thread.join();
        }
    }

    Error ReadRegister(uint64_t address, uint32_t* value) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionReadRegister, &m_device->description.guid);
        if (value == nullptr) {
            return ORLEX_ERROR(ErrorType::InvalidParameter, "ReadRegister: null output");
        }
        std::lock_guard lock(m_device->mutex);
        if (Error e = Check(address); e != ErrorType::Ok) {
            return e;
        }
        *value = ReadLocked(address);
        return {};
    }

    Error WriteRegister(uint64_t address, uint32_t value) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionWriteRegister, &m_device->description.guid);
        std::lock_guard lock(m_device->mutex);
        if (Error e = Check(address); e != ErrorType::Ok) {
            return e;
        }
        return WriteLocked(address, value);
    }

    // Reads the block as 4-byte registers under a single lock, so no other session's write can
    // land in the middle. Each quadlet is copied in host byte order: on a little-endian host
    // 0x01020304 appears as the bytes 04 03 02 01. An empty span still has its address checked and
    // then reads nothing.
    Error ReadMemory(uint64_t address, std::span<uint8_t> out) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionReadMemory, &m_device->description.guid);
        std::lock_guard lock(m_device->mutex);
        if (Error e = CheckBlock(address, out.size()); e != ErrorType::Ok) {
            return e;
        }
        for (size_t i = 0; i < out.size(); i += 4) {
            const uint32_t q = ReadLocked(address + i);
            std::memcpy(out.data() + i, &q, 4);
        }
        return {};
    }

    // The counterpart of ReadMemory, using the same host byte order. It is not a transaction: when
    // one quadlet is refused, those before it stay written and the rest are not attempted.
    Error WriteMemory(uint64_t address, std::span<const uint8_t> in) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionWriteMemory, &m_device->description.guid);
        std::lock_guard lock(m_device->mutex);
        if (Error e = CheckBlock(address, in.size()); e != ErrorType::Ok) {
            return e;
        }
        for (size_t i = 0; i < in.size(); i += 4) {
            uint32_t q;
            // Copied instead of cast, because the caller's bytes need not be aligned for a 32-bit
            // access.
            std::memcpy(&q, in.data() + i, 4);
            if (Error e = WriteLocked(address + i, q); e != ErrorType::Ok) {
                return e;
            }
        }
        return {};
    }

  private:
    // The firmware answers for the camera's command and status registers; elsewhere the
    // register space is plain memory. Called with the device's lock held.
    static constexpr uint64_t kFirmwareSpan = 0x10000;
    // A GigE camera's register space is the GVCP address space: the 1394-style addresses of
    // the controls reach it through Orlex::gige::kCsrWindow, and its command base is
    // Orlex::gige::kIidcBase.
    uint64_t Normalized(uint64_t address) const {
        // Addresses below the window pass unchanged, so a GigE register can be reached by its
        // windowed or its plain address and both end at the same place. Other devices keep their
        // addresses as given.
        if (m_device->gige && address >= Orlex::gige::kCsrWindow) {
            return address - Orlex::gige::kCsrWindow;
        }
        return address;
    }
    uint64_t CommandBase() const {
        return m_device->gige ? Orlex::gige::kIidcBase : regs::kCommandBase;
    }
    // Expects a normalized address. The lower bound is tested before the subtraction, which would
    // otherwise wrap around for addresses under the base.
    bool IsFirmware(uint64_t address) const {
        return m_device->firmware && address >= CommandBase() &&
               address - CommandBase() < kFirmwareSpan;
    }
    // The 32-bit test comes before the cast: without it 0x100000000 would be cut to 0 and taken
    // for the register at address 0.
    bool IsBootstrap(uint64_t address) const {
        return m_device->gige && address <= 0xffffffffu &&
               gige::GigEFirmware::Handles(static_cast<uint32_t>(address));
    }
    uint64_t ClockNs() const { return sim::ClockNs(*m_device); }
    // An access of this session's control channel; a lapse stops the camera's stream.
    void TrafficLocked() const {
        // The session's channel number and the device clock go in with every access, so mere
        // polling counts as traffic too. A block transfer calls this once per quadlet: 16 bytes
        // make four calls.
        if (m_device->gige->Traffic(m_channel, ClockNs()) && m_device->streamRun != 0) {
            m_device->stopRequested = true;
            m_device->streamCv.notify_all();
        }
    }
    // Tries the address spaces in a fixed order: stream state, firmware, GigE bootstrap, then
    // plain memory. Callers run Check or CheckBlock first, since nothing here tests for an
    // unplugged device or a misaligned address.
    uint32_t ReadLocked(uint64_t address) const {
        address = Normalized(address);
        if (m_device->gige) {
            TrafficLocked();
        }
        // Tested ahead of IsFirmware so that the answer comes from streamRun, which covers a
        // stream started by any session, and not from a register value the firmware may hold.
        if (m_device->firmware && address == CommandBase() + regs::ISO_EN) {
            return m_device->streamRun != 0 ? regs::Bit(0) : 0u;  // streaming, read-only
        }
        if (IsFirmware(address)) {
            return m_device->firmware->Read(static_cast<uint32_t>(address - CommandBase()));
        }
        if (IsBootstrap(address)) {
            return m_device->gige->Read(static_cast<uint32_t>(address), m_channel);
        }
        // Plain memory is sparse: an address nobody has written reads as 0, and reading it adds no
        // entry.
        auto it = m_device->registers.find(address);
        return it == m_device->registers.end() ? 0 : it->second;
    }
    // Routes a write through the same address spaces as ReadLocked, after the rules that can
    // refuse or drop it. Traffic is counted before the control check, so that check sees whatever
    // state the access itself brought about.
    Error WriteLocked(uint64_t address, uint32_t value) {
        address = Normalized(address);
        if (m_device->gige) {
            TrafficLocked();
            // Another application that holds control keeps this one from writing anything.
            if (m_device->gige->ControlledElsewhere()) {
                return m_device->gige->Write(static_cast<uint32_t>(address), value, m_channel,
                                             ClockNs());
            }
            // A streaming GigE camera refuses changes of its image format, as its locked
            // features are.
            if (m_device->streamRun != 0 && (address - CommandBase() - regs::kFormat7Block < 0x80 ||
                                             address - CommandBase() - regs::CUR_V_FRM_RATE <= 8 ||
                                             address == Orlex::gige::BINNING_HORIZONTAL ||
                                             address == Orlex::gige::BINNING_VERTICAL)) {
                // The range tests rely on unsigned wrap-around: an address below the block becomes
                // a huge number, so one comparison covers both ends. "< 0x80" spans 32 quadlets,
                // and "<= 8" the three at offsets 0, 4 and 8.
                return ORLEX_ERROR(ErrorType::WriteRegisterFailed,
                                   "access denied: the image format is locked while the camera "
                                   "streams");
            }
        }
        // The format cannot change while the camera streams.
        if (m_device->streamRun != 0 && (address - CommandBase() - regs::kFormat7Block < 0x80 ||
                                         address - CommandBase() - regs::CUR_V_FRM_RATE <= 8)) {
            // Only cameras without GigE get here, as the branch above has already answered for the
            // others. They report success and drop the write, so a caller has to read the register
            // back to see that nothing changed.
            return {};
        }
        if (IsFirmware(address)) {
            m_device->firmware->Write(static_cast<uint32_t>(address - CommandBase()), value);
            m_device->streamCv.notify_all();  // a trigger, or a new frame rate
            return {};
        }
        if (IsBootstrap(address)) {
            return m_device->gige->Write(static_cast<uint32_t>(address), value, m_channel,
                                         ClockNs());
        }
        m_device->registers[address] = value;
        return {};
    }

    // Called with the device's lock held.
    Error Check(uint64_t address) const {
        // Tested before the alignment, so an unplugged device reports NotConnected whatever
        // address was asked for.
        if (!m_device->plugged) {
            return DeviceGone(m_device->description.guid);
        }
        if (address % 4 != 0) {
            return ORLEX_ERROR(
                ErrorType::InvalidParameter,
                "register address " + std::to_string(address) + " is not a multiple of 4");
        }
        return {};
    }

    // Needs only the start address to be aligned: with a size that is a multiple of 4, each
    // further quadlet is aligned as well.
    Error CheckBlock(uint64_t address, size_t size) const {
        if (Error e = Check(address); e != ErrorType::Ok) {
            return e;
        }
        if (size % 4 != 0) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "memory block of " + std::to_string(size) +
                                   " bytes is not a whole number of quadlets");
        }
        return {};
    }

    // The firmware's format for cameras; called with the device's lock held.
    StreamFormat FormatLocked() const {
        StreamFormat f =
            m_device->firmware ? m_device->firmware->Format() : FormatOf(m_device->description);
        const uint32_t h = m_device->gige ? m_device->gige->BinningH() : 1;
        const uint32_t v = m_device->gige ? m_device->gige->BinningV() : 1;
        // Factors of 1 x 1 leave the firmware's format untouched, including its stride.
        if (h * v > 1) {
            // Binned frames: the region's sites averaged h across and v down (RunStream); a
            // Bayer mosaic bins whole tiles of sites of one colour, so its size stays even.
            const bool bayer = f.bayerTileFormat != BayerTileFormat::None;
            // Integer division by whole tiles keeps Bayer sizes even. With h = 2, 1282 columns
            // become 2 * (1282 / 4) = 640, where a plain half would be 641 and split a tile.
            // Monochrome frames take the plain quotient. The stride then equals the width, one
            // byte per pixel without padding.
            f.cols = bayer ? 2 * (f.cols / (2 * h)) : f.cols / h;
            f.rows = bayer ? 2 * (f.rows / (2 * v)) : f.rows / v;
            f.stride = f.cols;
        }
        return f;
    }

    // The fallback for devices without firmware: the full sensor area at one byte per pixel, raw
    // for colour and mono otherwise.
    static StreamFormat FormatOf(const DeviceDescription& d) {
        StreamFormat f;
        f.rows = d.maxHeight;
        f.cols = d.maxWidth;
        f.stride = d.maxWidth;
        f.pixelFormat =
            d.isColorCamera ? PixelFormat::PixelFormatRaw8 : PixelFormat::PixelFormatMono8;
        f.bayerTileFormat = d.isColorCamera ? d.bayerTileFormat : BayerTileFormat::None;
        return f;
    }

    std::shared_ptr<SimDevice> m_device;
    // This session's GigE control channel, from 1.
    const uint64_t m_channel = [] {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1);
    }();
    // The host side of a GigE camera's stream channel; shared with the stream thread, which
    // may outlive the session (destroyed from a sink call).
    std::shared_ptr<gige::GvspReceiver> m_receiver;
    std::thread m_thread;  // the stream thread of this session, joinable until joined
    uint64_t m_run = 0;    // the run this session started, 0 when none
};

// Copies at most one byte less than the field holds, so the result always ends in a terminator and
// longer text is cut. Bytes after the terminator keep their old contents.
void CopyText(char (&field)[kTextFieldSize], const std::string& text) {
    const size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Fills the caller's struct from the description. Fields that do not apply to the interface are
// left as they were: a GigE camera gets no configuration ROM values and the others no network
// addresses, so the caller should pass in an initialised struct.
Error SimSession::GetCameraInfo(CameraInfo* info) {
    ORLEX_FAULT_POINT(Simulation::Operation::SessionGetCameraInfo, &m_device->description.guid);
    if (info == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "GetCameraInfo: null output");
    }
    std::lock_guard lock(m_device->mutex);
    if (!m_device->plugged) {
        return DeviceGone(m_device->description.guid);
    }
    const DeviceDescription& d = m_device->description;
    if (!d.isCamera) {
        return ORLEX_ERROR(ErrorType::NotSupported, "the device is not a camera");
    }
    info->serialNumber = d.serialNumber;
    info->interfaceType = d.interfaceType;
    info->isColorCamera = d.isColorCamera;
    CopyText(info->modelName, d.modelName);
    CopyText(info->vendorName, d.vendorName);
    CopyText(info->sensorInfo, d.sensorInfo);
    CopyText(info->sensorResolution, d.sensorResolution);
    CopyText(info->driverName, "Orlex simulated bus");
    CopyText(info->firmwareVersion, d.firmwareVersion);
    CopyText(info->firmwareBuildTime, d.firmwareBuildTime);
    info->bayerTileFormat = d.isColorCamera ? d.bayerTileFormat : BayerTileFormat::None;
    info->busNumber = 0;
    // Plug stores its running id in this word of the identifier, and the low 16 bits serve as the
    // node number: id 65541 gives 5.
    info->nodeNumber = static_cast<uint16_t>(d.guid.value[1]);
    info->pcieBusSpeed = PCIeBusSpeed::Unknown;
    // An interface type outside these four leaves the driver type and maximum bus speed as the
    // caller had them.
    switch (d.interfaceType) {
        case InterfaceType::Ieee1394:
            info->driverType = DriverType::Ieee1394_Pro;
            info->maximumBusSpeed = BusSpeed::S800;
            break;
        case InterfaceType::Usb2:
            info->driverType = DriverType::Usb_Cam;
            info->maximumBusSpeed = BusSpeed::S480;
            break;
        case InterfaceType::Usb3:
            info->driverType = DriverType::Usb3_Pro;
            info->maximumBusSpeed = BusSpeed::S5000;
            break;
        case InterfaceType::GigE:
            info->driverType = DriverType::GigE_Pro;
            info->maximumBusSpeed = BusSpeed::GigE_1000Base_T;
            break;
        default:
            break;
    }
    if (d.interfaceType == InterfaceType::GigE) {
        info->gigEMajorVersion = 2;  // the bootstrap's VERSION register
        info->gigEMinorVersion = 0;
        std::memcpy(info->macAddress.octets, d.macAddress.data(), 6);
        std::memcpy(info->ipAddress.octets, d.ipAddress.data(), 4);
        std::memcpy(info->subnetMask.octets, d.subnetMask.data(), 4);
        std::memcpy(info->defaultGateway.octets, d.defaultGateway.data(), 4);
    } else {
        info->iidcVersion = 132;                  // IIDC 1.32
        info->configROM.nodeVendorId = 0x4f524c;  // "ORL"
        info->configROM.chipIdHi = d.guid.value[1];
        info->configROM.chipIdLo = d.serialNumber;
        info->configROM.unitSpecId = 0xa02d;  // the IIDC unit specifier
        info->configROM.unitSWVer = 0x102;
        CopyText(info->configROM.keyword, "Orlex Simulated");
    }
    return {};
}

}  // namespace

// The static is initialised once even when several threads make the first call. Returning a shared
// pointer lets a holder keep the bus alive beyond the destruction of the static itself.
std::shared_ptr<SimulatedBus> SimulatedBus::Instance() {
    static const std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    return bus;
}

// Appends in plug order and does not clear the vector, so a caller can collect the devices of
// several buses in one list.
Error SimulatedBus::EnumerateDevices(std::vector<DeviceDescription>* devices) {
    std::lock_guard lock(m_mutex);
    for (const auto& d : m_devices) {
        devices->push_back(d->description);
    }
    return {};
}

// Looks only at listed devices, and UnplugLocked takes a device off the list before it is marked
// unplugged. The session receives a shared reference, which keeps the device alive after m_devices
// has dropped it.
Error SimulatedBus::OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) {
    ORLEX_FAULT_POINT(Simulation::Operation::SessionOpen, &guid);
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const auto& d) { return d->description.guid == guid; });
    if (it == m_devices.end()) {
        return ORLEX_ERROR(ErrorType::NotFound, "no simulated device has this identifier");
    }
    *session = std::make_unique<SimSession>(*it);
    return {};
}

// Returns null for an unknown identifier. The bus lock is released on return, so the device may be
// unplugged at any moment afterwards; callers for whom that matters test plugged under the
// device's lock.
std::shared_ptr<SimDevice> SimulatedBus::Find(const VelGuid& guid) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const auto& d) { return d->description.guid == guid; });
    return it == m_devices.end() ? nullptr : *it;
}

// Validates the request, picks a port, builds the device completely and only then links it into
// the tree. Place can name a parent and a port; a port of 0 means "choose one", and a port without
// a parent refers to the root of the bus. Bad requests throw std::invalid_argument.
VelGuid SimulatedBus::Plug(DeviceDescription description, const Place& place, double frameRate,
                           Simulation::StreamPacing pacing) {
    auto device = std::make_shared<SimDevice>();
    device->frameRate = frameRate;
    device->pacing = pacing;
    std::lock_guard lock(m_mutex);
    if (description.isCamera) {
        if (description.serialNumber == 0) {
            description.serialNumber = ReserveSerialLocked();
        } else if (SerialInUseLocked(description.serialNumber)) {
            throw std::invalid_argument("PlugCamera: serial number " +
                                        std::to_string(description.serialNumber) +
                                        " is already plugged");
        }
    }
    const auto type = description.interfaceType;
    const auto busIndex = static_cast<int32_t>(type);
    // The interface type is used directly as an index into m_buses, so its range has to be checked
    // before the lookup.
    if (busIndex < 0 || busIndex >= static_cast<int32_t>(m_buses.size())) {
        throw std::invalid_argument("Plug: the simulated host has no bus of interface type " +
                                    std::to_string(busIndex));
    }
    SimBus& bus = m_buses[busIndex];
    // The ports to choose from: the parent's, or, without a parent, every port of the bus
    // breadth first from its root.
    std::vector<SimDevice*>* ports = nullptr;
    SimDevice* parent = nullptr;
    uint32_t port = 0;
    // An empty port list marks a device that cannot be a parent, such as a USB or GigE camera.
    // Requiring the same interface type keeps each tree within one bus.
    if (place.parent) {
        parent = FindLocked(*place.parent);
        if (parent == nullptr || parent->description.interfaceType != type ||
            parent->downstream.empty()) {
            throw std::invalid_argument("Plug: the parent is not a plugged hub of the same bus");
        }
        ports = &parent->downstream;
    } else if (place.port != 0) {
        ports = &bus.downstream;
    }
    // Port numbers start at 1 while the vector starts at 0, hence the +1 and -1 here and in
    // UnplugLocked. With ports 1 and 2 taken, the search stops at index 2 and yields port 3.
    if (ports != nullptr) {
        if (place.port == 0) {
            auto it = std::find(ports->begin(), ports->end(), nullptr);
            if (it == ports->end()) {
                throw std::invalid_argument("Plug: the hub has no free port");
            }
            port = static_cast<uint32_t>(it - ports->begin()) + 1;
        } else if (place.port > ports->size() || (*ports)[place.port - 1] != nullptr) {
            throw std::invalid_argument("Plug: port " + std::to_string(place.port) +
                                        " does not exist or is taken");
        } else {
            port = place.port;
        }
    } else {
        // Each entry pairs a port list with the device that owns it, null for the root. If the
        // root is full but a hub on its port 1 has only its own port 1 taken, the new device goes
        // to port 2 of that hub.
        std::vector<std::pair<SimDevice*, std::vector<SimDevice*>*>> queue{
            {nullptr, &bus.downstream}};
        for (size_t i = 0; i < queue.size() && ports == nullptr; ++i) {
            // This refers to the port list itself and not to the queue entry, so it stays valid
            // when push_back below reallocates the queue.
            auto& list = *queue[i].second;
            for (size_t p = 0; p < list.size(); ++p) {
                if (list[p] == nullptr) {
                    parent = queue[i].first;
                    ports = &list;
                    port = static_cast<uint32_t>(p) + 1;
                    break;
                }
                if (!list[p]->downstream.empty()) {
                    queue.push_back({list[p], &list[p]->downstream});
                }
            }
        }
        if (ports == nullptr) {
            throw std::invalid_argument("Plug: every port of the bus is taken");
        }
    }
    if (description.isCamera) {
        firmware::Sensor sensor;
        sensor.width = description.maxWidth;
        sensor.height = description.maxHeight;
        sensor.tile =
            description.isColorCamera ? description.bayerTileFormat : BayerTileFormat::None;
        sensor.frameRate = frameRate;
        device->firmware = std::make_unique<firmware::Firmware>(sensor);
        // Unplugging a camera stored its memory channels under its serial number. Plugging the
        // same serial again restores them, while the rest of the firmware starts from the new
        // sensor description.
        auto saved = m_savedChannels.find(description.serialNumber);
        if (saved != m_savedChannels.end()) {
            device->firmware->Channels() = saved->second;
        }
    }
    // The explicit checks of this method all lie above, so a refused request uses up no id and
    // leaves the tree as it was. A serial number reserved for it is not given back.
    const uint32_t id = m_nextId++;
    description.guid.value[0] = kSimGuidTag;
    description.guid.value[1] = id;
    description.guid.value[2] = description.serialNumber;
    // The interface type fills the top byte, a camera sets two flag bits, and the id is masked to
    // 20 bits so that it cannot reach them. For id 7 the low 24 bits are 0xc00007 for a camera and
    // 0x000007 for a hub. The full id is in the second word.
    description.guid.value[3] = (static_cast<uint32_t>(description.interfaceType) << 24) |
                                (description.isCamera ? 0x00c00000u : 0u) | (id & 0xfffffu);
    // Built after the identifier is complete, because it is given the description, and before the
    // move below empties that description.
    if (description.isCamera && description.interfaceType == InterfaceType::GigE) {
        device->gige = std::make_unique<gige::GigEFirmware>(description, place.zippedDescription);
    }
    device->description = std::move(description);
    device->bus = static_cast<uint32_t>(busIndex);
    device->parent = parent;
    device->port = port;
    // The lowest number no device of the bus has, as a USB host assigns addresses.
    for (int32_t n = 1;; ++n) {
        // With 1, 2 and 4 in use on this bus, the device gets 3. It is not in m_devices yet, so it
        // cannot collide with itself.
        if (std::none_of(m_devices.begin(), m_devices.end(), [&](const auto& other) {
                return other->bus == device->bus && other->nodeNumber == n;
            })) {
            device->nodeNumber = n;
            break;
        }
    }
    device->portChange = 1;  // the connection changed
    const bool is1394 = type == InterfaceType::Ieee1394;
    // Every 1394 device gets two ports of its own, cameras included, so they can be chained and
    // the requested port count is not used. On the other buses a camera is a leaf and a hub gets
    // the count from Place.
    const uint32_t own = is1394 ? 2 : device->description.isCamera ? 0 : place.ports;
    device->downstream.assign(own, nullptr);
    (*ports)[port - 1] = device.get();
    // This list holds the bus's owning reference. The parent and port links are raw pointers, so a
    // device must be taken out of its port when it leaves the list.
    m_devices.push_back(device);
    // Posted under the lock, so that the events of concurrent plugs keep the plug order.
    if (device->description.isCamera) {
        // Only cameras are announced; a hub appears in the tree without an event.
        PostBusEvent(BusCallbackType::Arrival, device->description.serialNumber);
    }
    return device->description.guid;
}

// The identifier serves only to find the bus. Devices and sessions stay as they are: only the port
// change marks are cleared and one event is posted.
Error SimulatedBus::ResetBus(const VelGuid& guid) {
    std::lock_guard lock(m_mutex);
    SimDevice* device = FindLocked(guid);
    if (device == nullptr) {
        return ORLEX_ERROR(ErrorType::NotFound, "no simulated device has this identifier");
    }
    // The host acknowledges the port changes of the bus.
    for (const auto& d : m_devices) {
        if (d->bus == device->bus) {
            d->portChange = 0;
        }
    }
    PostBusEvent(BusCallbackType::BusReset, 0);
    return {};
}

// Posts a reset for each entry of m_buses, including buses with no devices on them.
Error SimulatedBus::Rescan() {
    std::lock_guard lock(m_mutex);
    for (const auto& d : m_devices) {
        d->portChange = 0;
    }
    // Devices are announced as they are plugged and unplugged, so a rescan finds none that
    // changed unannounced: one reset per bus.
    for (size_t bus = 0; bus < m_buses.size(); ++bus) {
        PostBusEvent(BusCallbackType::BusReset, 0);
    }
    return {};
}

// Takes a device and everything below it out of the tree. Children go first, so their Removal
// events precede that of their parent. The caller holds the bus lock and afterwards marks the
// collected devices as unplugged.
void SimulatedBus::UnplugLocked(SimDevice* device, std::vector<std::shared_ptr<SimDevice>>* gone) {
    // The recursive call sets the child's slot in this very vector to null. It changes an element
    // without resizing, so the iteration continues undisturbed.
    for (SimDevice* child : device->downstream) {
        if (child != nullptr) {
            UnplugLocked(child, gone);
        }
    }
    auto& ports = device->parent ? device->parent->downstream : m_buses[device->bus].downstream;
    ports[device->port - 1] = nullptr;
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const auto& d) { return d.get() == device; });
    // Collected before the erase: the raw pointer is still used below, and this reference may be
    // the last one that keeps the device alive.
    gone->push_back(*it);
    m_devices.erase(it);
    if (device->firmware) {
        // The memory channels stay with the serial number, for the camera's return.
        std::lock_guard deviceLock(device->mutex);
        // A second unplug of the same serial number replaces what was stored before.
        m_savedChannels[device->description.serialNumber] = device->firmware->Channels();
    }
    if (device->description.isCamera) {
        PostBusEvent(BusCallbackType::Removal, device->description.serialNumber);
    }
}

// Works in two steps. Under the bus lock the subtree is detached, then each device is marked under
// its own lock. Returns false if the identifier is not plugged, which includes a device that went
// away with its hub.
bool SimulatedBus::Unplug(const VelGuid& guid) {
    std::vector<std::shared_ptr<SimDevice>> gone;
    {
        std::lock_guard lock(m_mutex);
        SimDevice* device = FindLocked(guid);
        if (device == nullptr) {
            return false;
        }
        UnplugLocked(device, &gone);
    }
    // The wake-up lets a stream waiting on streamCv notice that the device is gone. Sessions that
    // are still open return NotConnected from now on.
    for (const auto& d : gone) {
        std::lock_guard lock(d->mutex);
        d->plugged = false;
        d->streamCv.notify_all();
    }
    return true;
}

// Works from a snapshot of the identifiers. When a hub is unplugged its children go with it, so
// the later calls for those children find nothing and their false result is ignored.
void SimulatedBus::UnplugAll() {
    for (const VelGuid& g : Plugged()) {
        Unplug(g);
    }
}

uint32_t SimulatedBus::ReserveSerial() {
    std::lock_guard lock(m_mutex);
    return ReserveSerialLocked();
}

// Skips numbers that plugged cameras already use: if the counter is at 100 and a camera was
// plugged with serial 100, the result is 101. Nothing but the advanced counter records the
// reservation.
uint32_t SimulatedBus::ReserveSerialLocked() {
    uint32_t serial;
    do {
        serial = m_nextSerial++;
    } while (SerialInUseLocked(serial));
    return serial;
}

// Only cameras are compared, since hubs carry no serial number of their own.
bool SimulatedBus::SerialInUseLocked(uint32_t serial) const {
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) {
        return d->description.isCamera && d->description.serialNumber == serial;
    });
}

std::vector<VelGuid> SimulatedBus::Plugged() {
    std::lock_guard lock(m_mutex);
    std::vector<VelGuid> out;
    for (const auto& d : m_devices) {
        out.push_back(d->description.guid);
    }
    return out;
}

}  // namespace Orlex::sim

namespace Orlex::Simulation {

VelGuid PlugCamera(const CameraSpec& spec) {
    if (spec.width == 0 || spec.height == 0) {
        throw std::invalid_argument("PlugCamera: the resolution " + std::to_string(spec.width) +
                                    " x " + std::to_string(spec.height) + " is empty");
    }
    // Frames must fit the 32-bit sizes of images.
    if (static_cast<uint64_t>(spec.width) * spec.height > 0x7fffffffu) {
        // The product is formed in 64 bits, as a 32-bit one could wrap and pass. 65536 x 32767 is
        // accepted, while 65536 x 32768 is exactly 0x80000000 and refused.
        throw std::invalid_argument("PlugCamera: the resolution " + std::to_string(spec.width) +
                                    " x " + std::to_string(spec.height) + " is too large");
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(spec.frameRate > 0.0 && spec.frameRate <= 1e6)) {
        throw std::invalid_argument("PlugCamera: the frame rate " + std::to_string(spec.frameRate) +
                                    " is not in (0, 1000000] frames per second");
    }
    auto& bus = *sim::SimulatedBus::Instance();
    // Addresses derive from the serial, so a camera without one gets it here, ahead of Plug.
    const uint32_t serial = spec.serialNumber != 0 ? spec.serialNumber : bus.ReserveSerial();
    DeviceDescription d;
    d.isCamera = true;
    d.interfaceType = spec.interfaceType;
    d.serialNumber = serial;
    d.modelName = spec.modelName;
    d.vendorName = spec.vendorName;
    d.sensorInfo = spec.sensorInfo;
    d.sensorResolution = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    d.firmwareVersion = spec.firmwareVersion;
    d.firmwareBuildTime = spec.firmwareBuildTime;
    d.isColorCamera = spec.isColor;
    d.bayerTileFormat = spec.isColor ? spec.bayerTileFormat : BayerTileFormat::None;
    d.maxWidth = spec.width;
    d.maxHeight = spec.height;
    if (spec.interfaceType == InterfaceType::GigE) {
        auto allZero = [](const auto& a) {
            return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
        };
        // Only the low three bytes of the serial number enter the derived addresses. Serial
        // 0x123456 gives s2 = 0x12, s1 = 0x34 and s0 = 0x56.
        const uint8_t s0 = serial & 0xff, s1 = (serial >> 8) & 0xff, s2 = (serial >> 16) & 0xff;
        // The first byte, 0x02, marks a locally administered unicast address, so it does not claim
        // a manufacturer's range. An address with at least one nonzero byte is taken from the spec
        // unchanged.
        d.macAddress = allZero(spec.macAddress)
                           ? std::array<uint8_t, 6>{0x02, 0x4f, 0x52, s2, s1, s0}
                           : spec.macAddress;
        // The fallback lies in the link-local range, matching the default mask below. The
        // remainder plus 1 keeps the last two bytes within 1 to 254: the serial bytes 0x34 and
        // 0x56 become 53 and 87.
        d.ipAddress = allZero(spec.ipAddress)
                          ? std::array<uint8_t, 4>{169, 254, static_cast<uint8_t>(1 + s1 % 254),
                                                   static_cast<uint8_t>(1 + s0 % 254)}
                          : spec.ipAddress;
        d.subnetMask =
            allZero(spec.subnetMask) ? std::array<uint8_t, 4>{255, 255, 0, 0} : spec.subnetMask;
        d.defaultGateway = spec.defaultGateway;
    }
    // The 0 is the hub port count, which Plug does not use for cameras.
    return bus.Plug(std::move(d), {spec.parent, spec.port, 0, spec.zippedDescription},
                    spec.frameRate, spec.pacing);
}

// Plugs a hub. Its serial number stays unset, so hubs are told apart by the id in their
// identifier.
VelGuid PlugDevice(const DeviceSpec& spec) {
    DeviceDescription d;
    d.isCamera = false;
    d.interfaceType = spec.interfaceType;
    d.modelName = spec.modelName;
    d.vendorName = spec.vendorName;
    if (spec.ports == 0 || spec.ports > 15) {
        throw std::invalid_argument("PlugDevice: a hub has 1 to 15 ports, not " +
                                    std::to_string(spec.ports));
    }
    return sim::SimulatedBus::Instance()->Plug(std::move(d), {spec.parent, spec.port, spec.ports});
}

bool Unplug(const VelGuid& guid) {
    return sim::SimulatedBus::Instance()->Unplug(guid);
}

void UnplugAll() {
    sim::SimulatedBus::Instance()->UnplugAll();
}

std::vector<VelGuid> PluggedDevices() {
    return sim::SimulatedBus::Instance()->Plugged();
}

// Takes effect on a running stream too: the notification wakes it in case it is waiting under the
// old pacing.
bool SetStreamPacing(const VelGuid& guid, StreamPacing pacing) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device || !device->description.isCamera) {
        return false;
    }
    std::lock_guard lock(device->mutex);
    device->pacing = pacing;
    device->streamCv.notify_all();
    return true;
}

// Requests frames from the running stream and blocks until they are produced or that run ends. The
// result counts completed requests, not frames, and is 0 when nothing is streaming.
uint32_t ProduceFrames(const VelGuid& guid, uint32_t count) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device || count == 0) {
        return 0;
    }
    std::unique_lock lock(device->mutex);
    const uint64_t run = device->streamRun;
    if (run == 0 || device->stopRequested || !device->plugged) {
        return 0;
    }
    // With the trigger on, each request is a trigger on the trigger source: it makes as many
    // frames as one trigger does.
    const uint32_t perTrigger = device->firmware && device->firmware->TriggerOn()
                                    ? device->firmware->FramesPerTrigger()
                                    : 1;
    // Widened before multiplying, because count times frames per trigger can exceed 32 bits.
    const uint64_t frames = static_cast<uint64_t>(count) * perTrigger;
    // Requested frames are produced in order, so ours are those after every earlier request.
    const uint64_t before = device->requestedTotal;
    device->requestedTotal += frames;
    device->streamCv.notify_all();
    // The lock is released while waiting, so the stream can go on. Comparing streamRun with the
    // saved run also ends the wait when the stream stopped and another one has already begun. With
    // 20 frames requested earlier and 12 now, it waits for produced to reach 32.
    device->producedCv.wait(
        lock, [&] { return device->produced >= before + frames || device->streamRun != run; });
    uint64_t upTo = device->produced;
    // Once the run is over, produced may already belong to a later one, so the final count
    // recorded for our run is used. If the record is of a different run, nothing can be credited
    // and the result is 0.
    if (device->streamRun != run) {
        upTo = device->endedRun == run ? device->endedAt : before;
    }
    // The guard keeps the unsigned difference from wrapping when the stream ended before reaching
    // our request. A partly served trigger does not count: 3 triggers of 4 frames that yield 7
    // frames return 7 / 4 = 1.
    return static_cast<uint32_t>(std::min<uint64_t>(frames, upTo > before ? upTo - before : 0) /
                                 perTrigger);
}

bool RaiseTemperatureWarning(const VelGuid& guid) {
    return RaiseCameraEvent(guid, sim::kTemperatureWarning.name, sim::kTemperatureWarning.id);
}

bool RaiseCameraEvent(const VelGuid& guid, const char* eventName, uint64_t eventId) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device || !device->description.isCamera) {
        return false;
    }
    sim::Report(*device, eventName, eventId);
    return true;
}

// Returns 0 for an unknown identifier and for a hub, so a caller cannot tell these from a clock
// that reads 0.
uint64_t CameraClockNow(const VelGuid& guid) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    return device && device->description.isCamera ? sim::CameraClock(*device) : 0;
}

// Stays true after a stop has been requested, until streamRun is cleared.
bool IsStreaming(const VelGuid& guid) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device) {
        return false;
    }
    std::lock_guard lock(device->mutex);
    return device->streamRun != 0;
}

}  // namespace Orlex::Simulation

namespace Orlex::Simulation {

// Acts as a pulse on an input pin: it queues the frames of one trigger and returns their number
// without waiting for them. It returns 0 if the trigger is off or listens to another pin. Frames
// queued while nothing streams are discarded by the next StartStream.
uint32_t FireExternalTrigger(const VelGuid& guid, uint32_t pin, double activeSeconds) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device || !device->firmware) {
        return 0;
    }
    std::lock_guard lock(device->mutex);
    const auto& fw = *device->firmware;
    if (!device->plugged || !fw.TriggerOn() || fw.TriggerSource() != pin) {
        return 0;
    }
    const uint32_t frames = fw.FramesPerTrigger();
    // In trigger mode 1 the pulse length sets the exposure. In other modes, or for a length that
    // is not positive, 0 is stored instead.
    const double exposure = fw.Current().triggerMode == 1 && activeSeconds > 0 ? activeSeconds : 0;
    // Adds one entry per frame, each with the same exposure: two frames per trigger and a pulse of
    // 0.01 s append 0.01 twice.
    device->triggerFrames.insert(device->triggerFrames.end(), frames, exposure);
    device->streamCv.notify_all();
    return frames;
}

// A pin number outside the strobe outputs returns 0 before it can be used as an index.
uint64_t StrobePulses(const VelGuid& guid, uint32_t pin) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device || pin >= regs::kStrobeOutputs) {
        return 0;
    }
    std::lock_guard lock(device->mutex);
    return device->strobePulses[pin];
}

// Computes the value a pixel should have in the frame with this block id, for comparison with a
// received image. It uses the firmware settings at the time of the call, so they must still be
// those the frame was made with.
uint8_t ExpectedPixel(const VelGuid& guid, uint32_t blockId, uint32_t row, uint32_t col) {
    auto device = sim::SimulatedBus::Instance()->Find(guid);
    if (!device || !device->firmware) {
        // Throws because every 8-bit value is a possible pixel, which leaves none to signal an
        // error.
        throw std::invalid_argument("ExpectedPixel: no plugged camera has this identifier");
    }
    std::lock_guard lock(device->mutex);
    const auto& fw = *device->firmware;
    // Row and column count from the corner of the image region, whereas the scene is defined over
    // the whole sensor. With Top() at 100, row 3 of the image is sensor row 103.
    const uint8_t raw = ScenePixel(fw.SensorTile(), blockId, row + fw.Top(), col + fw.Left());
    const sim::firmware::FrameModel model = fw.Model();
    // The raw value is passed through the lookup table of the pixel's colour channel. That channel
    // is found from the position within the region, not on the sensor.
    return model.table[sim::SiteChannel(fw.ModelTile(), row, col)][raw];
}

}  // namespace Orlex::Simulation
