// The submodule orlex.sim: control of the built-in simulated bus, for tests against it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

#include "Bindings.h"
#include "Enums.h"
#include "Runtime.h"

// Builds the Python submodule for the simulated bus on top of the `Orlex::Simulation` functions.
// BindSimulation first registers the enums, then the value classes a caller fills in (camera and
// device specs, errors, packet faults, planned faults), and then the functions that take them.
// Arguments arrive as Python objects or OrlexManaged types, are turned into native Orlex types by
// the small helpers in the unnamed namespace, and results go back the same way. The specs and
// faults are plain values, and nothing happens on the simulated bus until one is passed to a
// function such as PlugCamera or InjectFault. Python objects may be touched only while the
// interpreter lock is held, so each binding converts first, releases the lock where the simulation
// may wait, and builds its result afterwards.
ORLEX_PY_ENUM(Orlex::Simulation::StreamPacing, "StreamPacing")
ORLEX_PY_ENUM(Orlex::Simulation::Operation, "Operation")

namespace orlex_py {

namespace sim = Orlex::Simulation;
using OrlexManaged::ManagedVelGuid;

namespace {

// These four overloads convert between the managed and the native enum by number alone, and the
// argument type picks the overload. They are right only while both enums give the same meaning to
// the same number, so an enumerator added or renumbered on one side needs the same change on the
// other. There is no range check: a number unknown to the target enum passes through unchanged.
OrlexManaged::InterfaceType ToManaged(Orlex::InterfaceType t) {
    return static_cast<OrlexManaged::InterfaceType>(t);
}
Orlex::InterfaceType ToNative(OrlexManaged::InterfaceType t) {
    return static_cast<Orlex::InterfaceType>(t);
}
OrlexManaged::BayerTileFormat ToManaged(Orlex::BayerTileFormat t) {
    return static_cast<OrlexManaged::BayerTileFormat>(t);
}
Orlex::BayerTileFormat ToNative(OrlexManaged::BayerTileFormat t) {
    return static_cast<Orlex::BayerTileFormat>(t);
}

// Copies the bytes into a new tuple, so Python gets a snapshot and not a view of the spec. A tuple
// is immutable, which means `spec.macAddress[0] = 1` raises TypeError instead of changing a
// temporary copy without effect; a caller assigns the whole value, which goes through
// FromSequence.
template <size_t N>
py::tuple ToTuple(const std::array<uint8_t, N>& bytes) {
    py::tuple t(N);
    // Filling a tuple in place is allowed only because no other code holds a reference to it yet.
    // pybind11 turns a uint8_t into a Python int, not into a one-character string, so the elements
    // can be passed back to FromSequence unchanged.
    for (size_t i = 0; i < N; ++i)
        t[i] = bytes[i];
    return t;
}

// Reads exactly N integers from a tuple, list, bytes or other sequence, and raises ValueError with
// `what` as the prefix when the input does not fit. The length is checked before an element is
// read: five values for N = 6 give "macAddress: expected 6 bytes". The result is built in a local
// array, so a bad element further on, such as the 300 in (1, 2, 3, 300), throws before the caller
// assigns anything and its field keeps the old value.
template <size_t N>
std::array<uint8_t, N> FromSequence(py::sequence values, const char* what) {
    if (values.size() != N)
        throw py::value_error(std::string(what) + ": expected " + std::to_string(N) + " bytes");
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        // The element is read as an int, not as a uint8_t, so that -1 or 256 reaches the range
        // check and gets its ValueError. A direct cast to uint8_t would fail inside pybind11 with
        // a cast error that does not name the field. A value that is no integer, or that does not
        // fit an int, still fails in this cast.
        const int v = values[i].cast<int>();
        if (v < 0 || v > 255)
            throw py::value_error(std::string(what) + ": a byte is 0 to 255");
        bytes[i] = static_cast<uint8_t>(v);
    }
    return bytes;
}

// An empty optional becomes None, so Python can tell "not set" from an identifier. GuidOrNone is
// the inverse, and the getters and setters for `parent` and `device` use the two as a pair. It
// creates a Python object, so the interpreter lock must be held.
py::object OptionalGuid(const std::optional<Orlex::VelGuid>& guid) {
    if (!guid)
        return py::none();
    return py::cast(sim::ManagedGuid(*guid));
}

// None gives the empty optional. Any other object must be a ManagedVelGuid: the cast throws for
// another type, so a wrong argument is an error and is not taken for "no device". The cast yields
// a reference into the Python object, which the parameter `guid` keeps alive until the conversion
// is done.
std::optional<Orlex::VelGuid> GuidOrNone(py::object guid) {
    if (guid.is_none())
        return std::nullopt;
    return sim::NativeGuid(guid.cast<const ManagedVelGuid&>());
}

// Keeps the order of the vector, and gives an empty list for an empty one. It allocates Python
// objects for the whole of its run, so PluggedDevices and Buses, which call it inside their
// lambdas, must not be given the Release() guard.
py::list GuidList(const std::vector<Orlex::VelGuid>& guids) {
    py::list list;
    for (const auto& g : guids)
        list.append(py::cast(sim::ManagedGuid(g)));
    return list;
}

// Expands to one more link of a py::class_ chain: it starts with a dot and has no semicolon, so it
// can only follow another call in the chain. `#field` makes the Python name the same as the C++
// member name, so renaming the member renames the Python attribute too. It suits fields whose own
// type is what Python should see; the byte arrays, the optional identifiers and the native enums
// with a managed twin use def_property with a conversion instead.
#define ORLEX_SIM_FIELD(Class, field, doc) .def_readwrite(#field, &Class::field, doc)

}  // namespace

// The order of the registrations matters. pybind11 converts default arguments to Python objects
// when def runs, not when the function is called, so CameraSpec and DeviceSpec must be bound
// before PlugCamera and PlugDevice use them as defaults. For the same reason, whatever the
// conversion of OrlexManaged::ErrorType needs must be in place before this function is called,
// since the Error constructor has ErrorType::Failed as a default.
void BindSimulation(py::module_& parent) {
    py::module_ m = parent.def_submodule(
        "sim",
        "The built-in simulated bus: plug and unplug cameras and devices, pace and produce "
        "frames, the scene the cameras see, camera events and fault injection. Every function "
        "is thread-safe; those that can wait for the library's threads release the interpreter "
        "lock.");

    BindEnum<sim::StreamPacing>(m, "StreamPacing",
                                {
                                    {"FrameRate", sim::StreamPacing::FrameRate},
                                    {"AsFastAsPossible", sim::StreamPacing::AsFastAsPossible},
                                    {"Manual", sim::StreamPacing::Manual},
                                });
    using sim::Operation;
    // Each row pairs the Python name with its enumerator, and the two are spelt alike. The
    // compiler checks the enumerator but not the string, so a misspelt string still compiles and
    // would show only in Python. A new enumerator needs its own row, as the table is written by
    // hand.
    BindEnum<sim::Operation>(
        m, "Operation",
        {
            {"BusManagerGetNumOfCameras", Operation::BusManagerGetNumOfCameras},
            {"BusManagerGetCameraFromIndex", Operation::BusManagerGetCameraFromIndex},
            {"BusManagerGetCameraFromSerialNumber", Operation::BusManagerGetCameraFromSerialNumber},
            {"BusManagerGetCameraSerialNumberFromIndex",
             Operation::BusManagerGetCameraSerialNumberFromIndex},
            {"BusManagerGetNumOfDevices", Operation::BusManagerGetNumOfDevices},
            {"BusManagerGetDeviceFromIndex", Operation::BusManagerGetDeviceFromIndex},
            {"BusManagerGetInterfaceTypeFromGuid", Operation::BusManagerGetInterfaceTypeFromGuid},
            {"BusManagerGetDeviceDescription", Operation::BusManagerGetDeviceDescription},
            {"SessionOpen", Operation::SessionOpen},
            {"SessionReadRegister", Operation::SessionReadRegister},
            {"SessionWriteRegister", Operation::SessionWriteRegister},
            {"SessionReadMemory", Operation::SessionReadMemory},
            {"SessionWriteMemory", Operation::SessionWriteMemory},
            {"SessionGetCameraInfo", Operation::SessionGetCameraInfo},
            {"SessionStartStream", Operation::SessionStartStream},
            {"CameraConnect", Operation::CameraConnect},
            {"CameraDisconnect", Operation::CameraDisconnect},
            {"CameraSetCallback", Operation::CameraSetCallback},
            {"CameraStartCapture", Operation::CameraStartCapture},
            {"CameraStopCapture", Operation::CameraStopCapture},
            {"CameraRetrieveBuffer", Operation::CameraRetrieveBuffer},
            {"CameraWaitForBufferEvent", Operation::CameraWaitForBufferEvent},
            {"CameraSetUserBuffers", Operation::CameraSetUserBuffers},
            {"CameraGetConfiguration", Operation::CameraGetConfiguration},
            {"CameraSetConfiguration", Operation::CameraSetConfiguration},
            {"CameraGetCameraInfo", Operation::CameraGetCameraInfo},
            {"UtilitiesGetSystemInfo", Operation::UtilitiesGetSystemInfo},
            {"UtilitiesGetLibraryVersion", Operation::UtilitiesGetLibraryVersion},
            {"UtilitiesCheckDriver", Operation::UtilitiesCheckDriver},
            {"UtilitiesGetDriverDeviceName", Operation::UtilitiesGetDriverDeviceName},
            {"UtilitiesLaunchBrowser", Operation::UtilitiesLaunchBrowser},
            {"UtilitiesLaunchHelp", Operation::UtilitiesLaunchHelp},
            {"UtilitiesLaunchCommand", Operation::UtilitiesLaunchCommand},
            {"UtilitiesLaunchCommandAsync", Operation::UtilitiesLaunchCommandAsync},
            {"UtilitiesCommandCompleted", Operation::UtilitiesCommandCompleted},
            {"BusManagerRegisterCallback", Operation::BusManagerRegisterCallback},
            {"BusManagerUnregisterCallback", Operation::BusManagerUnregisterCallback},
            {"BusManagerFireBusReset", Operation::BusManagerFireBusReset},
            {"BusManagerRescanBus", Operation::BusManagerRescanBus},
            {"BusManagerReadPhyRegister", Operation::BusManagerReadPhyRegister},
            {"BusManagerWritePhyRegister", Operation::BusManagerWritePhyRegister},
            {"BusManagerGetUsbLinkInfo", Operation::BusManagerGetUsbLinkInfo},
            {"BusManagerGetUsbPortStatus", Operation::BusManagerGetUsbPortStatus},
            {"BusManagerIsCameraControlable", Operation::BusManagerIsCameraControlable},
            {"BusManagerGetTopology", Operation::BusManagerGetTopology},
            {"CameraRegisterEvent", Operation::CameraRegisterEvent},
            {"CameraDeregisterEvent", Operation::CameraDeregisterEvent},
            {"CameraRegisterAllEvents", Operation::CameraRegisterAllEvents},
            {"CameraDeregisterAllEvents", Operation::CameraDeregisterAllEvents},
            {"CameraGetPropertyInfo", Operation::CameraGetPropertyInfo},
            {"CameraGetProperty", Operation::CameraGetProperty},
            {"CameraSetProperty", Operation::CameraSetProperty},
            {"CameraGetGPIOPinDirection", Operation::CameraGetGPIOPinDirection},
            {"CameraSetGPIOPinDirection", Operation::CameraSetGPIOPinDirection},
            {"CameraGetTriggerModeInfo", Operation::CameraGetTriggerModeInfo},
            {"CameraGetTriggerMode", Operation::CameraGetTriggerMode},
            {"CameraSetTriggerMode", Operation::CameraSetTriggerMode},
            {"CameraFireSoftwareTrigger", Operation::CameraFireSoftwareTrigger},
            {"CameraGetTriggerDelayInfo", Operation::CameraGetTriggerDelayInfo},
            {"CameraGetTriggerDelay", Operation::CameraGetTriggerDelay},
            {"CameraSetTriggerDelay", Operation::CameraSetTriggerDelay},
            {"CameraGetStrobeInfo", Operation::CameraGetStrobeInfo},
            {"CameraGetStrobe", Operation::CameraGetStrobe},
            {"CameraSetStrobe", Operation::CameraSetStrobe},
            {"CameraGetLUTInfo", Operation::CameraGetLUTInfo},
            {"CameraGetLUTBankInfo", Operation::CameraGetLUTBankInfo},
            {"CameraGetActiveLUTBank", Operation::CameraGetActiveLUTBank},
            {"CameraSetActiveLUTBank", Operation::CameraSetActiveLUTBank},
            {"CameraEnableLUT", Operation::CameraEnableLUT},
            {"CameraGetLUTChannel", Operation::CameraGetLUTChannel},
            {"CameraSetLUTChannel", Operation::CameraSetLUTChannel},
            {"CameraGetMemoryChannel", Operation::CameraGetMemoryChannel},
            {"CameraSaveToMemoryChannel", Operation::CameraSaveToMemoryChannel},
            {"CameraRestoreFromMemoryChannel", Operation::CameraRestoreFromMemoryChannel},
            {"CameraGetMemoryChannelInfo", Operation::CameraGetMemoryChannelInfo},
            {"CameraWriteRegister", Operation::CameraWriteRegister},
            {"CameraReadRegister", Operation::CameraReadRegister},
            {"CameraWriteRegisterBlock", Operation::CameraWriteRegisterBlock},
            {"CameraReadRegisterBlock", Operation::CameraReadRegisterBlock},
            {"CameraGetEmbeddedImageInfo", Operation::CameraGetEmbeddedImageInfo},
            {"CameraSetEmbeddedImageInfo", Operation::CameraSetEmbeddedImageInfo},
            {"CameraGetCycleTime", Operation::CameraGetCycleTime},
            {"CameraGetStats", Operation::CameraGetStats},
            {"CameraResetStats", Operation::CameraResetStats},
            {"CameraGetFormat7Info", Operation::CameraGetFormat7Info},
            {"CameraValidateFormat7Settings", Operation::CameraValidateFormat7Settings},
            {"CameraGetFormat7Configuration", Operation::CameraGetFormat7Configuration},
            {"CameraSetFormat7Configuration", Operation::CameraSetFormat7Configuration},
            {"CameraStartSyncCapture", Operation::CameraStartSyncCapture},
            {"CameraGetVideoModeAndFrameRateInfo", Operation::CameraGetVideoModeAndFrameRateInfo},
            {"CameraGetVideoModeAndFrameRate", Operation::CameraGetVideoModeAndFrameRate},
            {"CameraSetVideoModeAndFrameRate", Operation::CameraSetVideoModeAndFrameRate},
            {"CameraWriteGVCPRegister", Operation::CameraWriteGVCPRegister},
            {"CameraReadGVCPRegister", Operation::CameraReadGVCPRegister},
            {"CameraWriteGVCPRegisterBlock", Operation::CameraWriteGVCPRegisterBlock},
            {"CameraReadGVCPRegisterBlock", Operation::CameraReadGVCPRegisterBlock},
            {"CameraWriteGVCPMemory", Operation::CameraWriteGVCPMemory},
            {"CameraReadGVCPMemory", Operation::CameraReadGVCPMemory},
            {"CameraGetGigEProperty", Operation::CameraGetGigEProperty},
            {"CameraSetGigEProperty", Operation::CameraSetGigEProperty},
            {"CameraGetNumStreamChannels", Operation::CameraGetNumStreamChannels},
            {"CameraGetGigEStreamChannelInfo", Operation::CameraGetGigEStreamChannelInfo},
            {"CameraSetGigEStreamChannelInfo", Operation::CameraSetGigEStreamChannelInfo},
            {"BusManagerDiscoverGigECameras", Operation::BusManagerDiscoverGigECameras},
            {"BusManagerGetCameraFromIPAddress", Operation::BusManagerGetCameraFromIPAddress},
            {"BusManagerForceIPAddressToCamera", Operation::BusManagerForceIPAddressToCamera},
            {"BusManagerForceAllIPAddressesAutomatically",
             Operation::BusManagerForceAllIPAddressesAutomatically},
            {"CameraQueryGigEImagingMode", Operation::CameraQueryGigEImagingMode},
            {"CameraGetGigEImagingMode", Operation::CameraGetGigEImagingMode},
            {"CameraSetGigEImagingMode", Operation::CameraSetGigEImagingMode},
            {"CameraGetGigEImageSettingsInfo", Operation::CameraGetGigEImageSettingsInfo},
            {"CameraGetGigEImageSettings", Operation::CameraGetGigEImageSettings},
            {"CameraSetGigEImageSettings", Operation::CameraSetGigEImageSettings},
            {"CameraDiscoverGigEPacketSize", Operation::CameraDiscoverGigEPacketSize},
            {"CameraGetGigEImageBinningSettings", Operation::CameraGetGigEImageBinningSettings},
            {"CameraSetGigEImageBinningSettings", Operation::CameraSetGigEImageBinningSettings},
            {"CameraGetGigEConfig", Operation::CameraGetGigEConfig},
            {"CameraSetGigEConfig", Operation::CameraSetGigEConfig},
        });

    // Two constructors are registered and pybind11 tries them in order: `CameraSpec()` matches the
    // plain one, while a call with keywords falls through to the one that takes kwargs. Positional
    // arguments match neither and raise TypeError.
    py::class_<sim::CameraSpec>(m, "CameraSpec",
                                "A simulated camera. Zero or empty fields take the defaults: the "
                                "next free serial number, a 2448 x 2048 colour USB 3 camera at 30 "
                                "frames per second.")
        .def(py::init<>())
        .def(py::init([](py::kwargs kwargs) {
                 // The default spec is wrapped in a Python object so that each keyword can be set
                 // as an attribute, through the same property setters that later assignments use.
                 // Enum conversion and byte checks therefore apply here too:
                 // `CameraSpec(width=640, macAddress=(1, 2))` sets the width, then raises
                 // ValueError for the address, and no spec is returned.
                 py::object spec = py::cast(sim::CameraSpec());
                 // A keyword that names no attribute raises AttributeError, because instances of a
                 // class bound without py::dynamic_attr accept no new attributes. A misspelt field
                 // is thus reported and not ignored.
                 for (auto item : kwargs)
                     spec.attr(item.first) = item.second;
                 // Copies the filled spec out of the temporary Python object. pybind11 then stores
                 // that value in the instance being constructed, so the temporary can be dropped
                 // on return.
                 return spec.cast<sim::CameraSpec>();
             }),
             "Keyword arguments set the fields of the same names.")
            ORLEX_SIM_FIELD(sim::CameraSpec, serialNumber, "0: the next free serial number.")
        .def_property(
            "interfaceType", [](const sim::CameraSpec& s) { return ToManaged(s.interfaceType); },
            [](sim::CameraSpec& s, OrlexManaged::InterfaceType t) {
                // The field holds the native enum while Python works with the managed one, hence a
                // property with a conversion each way in place of def_readwrite, which would
                // expose the native type.
                s.interfaceType = ToNative(t);
            }) ORLEX_SIM_FIELD(sim::CameraSpec, modelName, "")
            ORLEX_SIM_FIELD(sim::CameraSpec, vendorName, "")
                ORLEX_SIM_FIELD(sim::CameraSpec, sensorInfo, "")
                    ORLEX_SIM_FIELD(sim::CameraSpec, width, "")
                        ORLEX_SIM_FIELD(sim::CameraSpec, height, "")
                            ORLEX_SIM_FIELD(sim::CameraSpec, isColor, "")
        .def_property(
            "bayerTileFormat",
            [](const sim::CameraSpec& s) { return ToManaged(s.bayerTileFormat); },
            [](sim::CameraSpec& s, OrlexManaged::BayerTileFormat t) {
                s.bayerTileFormat = ToNative(t);
            },
            "Ignored for mono cameras.") ORLEX_SIM_FIELD(sim::CameraSpec, firmwareVersion, "")
            ORLEX_SIM_FIELD(sim::CameraSpec, firmwareBuildTime, "")
                ORLEX_SIM_FIELD(sim::CameraSpec, frameRate,
                                "Frames per second; also the spacing of the time stamps.")
        .def_readwrite("pacing", &sim::CameraSpec::pacing)
        .def_property(
            "macAddress", [](const sim::CameraSpec& s) { return ToTuple(s.macAddress); },
            [](sim::CameraSpec& s, py::sequence v) {
                // FromSequence has to succeed before the assignment happens, so a value of the
                // wrong length or with an element outside 0 to 255 leaves the spec as it was. The
                // 6 must match the size of the array member, or the assignment does not compile.
                s.macAddress = FromSequence<6>(v, "macAddress");
            },
            "6 bytes; all zero: derived from the serial number.")
        .def_property(
            "ipAddress", [](const sim::CameraSpec& s) { return ToTuple(s.ipAddress); },
            [](sim::CameraSpec& s, py::sequence v) {
                // The three address properties take exactly four integers, and the first element
                // of the sequence goes to index 0 of the array. Text in dotted form is refused: a
                // string is a sequence of characters, so it fails on its length or on the
                // conversion of its first character.
                s.ipAddress = FromSequence<4>(v, "ipAddress");
            })
        .def_property(
            "subnetMask", [](const sim::CameraSpec& s) { return ToTuple(s.subnetMask); },
            [](sim::CameraSpec& s, py::sequence v) {
                s.subnetMask = FromSequence<4>(v, "subnetMask");
            })
        .def_property(
            "defaultGateway", [](const sim::CameraSpec& s) { return ToTuple(s.defaultGateway); },
            [](sim::CameraSpec& s, py::sequence v) {
                s.defaultGateway = FromSequence<4>(v, "defaultGateway");
            }) ORLEX_SIM_FIELD(sim::CameraSpec, zippedDescription, "")
        .def_property(
            "parent", [](const sim::CameraSpec& s) { return OptionalGuid(s.parent); },
            [](sim::CameraSpec& s, py::object g) { s.parent = GuidOrNone(g); },
            "The hub it is plugged into (None: the bus of its interface type).")
            ORLEX_SIM_FIELD(sim::CameraSpec, port,
                            "Its port there, from 1; 0: the first free one.");

    py::class_<sim::DeviceSpec>(m, "DeviceSpec",
                                "A device that is not a camera: a hub, a repeater node or a "
                                "switch, with downstream ports.")
        .def(py::init<>())
        .def(py::init([](py::kwargs kwargs) {
            // Works like the keyword constructor of CameraSpec: each keyword goes through the
            // attribute setters, so `parent` accepts an identifier or None, and an unknown name
            // raises AttributeError.
            py::object spec = py::cast(sim::DeviceSpec());
            for (auto item : kwargs)
                spec.attr(item.first) = item.second;
            return spec.cast<sim::DeviceSpec>();
        }))
        .def_property(
            "interfaceType", [](const sim::DeviceSpec& s) { return ToManaged(s.interfaceType); },
            [](sim::DeviceSpec& s, OrlexManaged::InterfaceType t) {
                s.interfaceType = ToNative(t);
            }) ORLEX_SIM_FIELD(sim::DeviceSpec, modelName, "")
            ORLEX_SIM_FIELD(sim::DeviceSpec, vendorName, "")
                ORLEX_SIM_FIELD(sim::DeviceSpec, ports, "Downstream ports, 1 to 15.")
        .def_property(
            "parent", [](const sim::DeviceSpec& s) { return OptionalGuid(s.parent); },
            [](sim::DeviceSpec& s, py::object g) { s.parent = GuidOrNone(g); })
            ORLEX_SIM_FIELD(sim::DeviceSpec, port, "");

    // Binds the native error class itself, not a managed wrapper, because Fault stores a native
    // error. Only the type is translated, to and from OrlexManaged::ErrorType.
    py::class_<Orlex::Error>(m, "Error",
                             "A device-library error for a planned fault: type, description "
                             "and an optional cause (another Error).")
        .def(py::init([](OrlexManaged::ErrorType type, const std::string& description,
                         const Orlex::Error* cause) {
                 // The type is cast by number, so the managed and the native ErrorType must agree
                 // value for value. The caller chooses only the type, description and cause; the
                 // other constructor arguments are fixed, with __DATE__ giving the day this source
                 // was compiled. None for `cause` arrives as a null pointer.
                 return Orlex::Error(static_cast<Orlex::ErrorType>(type), description, "simulation",
                                     0, __DATE__, cause);
             }),
             py::arg("type") = OrlexManaged::ErrorType::Failed,
             py::arg("description") = "simulated failure", py::arg("cause") = nullptr,
             "An error of `type` with `description`, caused by `cause` (an Error or None).")
        .def_property_readonly(
            "type",
            [](const Orlex::Error& e) { return static_cast<OrlexManaged::ErrorType>(e.GetType()); })
        .def_property_readonly(
            "description", [](const Orlex::Error& e) { return std::string(e.GetDescription()); })
        .def("Trace", &Orlex::Error::Trace, "The chain as text, one line per error.");

    // Setting these fields changes only this object. The camera's path is affected when the object
    // is passed to SetGigEPacketFaults, so a later edit has to be passed again.
    py::class_<sim::GigEPacketFaults>(
        m, "GigEPacketFaults",
        "What the simulated path does to a GigE camera's stream packets: packet ids lost on "
        "their first transmission (and with resendsLost on every resend), a seeded share lost, "
        "every n-th payload packet reordered, and the wire's speed in Mbit/s (0: in-process).")
        .def(py::init<>(), "No loss, no reordering, the in-process path.")
        .def_readwrite("lostPacketIds", &sim::GigEPacketFaults::lostPacketIds)
        .def_readwrite("resendsLost", &sim::GigEPacketFaults::resendsLost)
        .def_readwrite("lossPerMillion", &sim::GigEPacketFaults::lossPerMillion)
        .def_readwrite("seed", &sim::GigEPacketFaults::seed)
        .def_readwrite("reorderEvery", &sim::GigEPacketFaults::reorderEvery)
        .def_readwrite("linkMbps", &sim::GigEPacketFaults::linkMbps);
    // The fields are read-only because an instance is a snapshot: GetGigEPacketCounters fills a
    // new one on each call, and one already returned does not move on. To measure a stretch of
    // streaming, take one before and one after and subtract: 100 packets, then 130, means 30 were
    // sent in between.
    py::class_<sim::GigEPacketCounters>(
        m, "GigEPacketCounters",
        "What a GigE camera's stream channel sent since it was plugged: blocks, packets, "
        "packets resent, lost and reordered, and the time on the wire in ns.")
        .def(py::init<>(), "All counts zero.")
        .def_readonly("blocks", &sim::GigEPacketCounters::blocks)
        .def_readonly("packets", &sim::GigEPacketCounters::packets)
        .def_readonly("resent", &sim::GigEPacketCounters::resent)
        .def_readonly("lost", &sim::GigEPacketCounters::lost)
        .def_readonly("reordered", &sim::GigEPacketCounters::reordered)
        .def_readonly("wireNs", &sim::GigEPacketCounters::wireNs);

    py::class_<sim::Fault>(m, "Fault",
                           "The next `count` calls of `operation` fail with `error`; with "
                           "`device` set only calls concerning that device.")
        .def(py::init([](Operation operation, uint32_t count, py::object device,
                         const Orlex::Error* error) {
                 // Starts from a default Fault and overwrites what the caller gave. The
                 // InjectFault overload that takes separate arguments repeats these steps, so a
                 // field added to Fault has to be handled in both places.
                 sim::Fault f;
                 f.operation = operation;
                 f.count = count;
                 f.device = GuidOrNone(device);
                 // None arrives as a null pointer, and then the error that a default-constructed
                 // Fault carries stays in place. The assignment must not run unconditionally, as
                 // it would dereference that null pointer.
                 if (error)
                     f.error = *error;
                 return f;
             }),
             py::arg("operation"), py::arg("count") = 1, py::arg("device") = py::none(),
             py::arg("error") = nullptr,
             "A planned fault; without `error` the calls fail with a generic Failed error.")
        .def_readwrite("operation", &sim::Fault::operation)
        .def_readwrite("count", &sim::Fault::count)
        .def_property(
            "device", [](const sim::Fault& f) { return OptionalGuid(f.device); },
            [](sim::Fault& f, py::object g) { f.device = GuidOrNone(g); })
        .def_readwrite("error", &sim::Fault::error);

    // The functions below treat the interpreter lock in one of three ways. Release() drops it for
    // the whole lambda, which is right only when the body touches no Python object. A ReleaseGil
    // in an inner block is for bodies that also do other work before or after the call. The rest
    // keep the lock. A call that can wait for a library thread must drop it: ProduceFrames waits
    // until the image callbacks have run, and those callbacks need the lock, so holding it would
    // deadlock.
    m.def(
         "PlugCamera",
         [](const sim::CameraSpec& spec) {
             // Declared outside the block because the identifier must outlive the guard, whose
             // scope ends before the result is made.
             Orlex::VelGuid guid;
             {
                 // The lock is away only for the plugging itself. If PlugCamera throws, for
                 // instance for a taken serial number, the guard's destructor takes the lock back
                 // while the stack unwinds, so pybind11 holds it again when it turns the C++
                 // exception into a Python one.
                 ReleaseGil release;
                 guid = sim::PlugCamera(spec);
             }
             return sim::ManagedGuid(guid);
         },
         py::arg("spec") = sim::CameraSpec(),
         "Plugs a camera and returns its identifier; an arrival event announces it. ValueError "
         "for a taken serial number, a zero resolution, a wrong parent or port.")
        .def(
            "PlugDevice",
            [](const sim::DeviceSpec& spec) {
                Orlex::VelGuid guid;
                {
                    // Same scheme as in PlugCamera: only the simulation call runs without the
                    // lock, and the guard restores it on a normal return and on an exception
                    // alike.
                    ReleaseGil release;
                    guid = sim::PlugDevice(spec);
                }
                return sim::ManagedGuid(guid);
            },
            py::arg("spec") = sim::DeviceSpec(), "Plugs a hub, repeater node or switch.")
        .def(
            "Unplug", [](const ManagedVelGuid& g) { return sim::Unplug(g); }, py::arg("guid"),
            Release(), "Unplugs the device and everything below it; False for an unknown one.")
        .def("UnplugAll", &sim::UnplugAll, Release(), "Unplugs every simulated device.")
        .def(
            "PluggedDevices", [] { return GuidList(sim::PluggedDevices()); },
            "The identifiers of the plugged devices, in plug order.")
        .def(
            "SetStreamPacing",
            [](const ManagedVelGuid& g, sim::StreamPacing p) { return sim::SetStreamPacing(g, p); },
            py::arg("guid"), py::arg("pacing"), Release(),
            "Changes how the camera paces its frames, also while it streams; False for an unknown "
            "camera.")
        .def(
            "ProduceFrames",
            [](const ManagedVelGuid& g, uint32_t count) { return sim::ProduceFrames(g, count); },
            py::arg("guid"), py::arg("count"), Release(),
            "Makes the running stream produce `count` frames now and waits until each is "
            "delivered (callbacks included) or lost; returns the number produced. Releases the "
            "lock; must not be called from that camera's image callback.")
        .def(
            "IsStreaming", [](const ManagedVelGuid& g) { return sim::IsStreaming(g); },
            py::arg("guid"), "True while a stream of this camera runs.")
        .def(
            "SetGigEPacketFaults",
            [](const ManagedVelGuid& g, const sim::GigEPacketFaults& f) {
                return sim::SetGigEPacketFaults(g, f);
            },
            py::arg("guid"), py::arg("faults"),
            "Loses, reorders and paces a GigE camera's stream packets from its next frame on; "
            "False for an unknown camera or one that is not on GigE.")
        .def(
            "GetGigEPacketCounters",
            [](const ManagedVelGuid& g) -> py::object {
                // The simulation fills a local structure and returns false when it has no counters
                // to give, which becomes None, so a caller can tell that from a camera whose
                // counts are all zero. The lambda states py::object as its return type because its
                // two return statements have different types.
                sim::GigEPacketCounters counters;
                if (!sim::GetGigEPacketCounters(g, &counters))
                    return py::none();
                return py::cast(counters);
            },
            py::arg("guid"),
            "What the camera's stream channel sent since it was plugged, as GigEPacketCounters; "
            "None for an unknown camera or one that is not on GigE.")
        .def(
            "ScenePixel",
            [](OrlexManaged::BayerTileFormat tile, uint32_t blockId, uint32_t row, uint32_t col) {
                return sim::ScenePixel(ToNative(tile), blockId, row, col);
            },
            py::arg("tile"), py::arg("blockId"), py::arg("row"), py::arg("col"),
            "The raw sensor value at (row, col) of frame `blockId`.")
        .def(
            "ScenePixels",
            [](OrlexManaged::BayerTileFormat tile, uint32_t blockId, uint32_t rows, uint32_t cols) {
                // A new row-major array of rows x cols bytes. Its memory is not initialised, so
                // the loop below has to write every element. With rows or cols at 0 the array is
                // empty and the loop writes nothing.
                py::array_t<uint8_t> a(
                    {static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
                // The pointer is fetched while the lock is still held, so that the loop works on
                // plain memory and touches no Python object. `a` owns that memory and stays alive
                // until the loop is done.
                uint8_t* p = a.mutable_data();
                {
                    // A full frame takes millions of calls, so other Python threads may run
                    // meanwhile. Nothing inside this block may use `a` or any other Python object.
                    ReleaseGil release;
                    // Pixel (r, c) lies at r * cols + c: with cols = 4, the pixel (2, 1) goes to
                    // index 2 * 4 + 1 = 9. The cast to size_t comes before the multiplication
                    // because a product of two uint32_t wraps at 32 bits; row 65536 of a frame
                    // 65536 wide would otherwise start at index 0 again on a 64-bit system.
                    for (uint32_t r = 0; r < rows; ++r)
                        for (uint32_t c = 0; c < cols; ++c)
                            p[static_cast<size_t>(r) * cols + c] =
                                sim::ScenePixel(ToNative(tile), blockId, r, c);
                }
                // Reached only after the block has ended and the lock is back, as handing the
                // array to Python changes reference counts.
                return a;
            },
            py::arg("tile"), py::arg("blockId"), py::arg("rows"), py::arg("cols"),
            "ScenePixel for every (row, col) of a rows x cols frame, as a uint8 array.")
        .def(
            "ExpectedPixel",
            [](const ManagedVelGuid& g, uint32_t blockId, uint32_t row, uint32_t col) {
                // Some simulation functions are called with the managed identifier directly, as in
                // IsStreaming, and others with the native one, which needs NativeGuid first. The
                // conversion uses C++ values only, so it may also run under Release(), as it does
                // in SetGigEPathMtu.
                return sim::ExpectedPixel(sim::NativeGuid(g), blockId, row, col);
            },
            py::arg("guid"), py::arg("blockId"), py::arg("row"), py::arg("col"),
            "The pixel the camera delivers at (row, col) of frame `blockId` with its settings now.")
        .def(
            "Buses", [] { return GuidList(sim::Buses()); },
            "The identifiers of the host's four bus nodes.")
        .def(
            "SetControlledElsewhere",
            [](const ManagedVelGuid& g, bool c) { return sim::SetControlledElsewhere(g, c); },
            py::arg("guid"), py::arg("controlled"), Release(),
            "Another application controls the camera (True) or lets it go (False).")
        .def(
            "ExpireHeartbeat",
            [](const ManagedVelGuid& g) { return sim::ExpireHeartbeat(sim::NativeGuid(g)); },
            py::arg("guid"), Release(),
            "The GigE camera acts as if its heartbeat timeout had passed.")
        .def(
            "SetGigEPathMtu",
            [](const ManagedVelGuid& g, uint32_t mtu) {
                return sim::SetGigEPathMtu(sim::NativeGuid(g), mtu);
            },
            py::arg("guid"), py::arg("mtu"), Release(),
            "The largest IP packet the path to the GigE camera carries (1500 at first).")
        .def(
            "SuspendPort", [](const ManagedVelGuid& g, bool s) { return sim::SuspendPort(g, s); },
            py::arg("guid"), py::arg("suspended"), Release(),
            "Suspends or resumes the USB port the device is plugged into.")
        .def(
            "SetOverCurrent",
            [](const ManagedVelGuid& g, bool o) { return sim::SetOverCurrent(g, o); },
            py::arg("guid"), py::arg("overCurrent"), Release(),
            "Raises or clears an over-current condition on the device's USB port.")
        .def(
            "RaiseTemperatureWarning",
            [](const ManagedVelGuid& g) { return sim::RaiseTemperatureWarning(g); },
            py::arg("guid"), Release(), "Makes the camera report a TemperatureWarning event.")
        .def(
            "RaiseCameraEvent",
            [](const ManagedVelGuid& g, py::object name, uint64_t id) {
                // The name is copied into a C++ string while the lock is held, because is_none and
                // the cast read a Python object. The copy also keeps the pointer from c_str()
                // valid during the call, whatever happens to the Python string.
                std::optional<std::string> text;
                if (!name.is_none())
                    text = name.cast<std::string>();
                // Placed after the conversion in place of a Release() guard on the binding, which
                // would run the whole lambda without the lock, including the handling of `name`.
                // Declared after `text`, it is destroyed first, so the lock is back before the
                // `name` parameter drops its reference. The null pointer for None is what asks for
                // an event without a name.
                ReleaseGil release;
                return sim::RaiseCameraEvent(g, text ? text->c_str() : nullptr, id);
            },
            py::arg("guid"), py::arg("eventName"), py::arg("eventId"),
            "Makes the camera report an event (eventName None: one without a name).")
        .def(
            "CameraClockNow", [](const ManagedVelGuid& g) { return sim::CameraClockNow(g); },
            py::arg("guid"), "The camera's clock now, in nanoseconds.")
        .def(
            "FireExternalTrigger",
            [](const ManagedVelGuid& g, uint32_t pin, double seconds) {
                // `activeSeconds` may be left out and is then 0.0. The lambda handles C++ values
                // only, so the Release() guard can cover all of it.
                return sim::FireExternalTrigger(sim::NativeGuid(g), pin, seconds);
            },
            py::arg("guid"), py::arg("pin"), py::arg("activeSeconds") = 0.0, Release(),
            "A pulse on input pin `pin`; returns the frames the trigger owes.")
        .def(
            "StrobePulses",
            [](const ManagedVelGuid& g, uint32_t pin) {
                return sim::StrobePulses(sim::NativeGuid(g), pin);
            },
            py::arg("guid"), py::arg("pin"), "The number of pulses strobe pin `pin` has given.")
        .def("InjectFault", &sim::InjectFault, py::arg("fault"),
             "Plans a fault; faults for one operation fire in the order injected.")
        .def(
            "InjectFault",
            [](Operation operation, uint32_t count, py::object device, const Orlex::Error* error) {
                // The second overload of InjectFault. pybind11 tries the one that takes a Fault
                // first and comes here when the arguments do not fit it, so
                // `InjectFault(Operation.SessionOpen, 2)` plans two failing calls without a Fault
                // being built in Python.
                sim::Fault f;
                f.operation = operation;
                f.count = count;
                // Converts a Python object, and `device` itself is released when the lambda ends,
                // so this binding must keep the lock and cannot take the Release() guard.
                f.device = GuidOrNone(device);
                if (error)
                    f.error = *error;
                // Plans add up and do not replace one another: a fault with count 2 followed by
                // one with count 1 for the same operation makes PendingFaults report 3, provided
                // none was planned before and none has fired.
                sim::InjectFault(f);
            },
            py::arg("operation"), py::arg("count") = 1, py::arg("device") = py::none(),
            py::arg("error") = nullptr, "InjectFault(Fault(operation, count, device, error)).")
        .def("ClearFaults", &sim::ClearFaults, "Forgets every planned fault.")
        .def("PendingFaults", &sim::PendingFaults,
             "The number of failing calls still planned, over all faults.");
}

}  // namespace orlex_py
