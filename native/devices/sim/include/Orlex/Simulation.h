#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/VelGuid.h>

// Control of the built-in simulated bus: plug and unplug simulated devices, and make chosen
// native operations fail. Every function here is thread-safe.
namespace Orlex::Simulation {

// How a capturing simulated camera's stream thread paces its frames.
enum class StreamPacing : uint32_t {
    FrameRate,         // one frame per 1 / frameRate seconds of wall-clock time
    AsFastAsPossible,  // the next frame as soon as the previous one is delivered
    Manual,            // only the frames that ProduceFrames asks for
};

// A simulated camera. Zero or empty fields take the defaults described beside them.
struct CameraSpec {
    uint32_t serialNumber = 0;  // 0: the next free serial from 10000001 up
    InterfaceType interfaceType = InterfaceType::Usb3;
    std::string modelName = "Orlex Sim 5MP";
    std::string vendorName = "Orlex Imaging";
    std::string sensorInfo = "Simulated CMOS 2/3\"";
    uint32_t width = 2448;
    uint32_t height = 2048;
    bool isColor = true;
    BayerTileFormat bayerTileFormat = BayerTileFormat::RGGB;  // ignored for mono cameras
    std::string firmwareVersion = "1.0.0";
    std::string firmwareBuildTime = "2026-01-01 00:00:00";
    // Frames per second; also the spacing of the frames' time stamps in every pacing.
    double frameRate = 30.0;
    StreamPacing pacing = StreamPacing::FrameRate;
    // GigE addressing; all-zero fields are derived from the serial number (a locally
    // administered MAC 02:4f:52:xx:xx:xx and a link-local 169.254.x.y/16 address).
    std::array<uint8_t, 6> macAddress{};
    std::array<uint8_t, 4> ipAddress{};
    std::array<uint8_t, 4> subnetMask{};
    std::array<uint8_t, 4> defaultGateway{};
    // A GigE camera's device description file is a zip archive (one deflated XML file) rather
    // than the XML itself.
    bool zippedDescription = false;
    // Where it is plugged: the hub `parent` (none: the bus of its interface type) and its port
    // there, from 1 (0: the first free port, searched breadth first from the bus down).
    std::optional<VelGuid> parent;
    uint32_t port = 0;
};

// A device that is not a camera: a hub (USB), a repeater node (IEEE 1394) or a switch (GigE),
// with downstream ports that cameras and other devices plug into.
struct DeviceSpec {
    InterfaceType interfaceType = InterfaceType::Usb3;
    std::string modelName = "Orlex Sim Hub";
    std::string vendorName = "Orlex Imaging";
    // Downstream ports, 1 to 15. An IEEE 1394 node always has three PHY ports, one of them
    // towards its parent, and ignores this.
    uint32_t ports = 4;
    std::optional<VelGuid> parent;
    uint32_t port = 0;
};

// The simulated host has four buses, in this order, each a node of the topology below the
// computer: an IEEE 1394 bus (the host adapter's PHY has 3 ports), a USB 2 and a USB 3 host
// controller (root hubs with 8 ports each) and a GigE network interface (8 ports). A device
// goes on the bus of its interface type. On IEEE 1394 every node, cameras included, has three
// PHY ports (port 0 towards its parent, ports 1 and 2 downstream), so cameras daisy-chain.

// Plugs a camera and returns its identifier; it is announced by an arrival event. Throws
// std::invalid_argument when the serial number is taken by a plugged camera, the resolution
// is zero, the interface type has no bus, the parent is not a hub of the same bus, or the
// port is taken or does not exist (or no port is free).
ORLEX_API VelGuid PlugCamera(const CameraSpec& spec = {});
// Plugs a device that is not a camera and returns its identifier. Throws as PlugCamera.
ORLEX_API VelGuid PlugDevice(const DeviceSpec& spec = {});
// Unplugs one device, and every device plugged below it (deepest first): each camera is
// announced by a removal event. False when no plugged device has this identifier.
ORLEX_API bool Unplug(const VelGuid& guid);
// Unplugs every simulated device.
ORLEX_API void UnplugAll();
// The identifiers of the plugged simulated devices, in plug order.
ORLEX_API std::vector<VelGuid> PluggedDevices();

// Changes the pacing of a plugged camera, also while it streams; false when no plugged camera
// has this identifier.
ORLEX_API bool SetStreamPacing(const VelGuid& guid, StreamPacing pacing);
// Makes the camera's running stream produce `count` frames now, in any pacing, and waits until
// each has been delivered (image callbacks included) or lost for want of a buffer. Returns the
// number produced: fewer than `count` when the stream stops or the camera leaves meanwhile, 0
// when the camera does not stream. Must not be called from an image callback of that camera.
ORLEX_API uint32_t ProduceFrames(const VelGuid& guid, uint32_t count);
// True while a stream of this camera runs.
ORLEX_API bool IsStreaming(const VelGuid& guid);

// The scene the simulated cameras see: the raw sensor value at (row, col) of the frame with
// block id `blockId`. A colour camera's frame is a Bayer mosaic of `tile` (8 bits per site),
// a mono camera's (tile None) a grey image. Diagonal bars that move two pixels to the left with
// every frame, so that each frame differs from the one before it.
ORLEX_API uint8_t ScenePixel(BayerTileFormat tile, uint32_t blockId, uint32_t row, uint32_t col);

// The identifiers of the host's four bus nodes, in bus order.
ORLEX_API std::vector<VelGuid> Buses();
// Another application controls the camera (true) or lets it go (false); IsCameraControlable
// answers the opposite. False when no plugged camera has this identifier, and for a GigE camera
// whose control channel privilege this process holds: the other application is refused. While
// another application controls a GigE camera, its writes from this process are refused.
ORLEX_API bool SetControlledElsewhere(const VelGuid& guid, bool controlled);
// A GigE camera acts as if its heartbeat timeout had passed without traffic from this process:
// it drops the control channel privilege at its next access. False for an unknown device or one
// that is not a GigE camera.
ORLEX_API bool ExpireHeartbeat(const VelGuid& guid);
// The largest IP packet (bytes, headers included) the path between a GigE camera and the host
// carries; 1500 at first. A test packet larger than it, sent with do-not-fragment, is lost.
// False for an unknown device or one that is not a GigE camera.
ORLEX_API bool SetGigEPathMtu(const VelGuid& guid, uint32_t mtu);

// What the path between a GigE camera and the host does to its stream packets (a block per
// frame: a leader, packet id 0; payload packets, ids 1 to n; a trailer, id n + 1). Every choice
// is deterministic, so tests can count exactly. A stream packet larger than the path MTU is lost
// when the packet size register asks for do-not-fragment, whatever is set here.
struct GigEPacketFaults {
    // Packets of every block lost on their first transmission; with `resendsLost` their
    // resends are lost too, every time.
    std::vector<uint32_t> lostPacketIds;
    bool resendsLost = false;
    // Besides, a share of all packets (leaders, payload, trailers and resends, in millionths),
    // chosen by a hash of `seed`, the block id, the packet id and the transmission.
    uint32_t lossPerMillion = 0;
    uint32_t seed = 0;
    // Payload packets whose packet id is a multiple of this arrive after the packet sent next
    // (0: none).
    uint32_t reorderEvery = 0;
    // The wire's speed in Mbit/s; 0: the in-process path, as fast as the copies go. With the
    // packet delay (SCPD0) it sets the time a block holds the wire, and the stream sends no
    // block before the wire is free again.
    uint32_t linkMbps = 0;
};
// False for an unknown device or one that is not a GigE camera. Takes effect from the next block.
ORLEX_API bool SetGigEPacketFaults(const VelGuid& guid, const GigEPacketFaults& faults);

// What a GigE camera's stream channel sent since it was plugged.
struct GigEPacketCounters {
    uint64_t blocks = 0;   // frames sent
    uint64_t packets = 0;  // packets sent, resends included
    uint64_t resent = 0;   // packets sent again on request
    uint64_t lost = 0;     // packets lost on the way (by the faults above or the MTU)
    uint64_t reordered = 0;
    // The time the blocks held the wire, in ns: per packet its Ethernet frame at `linkMbps`
    // (none at 0) and the packet delay (SCPD0 ticks of 1 ns).
    uint64_t wireNs = 0;
};
// False for an unknown device or one that is not a GigE camera.
ORLEX_API bool GetGigEPacketCounters(const VelGuid& guid, GigEPacketCounters* counters);
// Suspends or resumes the USB port the device is plugged into. False for an unknown device or
// one that is not on USB.
ORLEX_API bool SuspendPort(const VelGuid& guid, bool suspended);
// Raises or clears an over-current condition on the device's USB port; while it lasts the port
// is disabled. False for an unknown device or one that is not on USB.
ORLEX_API bool SetOverCurrent(const VelGuid& guid, bool overCurrent);

// The camera events of the simulated firmware (docs/events.md has the table): each frame a
// capturing camera produces reports ExposureStart (0x9001) and ExposureEnd (0x9002) around the
// exposure and FrameTransferEnd (0x9003) once the frame is delivered; FrameTrigger (0x9004) is
// known and reported by the trigger; TemperatureWarning (0x9010) when the simulation raises it.
// Time stamps are nanoseconds on the camera's clock, which starts when it is plugged.
//
// Raises the camera's temperature warning. False when no plugged camera has this identifier.
ORLEX_API bool RaiseTemperatureWarning(const VelGuid& guid);
// Makes the camera report any event: `eventName` null for an event without a name. False when
// no plugged camera has this identifier.
ORLEX_API bool RaiseCameraEvent(const VelGuid& guid, const char* eventName, uint64_t eventId);
// The camera's clock now, in nanoseconds: what its next event would be stamped with. 0 when no
// plugged camera has this identifier.
ORLEX_API uint64_t CameraClockNow(const VelGuid& guid);

// The pixel at (row, col) of frame `blockId` of camera `guid` with its settings now: the scene
// value put through the camera's frame model (docs/controls.md). At the factory settings it is
// ScenePixel. Throws std::invalid_argument when no plugged camera has this identifier.
ORLEX_API uint8_t ExpectedPixel(const VelGuid& guid, uint32_t blockId, uint32_t row, uint32_t col);
// A pulse on input pin `pin` of the camera, active for `activeSeconds`. With the trigger on and
// `pin` its source, the camera owes the frames of one trigger (the parameter in mode 15,
// otherwise one); in mode 1 the frame is exposed for `activeSeconds` instead of the shutter time
// (0: the shutter's). Returns the frames owed, 0 when the trigger ignores the pin.
ORLEX_API uint32_t FireExternalTrigger(const VelGuid& guid, uint32_t pin,
                                       double activeSeconds = 0.0);
// The pulses strobe output `pin` has given since the camera was plugged: one per exposure while
// that strobe is on.
ORLEX_API uint64_t StrobePulses(const VelGuid& guid, uint32_t pin);

// Native operations that can be made to fail.
enum class Operation : uint32_t {
    BusManagerGetNumOfCameras,
    BusManagerGetCameraFromIndex,
    BusManagerGetCameraFromSerialNumber,
    BusManagerGetCameraSerialNumberFromIndex,
    BusManagerGetNumOfDevices,
    BusManagerGetDeviceFromIndex,
    BusManagerGetInterfaceTypeFromGuid,
    BusManagerGetDeviceDescription,
    SessionOpen,
    SessionReadRegister,
    SessionWriteRegister,
    SessionReadMemory,
    SessionWriteMemory,
    SessionGetCameraInfo,
    SessionStartStream,
    // Camera operations; the device is the connected camera's (for Connect: the identifier
    // asked for).
    CameraConnect,
    CameraDisconnect,
    CameraSetCallback,
    CameraStartCapture,
    CameraStopCapture,
    CameraRetrieveBuffer,
    CameraWaitForBufferEvent,
    CameraSetUserBuffers,
    CameraGetConfiguration,
    CameraSetConfiguration,
    CameraGetCameraInfo,
    // System utilities; the device is the camera asked about (driver checks) or none.
    UtilitiesGetSystemInfo,
    UtilitiesGetLibraryVersion,
    UtilitiesCheckDriver,
    UtilitiesGetDriverDeviceName,
    UtilitiesLaunchBrowser,
    UtilitiesLaunchHelp,
    UtilitiesLaunchCommand,
    UtilitiesLaunchCommandAsync,
    // The outcome an asynchronous command reports when it finishes: a fault replaces the
    // command's own result (taken on the launcher thread, after the command has ended).
    UtilitiesCommandCompleted,
    // Bus events and bus maintenance.
    BusManagerRegisterCallback,
    BusManagerUnregisterCallback,
    BusManagerFireBusReset,
    BusManagerRescanBus,
    BusManagerReadPhyRegister,
    BusManagerWritePhyRegister,
    BusManagerGetUsbLinkInfo,
    BusManagerGetUsbPortStatus,
    BusManagerIsCameraControlable,
    BusManagerGetTopology,
    // Camera events; the device is the connected camera's.
    CameraRegisterEvent,
    CameraDeregisterEvent,
    CameraRegisterAllEvents,
    CameraDeregisterAllEvents,
    // Camera controls.
    CameraGetPropertyInfo,
    CameraGetProperty,
    CameraSetProperty,
    CameraGetGPIOPinDirection,
    CameraSetGPIOPinDirection,
    CameraGetTriggerModeInfo,
    CameraGetTriggerMode,
    CameraSetTriggerMode,
    CameraFireSoftwareTrigger,
    CameraGetTriggerDelayInfo,
    CameraGetTriggerDelay,
    CameraSetTriggerDelay,
    CameraGetStrobeInfo,
    CameraGetStrobe,
    CameraSetStrobe,
    CameraGetLUTInfo,
    CameraGetLUTBankInfo,
    CameraGetActiveLUTBank,
    CameraSetActiveLUTBank,
    CameraEnableLUT,
    CameraGetLUTChannel,
    CameraSetLUTChannel,
    CameraGetMemoryChannel,
    CameraSaveToMemoryChannel,
    CameraRestoreFromMemoryChannel,
    CameraGetMemoryChannelInfo,
    CameraWriteRegister,
    CameraReadRegister,
    CameraWriteRegisterBlock,
    CameraReadRegisterBlock,
    CameraGetEmbeddedImageInfo,
    CameraSetEmbeddedImageInfo,
    CameraGetCycleTime,
    CameraGetStats,
    CameraResetStats,
    CameraGetFormat7Info,
    CameraValidateFormat7Settings,
    CameraGetFormat7Configuration,
    CameraSetFormat7Configuration,
    CameraStartSyncCapture,
    CameraGetVideoModeAndFrameRateInfo,
    CameraGetVideoModeAndFrameRate,
    CameraSetVideoModeAndFrameRate,
    // GigE cameras; the device is the connected camera's.
    CameraWriteGVCPRegister,
    CameraReadGVCPRegister,
    CameraWriteGVCPRegisterBlock,
    CameraReadGVCPRegisterBlock,
    CameraWriteGVCPMemory,
    CameraReadGVCPMemory,
    CameraGetGigEProperty,
    CameraSetGigEProperty,
    CameraGetNumStreamChannels,
    CameraGetGigEStreamChannelInfo,
    CameraSetGigEStreamChannelInfo,
    // GigE network operations; the device is the camera concerned, when one is found.
    BusManagerDiscoverGigECameras,
    BusManagerGetCameraFromIPAddress,
    BusManagerForceIPAddressToCamera,
    BusManagerForceAllIPAddressesAutomatically,
    // GigE imaging modes and image settings; the device is the connected camera's.
    CameraQueryGigEImagingMode,
    CameraGetGigEImagingMode,
    CameraSetGigEImagingMode,
    CameraGetGigEImageSettingsInfo,
    CameraGetGigEImageSettings,
    CameraSetGigEImageSettings,
    CameraDiscoverGigEPacketSize,
    CameraGetGigEImageBinningSettings,
    CameraSetGigEImageBinningSettings,
    CameraGetGigEConfig,
    CameraSetGigEConfig,
};

// "The next `count` calls of `operation` return `error`". With `device` set, only calls that
// concern that device count and fail; calls that concern no device are then left alone. The
// error is returned as given, its chain of causes included. Faults planned for the same
// operation fire in the order they were injected.
struct Fault {
    Operation operation = Operation::BusManagerGetNumOfCameras;
    uint32_t count = 1;
    std::optional<VelGuid> device;
    Error error = Error(ErrorType::Failed, "simulated failure", "simulation", 0, __DATE__);
};

// Plans a fault. A count of 0 plans nothing.
ORLEX_API void InjectFault(const Fault& fault);
// Forgets every planned fault.
ORLEX_API void ClearFaults();
// The number of failing calls still planned, summed over all faults.
ORLEX_API uint32_t PendingFaults();

}  // namespace Orlex::Simulation
