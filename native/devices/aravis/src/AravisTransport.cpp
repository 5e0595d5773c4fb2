#include "native/devices/aravis/src/AravisTransport.h"

#include <arv.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include <Orlex/DriverChecks.h>

#include "native/bus/src/EventLoop.h"
#include "native/camera/src/gige/Bootstrap.h"
#include "native/devices/aravis/src/AravisSession.h"
#include "native/devices/aravis/src/StreamBuffers.h"
#include "native/devices/aravis/src/UsbHost.h"

namespace Orlex::aravis {

namespace {

// Aravis's buffers: the frames the sink may hold (its pool's slots, which hold Aravis's buffers
// instead of copies) and this many more, so that Aravis has buffers to receive into while the
// sink's pool is full: as many as Aravis had to itself when the pool held copies.
constexpr unsigned kStreamBuffers = 10;
// When the application holds frames beyond the pool (images it keeps), Aravis would run out of
// buffers and the stream would stall: below this many left to Aravis a new one is made, and
// freed again when given back while Aravis has more than it keeps.
constexpr unsigned kMinFreeBuffers = 4;
// Buffer memory is aligned as an image's own is.
constexpr std::align_val_t kBufferAlignment{64};
// How often the stream's watcher looks whether the device is lost.
constexpr int64_t kWatchPeriodUs = 100000;

// The run whose frame this thread hands to its sink now (on Aravis's stream thread).
thread_local const void* t_delivering = nullptr;

// Lets go of the session's reference to a stream. The last one stops and joins Aravis's stream
// thread, which must not happen on that thread (from inside a sink call): there it is let go
// of on a thread of its own.
void UnrefStream(ArvStream* stream) {
    if (t_delivering == nullptr) {
        g_object_unref(stream);
        return;
    }
    try {
        std::thread([stream] { g_object_unref(stream); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the stream stays, better than a thread that waits for itself.
    }
}

uint32_t Fnv1a(std::string_view text) {
    uint32_t h = 2166136261u;
    for (const char c : text) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

std::atomic<uint64_t> g_liveBuffers{0};

// A stream buffer's state, guarded by its run's mutex; the buffer's user data.
struct BufferState {
    void* memory = nullptr;
    bool lent = false;    // with the sink
    bool parked = false;  // taken out of Aravis's output queue while lent: ours
};

void FreeBuffer(gpointer state) {
    auto* s = static_cast<BufferState*>(state);
    ::operator delete[](s->memory, kBufferAlignment);
    delete s;
    g_liveBuffers.fetch_sub(1, std::memory_order_relaxed);
}

// A buffer for the stream in memory of its own; null when there is no memory.
ArvBuffer* NewStreamBuffer(size_t size) {
    auto* s = new (std::nothrow) BufferState;
    if (s == nullptr) {
        return nullptr;
    }
    s->memory = ::operator new[](size, kBufferAlignment, std::nothrow);
    if (s->memory == nullptr) {
        delete s;
        return nullptr;
    }
    g_liveBuffers.fetch_add(1, std::memory_order_relaxed);
    return arv_buffer_new_full(size, s->memory, s, FreeBuffer);
}

BufferState& StateOf(ArvBuffer* buffer) {
    return *static_cast<BufferState*>(const_cast<void*>(arv_buffer_get_user_data(buffer)));
}

std::string Text(const char* s) {
    return s != nullptr ? s : "";
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    const size_t n = std::min(N - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// "00:11:22:33:44:55" -> bytes; false when it is not a MAC address.
bool ParseMac(const std::string& text, std::array<uint8_t, 6>* mac) {
    unsigned v[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
        6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        (*mac)[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

bool ParseIp(const std::string& text, std::array<uint8_t, 4>* ip) {
    unsigned v[4];
    char rest = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &rest) != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        (*ip)[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

std::array<uint8_t, 4> Octets(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Aravis's pixel formats that frames can be handed out in.
bool PixelFormatOf(ArvPixelFormat f, PixelFormat* pf, BayerTileFormat* tile, uint32_t* bytes) {
    *tile = BayerTileFormat::None;
    switch (f) {
        case ARV_PIXEL_FORMAT_MONO_8:
            *pf = PixelFormat::PixelFormatMono8;
            *bytes = 1;
            return true;
        case ARV_PIXEL_FORMAT_MONO_16:
            *pf = PixelFormat::PixelFormatMono16;
            *bytes = 2;
            return true;
        case ARV_PIXEL_FORMAT_RGB_8_PACKED:
            *pf = PixelFormat::PixelFormatRgb8;
            *bytes = 3;
            return true;
        case ARV_PIXEL_FORMAT_BAYER_RG_8:
            *tile = BayerTileFormat::RGGB;
            break;
        case ARV_PIXEL_FORMAT_BAYER_GR_8:
            *tile = BayerTileFormat::GRBG;
            break;
        case ARV_PIXEL_FORMAT_BAYER_GB_8:
            *tile = BayerTileFormat::GBRG;
            break;
        case ARV_PIXEL_FORMAT_BAYER_BG_8:
            *tile = BayerTileFormat::BGGR;
            break;
        default:
            return false;
    }
    *pf = PixelFormat::PixelFormatRaw8;
    *bytes = 1;
    return true;
}

// The heartbeat of a GigE device failed: the camera is gone or another host took it.
void OnControlLost(ArvDevice*, gpointer data) {
    auto* link = static_cast<std::shared_ptr<LinkState>*>(data);
    std::shared_ptr<AravisTransport> transport;
    std::string id;
    uint32_t serial = 0;
    {
        std::lock_guard lock((*link)->mutex);
        if ((*link)->lost) {
            return;
        }
        (*link)->lost = true;
        Error cause = ORLEX_ERROR(ErrorType::NotFound,
                                  "the camera stopped answering its heartbeat (cable, power or "
                                  "another host took control)");
        (*link)->reason = ORLEX_ERROR(
            ErrorType::NotConnected,
            "camera " + std::to_string((*link)->serialNumber) + " is no longer connected", &cause);
        transport = (*link)->transport.lock();
        id = (*link)->deviceId;
        serial = (*link)->serialNumber;
    }
    if (transport) {
        transport->DeviceLost(id, serial);
    }
}

void FreeLink(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<LinkState>*>(data);
}

}  // namespace

uint64_t LiveStreamBuffers() {
    return g_liveBuffers.load(std::memory_order_relaxed);
}

uint32_t SerialNumberOf(std::string_view serial) {
    uint64_t n = 0;
    const bool digits =
        !serial.empty() && serial.size() <= 10 && (serial.size() == 1 || serial.front() != '0') &&
        std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        std::from_chars(serial.data(), serial.data() + serial.size(), n);
        if (n < (1ull << 32) && n != 0) {
            return static_cast<uint32_t>(n);
        }
    }
    return Fnv1a(serial);
}

Error FromGError(ErrorType type, const std::string& what, GError* error) {
    std::string text = what;
    if (error != nullptr) {
        text += ": ";
        text += error->message != nullptr ? error->message : "(no message)";
        g_error_free(error);
    }
    return ORLEX_ERROR(type, text);
}

std::shared_ptr<AravisTransport> AravisTransport::Instance() {
    static const std::shared_ptr<AravisTransport> transport = std::make_shared<AravisTransport>();
    return transport;
}

Error AravisTransport::UpdateLocked(bool force) {
    // A round waits about a second for answers; the calls of one look-up (count, then index
    // or serial number) share it.
    constexpr auto kFresh = std::chrono::seconds(2);
    const auto t = std::chrono::steady_clock::now();
    if (!force && m_listed && t - m_updated < kFresh) {
        return {};
    }
    arv_update_device_list();
    m_updated = std::chrono::steady_clock::now();
    std::map<std::string, Known> now;
    const unsigned n = arv_get_n_devices();
    for (unsigned i = 0; i < n; ++i) {
        const std::string protocol = Text(arv_get_device_protocol(i));
        InterfaceType type = InterfaceType::Unknown;
        if (protocol == "GigEVision") {
            type = InterfaceType::GigE;
        } else if (protocol == "USB3Vision") {
            type = InterfaceType::Usb3;
        } else {
            continue;
        }
        Known k;
        k.deviceId = Text(arv_get_device_id(i));
        k.serial = Text(arv_get_device_serial_nbr(i));
        const std::string& serial = k.serial;
        const std::string physical = Text(arv_get_device_physical_id(i));
        DeviceDescription& d = k.description;
        d.isCamera = true;
        d.interfaceType = type;
        d.serialNumber = SerialNumberOf(serial);
        d.guid.value[0] = 0x41524156;  // "ARAV"
        d.guid.value[1] = Fnv1a(k.deviceId);
        d.guid.value[2] = Fnv1a(physical);
        d.guid.value[3] = d.serialNumber;
        d.modelName = Text(arv_get_device_model(i));
        d.vendorName = Text(arv_get_device_vendor(i));
        d.sensorInfo = Text(arv_get_device_manufacturer_info(i));
        if (type == InterfaceType::GigE) {
            (void)ParseMac(physical, &d.macAddress);
            (void)ParseIp(Text(arv_get_device_address(i)), &d.ipAddress);
        }
        // What only the open device tells (firmware, sensor) is kept from the first session.
        if (auto old = m_devices.find(k.deviceId); old != m_devices.end()) {
            d.firmwareVersion = old->second.description.firmwareVersion;
            d.sensorResolution = old->second.description.sensorResolution;
            d.maxWidth = old->second.description.maxWidth;
            d.maxHeight = old->second.description.maxHeight;
        }
        now.emplace(k.deviceId, std::move(k));
    }
    if (m_listed) {
        for (const auto& [id, k] : m_devices) {
            if (now.find(id) == now.end()) {
                detail::EventLoop::Instance().PostBus(BusCallbackType::Removal,
                                                      k.description.serialNumber);
            }
        }
        for (const auto& [id, k] : now) {
            if (m_devices.find(id) == m_devices.end()) {
                detail::EventLoop::Instance().PostBus(BusCallbackType::Arrival,
                                                      k.description.serialNumber);
            }
        }
    }
    m_devices = std::move(now);
    m_listed = true;
    return {};
}

Error AravisTransport::EnumerateDevices(std::vector<DeviceDescription>* devices) {
    std::lock_guard lock(m_mutex);
    if (Error e = UpdateLocked(false); e != ErrorType::Ok) {
        return e;
    }
    // A stable order: by serial number, then by device id.
    std::vector<const Known*> sorted;
    for (const auto& [id, k] : m_devices) {
        sorted.push_back(&k);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Known* a, const Known* b) {
        return a->description.serialNumber != b->description.serialNumber
                   ? a->description.serialNumber < b->description.serialNumber
                   : a->deviceId < b->deviceId;
    });
    for (const Known* k : sorted) {
        devices->push_back(k->description);
    }
    return {};
}

void AravisTransport::Forget() {
    std::lock_guard lock(m_mutex);
    m_devices.clear();
    m_listed = false;
}

Error AravisTransport::Rescan() {
    std::lock_guard lock(m_mutex);
    return UpdateLocked(true);
}

Error AravisTransport::AppendTopology(TopologyNode* computer) {
    std::vector<DeviceDescription> devices;
    if (Error e = EnumerateDevices(&devices); e != ErrorType::Ok) {
        return e;
    }
    // A bus node stands for the host side of an interface kind: the network interfaces for GigE
    // Vision, the USB 3 host controllers for USB3 Vision. Its device id is the interface type's
    // number, as on the simulated host; its cameras are numbered from 1 in enumeration order.
    for (const InterfaceType type : {InterfaceType::GigE, InterfaceType::Usb3}) {
        TopologyNode bus;
        bus.Set(VelGuid{{0x41524156u, 0, 0, static_cast<uint32_t>(type)}},
                static_cast<int32_t>(type), NodeType::Bus, type);
        int32_t number = 0;
        for (const DeviceDescription& d : devices) {
            if (d.interfaceType != type) {
                continue;
            }
            TopologyNode camera;
            camera.Set(d.guid, ++number, NodeType::Camera, type);
            camera.AddPort(PortType::ConnectedToParent);
            bus.AddPort(PortType::ConnectedToChild);
            bus.AddChild(camera);
        }
        if (number > 0) {
            computer->AddChild(bus);
        }
    }
    return {};
}

void AravisTransport::DeviceLost(const std::string& deviceId, uint32_t serialNumber) {
    {
        std::lock_guard lock(m_mutex);
        // Forgotten, so that the next enumeration that finds it announces its arrival.
        if (m_devices.erase(deviceId) == 0) {
            return;
        }
    }
    detail::EventLoop::Instance().PostBus(BusCallbackType::Removal, serialNumber);
}

Error AravisTransport::OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) {
    Known found;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& p) {
            return p.second.description.guid == guid;
        });
        if (it == m_devices.end()) {
            return ORLEX_ERROR(ErrorType::NotFound,
                               "Aravis reports no camera with the identifier " + GuidText(guid));
        }
        found = it->second;
    }
    GError* error = nullptr;
    ArvCamera* camera = arv_camera_new(found.deviceId.c_str(), &error);
    if (camera == nullptr) {
        return FromGError(ErrorType::NotConnected,
                          "camera " + std::to_string(found.description.serialNumber) + " (" +
                              found.deviceId + ") could not be opened",
                          error);
    }
    GError* e1 = nullptr;
    const std::string version = Text(arv_camera_get_string(camera, "DeviceVersion", &e1));
    if (e1 != nullptr) {
        g_error_free(e1);
    }
    gint w = 0, h = 0;
    GError* e2 = nullptr;
    arv_camera_get_sensor_size(camera, &w, &h, &e2);
    if (e2 != nullptr) {
        g_error_free(e2);
    }
    found.description.firmwareVersion = version;
    found.description.maxWidth = static_cast<uint32_t>(std::max(w, 0));
    found.description.maxHeight = static_cast<uint32_t>(std::max(h, 0));
    found.description.sensorResolution = std::to_string(w) + "x" + std::to_string(h);
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_devices.find(found.deviceId); it != m_devices.end()) {
            it->second.description = found.description;
        }
    }
    *session = std::make_unique<AravisSession>(shared_from_this(), found.description,
                                               found.deviceId, camera);
    return {};
}

std::string AravisTransport::SerialTextOf(const DeviceDescription& device) {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, k] : m_devices) {
        if (k.description.guid == device.guid) {
            return k.serial;
        }
    }
    return {};
}

Error AravisTransport::GetDriverDeviceName(const DeviceDescription& device, std::string* name) {
    if (device.interfaceType == InterfaceType::GigE) {
        // The network interface that reaches the camera, when the host has one.
        const std::string nic = DriverChecks::NetworkInterfaceFor(device.ipAddress);
        *name = nic.empty() ? "aravis (GigE Vision)" : nic;
        return {};
    }
    // The camera's USB device node, when the host shows it.
    const std::string node =
        UsbDeviceNode(SerialTextOf(device), device.vendorName, device.modelName);
    *name = node.empty() ? "aravis (USB3 Vision)" : node;
    return {};
}

// The host settings a camera needs: for GigE Vision the socket buffers and reverse-path
// filtering on the interface that reaches it, for USB3 Vision access to its device node and the
// usbfs memory limit.
Error AravisTransport::CheckDriver(const DeviceDescription& device) {
    if (device.interfaceType == InterfaceType::GigE) {
        const std::string nic = DriverChecks::NetworkInterfaceFor(device.ipAddress);
        if (nic.empty()) {
            return ORLEX_ERROR(ErrorType::IncompatibleDriver,
                               "no network interface of this host has a subnet that holds the "
                               "camera's address");
        }
        return DriverChecks::CheckGigEHost(nic);
    }
    return CheckUsb3VisionCamera(SerialTextOf(device), device.vendorName, device.modelName);
}

// ---- the session ----

AravisSession::AravisSession(std::shared_ptr<AravisTransport> transport,
                             const DeviceDescription& device, const std::string& deviceId,
                             ArvCamera* camera)
    : m_transport(std::move(transport)),
      m_device(device),
      m_deviceId(deviceId),
      m_camera(camera),
      m_link(std::make_shared<LinkState>()) {
    m_link->transport = m_transport;
    m_link->deviceId = deviceId;
    m_link->serialNumber = device.serialNumber;
    ArvDevice* dev = arv_camera_get_device(m_camera);
    m_lostHandler =
        g_signal_connect_data(dev, "control-lost", G_CALLBACK(OnControlLost),
                              new std::shared_ptr<LinkState>(m_link), FreeLink, GConnectFlags(0));
    OpenMessageChannel();
}

AravisSession::~AravisSession() {
    StopStream();
    if (m_thread.joinable()) {
        // Destroyed from inside a sink call: the watcher ends by itself, touching only its run
        // and the link state.
        m_thread.detach();
    }
    {
        std::lock_guard lock(m_streamMutex);
        EndStreamLocked();
    }
    CloseMessageChannel();
    ArvDevice* dev = arv_camera_get_device(m_camera);
    g_signal_handler_disconnect(dev, m_lostHandler);
    g_object_unref(m_camera);
}

Error AravisSession::Gone() {
    std::lock_guard lock(m_link->mutex);
    return m_link->lost ? m_link->reason : Error();
}

Error AravisSession::Status() {
    return Gone();
}

namespace {

// GVCP and U3V addresses are 32 and 64 bits; the IIDC window of the simulated cameras
// (0xFFFF xxxx xxxx) is not on these cameras, whose controls are features.
Error CheckAddress(const AravisSession& s, uint64_t address, const DeviceDescription& d) {
    if (d.interfaceType == InterfaceType::GigE && address > 0xFFFFFFFFull) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "address 0x%llX is outside the 32-bit GVCP space of camera %u",
                      static_cast<unsigned long long>(address), s.Serial());
        return ORLEX_ERROR(ErrorType::InvalidParameter, text);
    }
    return {};
}

}  // namespace

Error AravisSession::ReadRegister(uint64_t address, uint32_t* value) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = CheckAddress(*this, address, m_device); e != ErrorType::Ok) {
        return e;
    }
    std::lock_guard lock(m_cameraMutex);
    GError* error = nullptr;
    guint32 v = 0;
    if (!arv_device_read_register(arv_camera_get_device(m_camera), address, &v, &error)) {
        char where[32];
        std::snprintf(where, sizeof where, "0x%llX", static_cast<unsigned long long>(address));
        return FromGError(ErrorType::ReadRegisterFailed, std::string("reading register ") + where,
                          error);
    }
    *value = v;
    return {};
}

Error AravisSession::WriteRegister(uint64_t address, uint32_t value) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = CheckAddress(*this, address, m_device); e != ErrorType::Ok) {
        return e;
    }
    // The control privilege belongs to the session: Aravis takes it when the session opens,
    // keeps it alive with its heartbeat and gives it back when the session closes. Taking it
    // again changes nothing; giving it back early would leave Aravis's own closing commands
    // unanswered, so it waits for the close.
    if (m_device.interfaceType == InterfaceType::GigE && address == gige::CCP &&
        (value & ~(gige::kCcpControl | gige::kCcpExclusive)) == 0) {
        return {};
    }
    std::lock_guard lock(m_cameraMutex);
    if (m_device.interfaceType == InterfaceType::GigE && address == gige::SCPS(0)) {
        if ((value & gige::kScpsFireTest) != 0) {
            return FireTestPacketLocked(value & gige::kScpsSizeMask);
        }
        m_largestPacket = 0;  // a plain write ends a search
    }
    GError* error = nullptr;
    if (!arv_device_write_register(arv_camera_get_device(m_camera), address, value, &error)) {
        char where[32];
        std::snprintf(where, sizeof where, "0x%llX", static_cast<unsigned long long>(address));
        return FromGError(ErrorType::WriteRegisterFailed, std::string("writing register ") + where,
                          error);
    }
    return {};
}

// Aravis fires the test packets itself (it owns the stream channel's socket), so a search for
// the packet size asks it once, at its first firing, for the largest size that passes. The
// firings of that search are then answered from that size: a size up to it arrives, a larger
// one is lost. The plain write that ends the search (restoring the packet size) forgets it.
Error AravisSession::FireTestPacketLocked(uint32_t size) {
    if (m_largestPacket == 0) {
        // Aravis sets the size it finds; the register keeps the size it had.
        GError* error = nullptr;
        const guint current = arv_camera_gv_get_packet_size(m_camera, &error);
        if (error != nullptr) {
            return FromGError(ErrorType::Failed, "the packet size could not be read", error);
        }
        const guint largest = arv_camera_gv_auto_packet_size(m_camera, &error);
        if (error != nullptr || largest == 0) {
            return FromGError(ErrorType::Failed, "Aravis found no packet size that passes", error);
        }
        arv_camera_gv_set_packet_size(m_camera, static_cast<gint>(current), &error);
        if (error != nullptr) {
            return FromGError(ErrorType::Failed, "the packet size could not be restored", error);
        }
        m_largestPacket = largest;
    }
    m_testPacket = size <= m_largestPacket ? size : 0;
    m_testFired = true;
    return {};
}

Error AravisSession::TakeTestPacket(uint32_t* bytes) {
    if (bytes == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "TakeTestPacket: null output");
    }
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (m_device.interfaceType != InterfaceType::GigE) {
        return ORLEX_ERROR(ErrorType::NotSupported, "a USB3 Vision camera has no test packet");
    }
    std::lock_guard lock(m_cameraMutex);
    *bytes = m_testFired ? m_testPacket : 0;
    m_testFired = false;
    return {};
}

Error AravisSession::ReadMemory(uint64_t address, std::span<uint8_t> out) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = CheckAddress(*this, address, m_device); e != ErrorType::Ok) {
        return e;
    }
    if (out.empty()) {
        return {};
    }
    std::lock_guard lock(m_cameraMutex);
    GError* error = nullptr;
    if (!arv_device_read_memory(arv_camera_get_device(m_camera), address,
                                static_cast<guint32>(out.size()), out.data(), &error)) {
        return FromGError(ErrorType::ReadRegisterFailed,
                          "reading " + std::to_string(out.size()) + " bytes of memory", error);
    }
    // GVCP memory holds big-endian quadlets; callers read it as host-order quadlets, as the
    // simulated devices give it.
    if (m_device.interfaceType == InterfaceType::GigE) {
        for (size_t i = 0; i + 4 <= out.size(); i += 4) {
            std::swap(out[i], out[i + 3]);
            std::swap(out[i + 1], out[i + 2]);
        }
    }
    return {};
}

Error AravisSession::WriteMemory(uint64_t address, std::span<const uint8_t> in) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = CheckAddress(*this, address, m_device); e != ErrorType::Ok) {
        return e;
    }
    if (in.empty()) {
        return {};
    }
    std::vector<uint8_t> bytes(in.begin(), in.end());
    if (m_device.interfaceType == InterfaceType::GigE) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    }
    std::lock_guard lock(m_cameraMutex);
    GError* error = nullptr;
    if (!arv_device_write_memory(arv_camera_get_device(m_camera), address,
                                 static_cast<guint32>(bytes.size()), bytes.data(), &error)) {
        return FromGError(ErrorType::WriteRegisterFailed,
                          "writing " + std::to_string(bytes.size()) + " bytes of memory", error);
    }
    return {};
}

Error AravisSession::GetCameraInfo(CameraInfo* info) {
    if (info == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "GetCameraInfo: null output");
    }
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    const DeviceDescription& d = m_device;
    info->serialNumber = d.serialNumber;
    info->interfaceType = d.interfaceType;
    CopyText(info->modelName, d.modelName);
    CopyText(info->vendorName, d.vendorName);
    CopyText(info->sensorInfo, d.sensorInfo);
    CopyText(info->sensorResolution, d.sensorResolution);
    CopyText(info->firmwareVersion, d.firmwareVersion);
    CopyText(info->driverName, d.interfaceType == InterfaceType::GigE
                                   ? "Orlex Aravis transport (GigE Vision)"
                                   : "Orlex Aravis transport (USB3 Vision)");
    StreamFormat format;
    if (GetStreamFormat(&format) == ErrorType::Ok) {
        info->isColorCamera = format.bayerTileFormat != BayerTileFormat::None ||
                              format.pixelFormat == PixelFormat::PixelFormatRgb8;
        info->bayerTileFormat = format.bayerTileFormat;
    }
    if (d.interfaceType == InterfaceType::Usb3) {
        info->driverType = DriverType::Usb3_Pro;
        info->maximumBusSpeed = BusSpeed::S5000;
        return {};
    }
    info->driverType = DriverType::GigE_Pro;
    info->maximumBusSpeed = BusSpeed::GigE_1000Base_T;
    std::memcpy(info->macAddress.octets, d.macAddress.data(), 6);
    std::memcpy(info->ipAddress.octets, d.ipAddress.data(), 4);
    // The rest from the bootstrap registers.
    uint32_t version = 0, mask = 0, gateway = 0, ccp = 0;
    if (ReadRegister(gige::VERSION, &version) == ErrorType::Ok) {
        info->gigEMajorVersion = version >> 16;
        info->gigEMinorVersion = version & 0xFFFF;
    }
    if (ReadRegister(gige::CURRENT_MASK, &mask) == ErrorType::Ok) {
        const auto o = Octets(mask);
        std::memcpy(info->subnetMask.octets, o.data(), 4);
    }
    if (ReadRegister(gige::CURRENT_GATEWAY, &gateway) == ErrorType::Ok) {
        const auto o = Octets(gateway);
        std::memcpy(info->defaultGateway.octets, o.data(), 4);
    }
    if (ReadRegister(gige::CCP, &ccp) == ErrorType::Ok) {
        info->ccpStatus = ccp;
    }
    std::vector<uint8_t> text(512);
    for (auto [address, field, size] : {std::tuple{gige::USER_NAME, info->userDefinedName, 16u},
                                        std::tuple{gige::FIRST_URL, info->xmlURL1, 512u},
                                        std::tuple{gige::SECOND_URL, info->xmlURL2, 512u}}) {
        std::lock_guard lock(m_cameraMutex);
        GError* error = nullptr;
        if (arv_device_read_memory(arv_camera_get_device(m_camera), address, size, text.data(),
                                   &error)) {
            const size_t n = std::min<size_t>(size, sizeof info->xmlURL1 - 1);
            std::memcpy(field, text.data(), n);
            field[n] = '\0';
        } else if (error != nullptr) {
            g_error_free(error);
        }
    }
    return {};
}

Error AravisSession::GetStreamFormat(StreamFormat* format) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    std::lock_guard lock(m_cameraMutex);
    GError* error = nullptr;
    gint x = 0, y = 0, w = 0, h = 0;
    arv_camera_get_region(m_camera, &x, &y, &w, &h, &error);
    if (error != nullptr) {
        return FromGError(ErrorType::Failed, "the camera's region could not be read", error);
    }
    const ArvPixelFormat f = arv_camera_get_pixel_format(m_camera, &error);
    if (error != nullptr) {
        return FromGError(ErrorType::Failed, "the camera's pixel format could not be read", error);
    }
    PixelFormat pf{};
    BayerTileFormat tile{};
    uint32_t bytes = 0;
    if (!PixelFormatOf(f, &pf, &tile, &bytes)) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "the camera's pixel format 0x%08X has no image format here",
                      static_cast<unsigned>(f));
        return ORLEX_ERROR(ErrorType::NotSupported, text);
    }
    if (w <= 0 || h <= 0) {
        return ORLEX_ERROR(ErrorType::Failed, "the camera reports an empty region");
    }
    format->rows = static_cast<uint32_t>(h);
    format->cols = static_cast<uint32_t>(w);
    format->stride = static_cast<uint32_t>(w) * bytes;
    format->pixelFormat = pf;
    format->bayerTileFormat = tile;
    return {};
}

StreamStats AravisSession::Stats() {
    std::lock_guard lock(m_streamMutex);
    if (m_stream != nullptr) {
        ReadStatsLocked();
    }
    StreamStats s = m_stats;
    s += m_running;
    return s;
}

void AravisSession::ReadStatsLocked() {
    guint64 completed = 0, failures = 0, underruns = 0;
    arv_stream_get_statistics(m_stream, &completed, &failures, &underruns);
    m_running.completed = completed;
    m_running.failures = failures;
    m_running.underruns = underruns;
    if (ARV_IS_GV_STREAM(m_stream)) {
        m_running.resendRequests =
            arv_stream_get_info_uint64_by_name(m_stream, "n_resend_requests");
        m_running.resent = arv_stream_get_info_uint64_by_name(m_stream, "n_resent_packets");
        m_running.missing = arv_stream_get_info_uint64_by_name(m_stream, "n_missing_packets");
        m_running.missingFrames = arv_stream_get_info_uint64_by_name(m_stream, "n_missing_frames");
    }
}

namespace {

ArvGvStreamPacketResend ResendMode(bool on) {
    return on ? ARV_GV_STREAM_PACKET_RESEND_ALWAYS : ARV_GV_STREAM_PACKET_RESEND_NEVER;
}

}  // namespace

Error AravisSession::SetPacketResend(const GigEConfig& config) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    std::lock_guard lock(m_streamMutex);
    m_resend = config.enablePacketResend;
    if (m_stream != nullptr && ARV_IS_GV_STREAM(m_stream)) {
        g_object_set(m_stream, "packet-resend", ResendMode(m_resend), nullptr);
    }
    return {};
}

Error AravisSession::StartStream(FrameSink* sink) {
    if (sink == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "StartStream: null sink");
    }
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    const unsigned held = sink->FrameCapacity();
    std::unique_lock slock(m_streamMutex);
    if (m_thread.joinable()) {
        if (InDelivery(m_run.get())) {
            return ORLEX_ERROR(ErrorType::IsochStartFailed,
                               "a stream cannot be restarted from its own thread");
        }
        if (!m_run->stop) {
            return ORLEX_ERROR(ErrorType::IsochAlreadyStarted, "the stream runs already");
        }
        // A stream that ended (stopped from inside a sink call, or device gone): its last frame
        // is handed over and its watcher gone before it is let go of. Waited for without the
        // lock, which a sink call may take.
        std::thread watcher = std::move(m_thread);
        const std::shared_ptr<StreamRun> ended = m_run;
        slock.unlock();
        { std::lock_guard lock(ended->deliver); }
        watcher.join();
        slock.lock();
        if (m_thread.joinable()) {
            return ORLEX_ERROR(ErrorType::IsochAlreadyStarted, "the stream runs already");
        }
    }
    EndStreamLocked();
    StreamFormat format;
    if (Error e = GetStreamFormat(&format); e != ErrorType::Ok) {
        return ORLEX_ERROR(ErrorType::IsochStartFailed, "the stream cannot start", &e);
    }
    std::shared_ptr<const ChunkReader> chunks = m_controls.StreamChunks();
    std::lock_guard lock(m_cameraMutex);
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(m_camera, &error);
    if (error != nullptr) {
        return FromGError(ErrorType::IsochStartFailed, "the camera's payload size is unknown",
                          error);
    }
    if (payload < format.FrameSize()) {
        return ORLEX_ERROR(ErrorType::IsochStartFailed, "the camera's payload of " +
                                                            std::to_string(payload) +
                                                            " bytes cannot hold a frame of " +
                                                            std::to_string(format.FrameSize()));
    }
    auto run = std::make_shared<StreamRun>();
    run->sink = sink;
    run->frameSize = format.FrameSize();
    run->chunks = std::move(chunks);
    // Frames go to the sink from Aravis's stream thread as each is done; the stream holds the
    // run until it goes.
    ArvStream* stream = arv_camera_create_stream_full(
        m_camera, OnStreamEvent, new std::shared_ptr<StreamRun>(run), FreeRun, &error);
    if (stream == nullptr) {
        return FromGError(ErrorType::IsochStartFailed, "Aravis opened no stream", error);
    }
    run->stream = stream;
    if (ARV_IS_GV_STREAM(stream)) {
        g_object_set(stream, "packet-resend", ResendMode(m_resend), nullptr);
    }
    run->bufferSize = payload;
    run->keep = held + kStreamBuffers;
    for (; run->total < run->keep; ++run->total) {
        ArvBuffer* buffer = NewStreamBuffer(payload);
        if (buffer == nullptr) {
            g_object_unref(stream);
            return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                               "no memory for " + std::to_string(run->keep) +
                                   " stream buffers of " + std::to_string(payload) + " bytes");
        }
        arv_stream_push_buffer(stream, buffer);
    }
    arv_camera_set_acquisition_mode(m_camera, ARV_ACQUISITION_MODE_CONTINUOUS, &error);
    if (error != nullptr) {
        g_error_free(error);
        error = nullptr;
    }
    arv_camera_start_acquisition(m_camera, &error);
    if (error != nullptr) {
        g_object_unref(stream);
        return FromGError(ErrorType::IsochStartFailed, "the camera did not start acquiring", error);
    }
    m_stream = stream;
    m_running = StreamStats();
    m_run = std::move(run);
    try {
        m_thread = std::thread(Watch, m_run, m_link);
    } catch (const std::system_error& x) {
        Halt(*m_run);
        EndStreamLocked();
        return ORLEX_ERROR(ErrorType::IsochStartFailed,
                           std::string("no thread to watch the stream: ") + x.what());
    }
    return {};
}

void AravisSession::FreeRun(gpointer run) {
    delete static_cast<std::shared_ptr<StreamRun>*>(run);
}

void AravisSession::OnStreamEvent(void* owner, ArvStreamCallbackType type, ArvBuffer* buffer) {
    if (type != ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE || buffer == nullptr) {
        return;
    }
    const std::shared_ptr<StreamRun>& run = *static_cast<std::shared_ptr<StreamRun>*>(owner);
    size_t size = 0;
    const auto* data = static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size));
    // A payload longer than the frame (chunk data after the image) is cut to the frame; a
    // shorter one is not an image of this format and is skipped as incomplete.
    const bool whole =
        arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS && size >= run->frameSize;
    const bool lend = whole && !run->stop;
    bool more = false;
    {
        std::lock_guard rlock(run->mutex);
        BufferState& state = StateOf(buffer);
        // Held back from the collection while it is handled here: Aravis may have put it into
        // its output queue already.
        state.lent = true;
        if (run->open) {
            CollectLocked(*run);
        }
        if (!lend) {
            // Back into the stream now when collected, else at the next collection.
            state.lent = false;
            if (state.parked) {
                RecycleLocked(*run, buffer);
            }
            return;
        }
        if (run->lent++ == 0) {
            run->self = run;
        }
        more = run->total - run->lent < kMinFreeBuffers;
        run->total += more ? 1 : 0;
    }
    // The loan holds a reference of its own: Aravis lets go of the buffers in its queues when
    // the stream goes, and this one may be among them.
    g_object_ref(buffer);
    if (more) {
        if (ArvBuffer* extra = NewStreamBuffer(run->bufferSize); extra != nullptr) {
            arv_stream_push_buffer(run->stream, extra);
        } else {
            std::lock_guard rlock(run->mutex);
            --run->total;
        }
    }
    {
        // Frames for an image callback, and those after one still queued, go to the stream's
        // own thread, in order.
        std::unique_lock wlock(run->watchMutex);
        if (run->handing || !run->queued.empty() || run->sink->HandsFramesToCallback()) {
            if (run->stop) {
                // That thread has ended or is ending: nobody takes the frame.
                wlock.unlock();
                ReturnBuffer(run.get(), buffer);
                return;
            }
            // A callback slower than the camera: the oldest frame waiting makes room, so that
            // the callback gets the newest frames and the buffers stay bounded.
            ArvBuffer* oldest = nullptr;
            if (run->queued.size() >= kStreamBuffers) {
                oldest = run->queued.front();
                run->queued.pop_front();
            }
            run->queued.push_back(buffer);
            run->wake.notify_one();
            wlock.unlock();
            if (oldest != nullptr) {
                ReturnBuffer(run.get(), oldest);
            }
            return;
        }
    }
    std::lock_guard dlock(run->deliver);
    if (run->stop) {
        ReturnBuffer(run.get(), buffer);
        return;
    }
    t_delivering = run.get();
    Deliver(*run, buffer, const_cast<uint8_t*>(data));
    t_delivering = nullptr;
}

void AravisSession::Deliver(StreamRun& run, ArvBuffer* buffer, uint8_t* data) {
    FrameInfo info;
    info.blockId = static_cast<uint32_t>(arv_buffer_get_frame_id(buffer));
    const guint64 ns = arv_buffer_get_system_timestamp(buffer);
    TimeStamp& t = info.timeStamp;
    t.seconds = static_cast<int64_t>(ns / 1000000000u);
    t.microSeconds = static_cast<uint32_t>(ns / 1000u % 1000000u);
    t.cycleSeconds = static_cast<uint32_t>(t.seconds % 128);
    t.cycleCount = t.microSeconds / 125;
    t.cycleOffset = (t.microSeconds % 125) * 3072 / 125;
    info.receivedSize = static_cast<uint32_t>(run.frameSize);
    if (run.chunks) {
        info.hasMetadata = ReadChunks(*run.chunks, buffer, &info.metadata);
    }
    // The sink gives the buffer back through ReturnBuffer.
    run.sink->LendFrame(data, static_cast<uint32_t>(run.frameSize), info,
                        FrameRelease(&ReturnBuffer, &run, buffer));
}

void AravisSession::CollectLocked(StreamRun& run) {
    while (ArvBuffer* buffer = arv_stream_try_pop_buffer(run.stream)) {
        if (StateOf(buffer).lent) {
            StateOf(buffer).parked = true;
        } else {
            RecycleLocked(run, buffer);
        }
    }
}

void AravisSession::RecycleLocked(StreamRun& run, ArvBuffer* buffer) {
    StateOf(buffer).parked = false;
    if (run.open && run.total - run.lent <= run.keep) {
        arv_stream_push_buffer(run.stream, buffer);
    } else {
        --run.total;
        g_object_unref(buffer);
    }
}

void AravisSession::Watch(std::shared_ptr<StreamRun> run, std::shared_ptr<LinkState> link) {
    pthread_setname_np(pthread_self(), "orlex-aravis");
    Error ended;
    std::unique_lock lock(run->watchMutex);
    while (!run->stop) {
        if (!run->queued.empty()) {
            ArvBuffer* const buffer = run->queued.front();
            run->queued.pop_front();
            run->handing = true;
            lock.unlock();
            {
                std::lock_guard dlock(run->deliver);
                if (run->stop) {
                    ReturnBuffer(run.get(), buffer);
                } else {
                    t_delivering = run.get();
                    Deliver(*run, buffer,
                            static_cast<uint8_t*>(
                                const_cast<void*>(arv_buffer_get_data(buffer, nullptr))));
                    t_delivering = nullptr;
                }
            }
            lock.lock();
            run->handing = false;
            continue;
        }
        run->wake.wait_for(lock, std::chrono::microseconds(kWatchPeriodUs));
        std::lock_guard llock(link->mutex);
        if (link->lost && !run->stop.exchange(true)) {
            // Set under watchMutex, so that no frame is queued after the ones returned below.
            ended = link->reason;
            break;
        }
    }
    // Frames not lent go back.
    std::deque<ArvBuffer*> left = std::move(run->queued);
    run->queued.clear();
    lock.unlock();
    for (ArvBuffer* buffer : left) {
        ReturnBuffer(run.get(), buffer);
    }
    if (ended != ErrorType::Ok) {
        // The frame in hand, if any, is delivered; no other follows.
        { std::lock_guard dlock(run->deliver); }
        run->sink->StreamEnded(ended);
    }
}

void AravisSession::Halt(StreamRun& run) {
    std::lock_guard lock(run.watchMutex);
    run.stop = true;
    run.wake.notify_all();
}

bool AravisSession::InDelivery(const StreamRun* run) {
    return run != nullptr && t_delivering == run;
}

void AravisSession::ReturnBuffer(void* owner, void* frame) noexcept {
    auto* run = static_cast<StreamRun*>(owner);
    auto* buffer = static_cast<ArvBuffer*>(frame);
    std::shared_ptr<StreamRun> last;  // let go of after the lock: it may be the run's end
    {
        std::lock_guard lock(run->mutex);
        BufferState& state = StateOf(buffer);
        state.lent = false;
        --run->lent;
        if (run->open) {
            // While the stream is open the session holds a reference to it. A buffer still
            // in Aravis's output queue is taken back at the next collection.
            CollectLocked(*run);
            if (state.parked) {
                RecycleLocked(*run, buffer);
            }
        } else if (state.parked) {
            // The stream is gone or going; the queue's reference is ours.
            state.parked = false;
            --run->total;
            g_object_unref(buffer);
        }
        if (run->lent == 0) {
            last = std::move(run->self);
        }
    }
    g_object_unref(buffer);  // the loan's reference
}

void AravisSession::EndStreamLocked() {
    if (m_stream == nullptr) {
        return;
    }
    {
        std::lock_guard lock(m_cameraMutex);
        GError* error = nullptr;
        if (Gone() == ErrorType::Ok) {
            arv_camera_stop_acquisition(m_camera, &error);
        }
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    ReadStatsLocked();
    m_stats += m_running;
    m_running = StreamStats();
    if (m_run) {
        // Buffers given back from now on are freed, not pushed into the stream let go of here.
        std::lock_guard lock(m_run->mutex);
        m_run->open = false;
    }
    UnrefStream(m_stream);
    m_stream = nullptr;
}

bool AravisSession::Streaming() {
    std::lock_guard lock(m_streamMutex);
    return m_stream != nullptr;
}

void AravisSession::StopStream() {
    std::unique_lock lock(m_streamMutex);
    if (!m_thread.joinable()) {
        return;
    }
    Halt(*m_run);
    if (InDelivery(m_run.get())) {
        // From a sink call: no frame follows it; the next start or the session's end lets the
        // stream go.
        return;
    }
    std::thread t = std::move(m_thread);
    const std::shared_ptr<StreamRun> run = m_run;
    lock.unlock();
    { std::lock_guard dlock(run->deliver); }  // the frame in hand is handed over
    t.join();
    lock.lock();
    EndStreamLocked();
}

}  // namespace Orlex::aravis
