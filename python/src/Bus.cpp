// ManagedTopologyNode and ManagedBusManager.

#include <memory>
#include <vector>

#include <pybind11/pybind11.h>

#include <OrlexManaged/OrlexManaged.h>

#include "Bindings.h"
#include "Enums.h"
#include "Runtime.h"

namespace orlex_py {

using namespace OrlexManaged;

// Registers the two classes in the module. Methods that deal only in C++ values carry Release()
// and run without the interpreter lock from start to end. Those that handle Python objects are
// lambdas that open a ReleaseGil scope around the library call alone. A new method that takes or
// returns py:: objects must follow the second pattern, because touching a Python object without
// the lock corrupts the interpreter's state.
void BindBus(py::module_& m) {
    // The shared_ptr holder lets Python and C++ own the same node, so a child handed out by
    // GetChild stays alive after its parent's Python object is gone.
    py::class_<ManagedTopologyNode, std::shared_ptr<ManagedTopologyNode>> node(
        m, "ManagedTopologyNode",
        "One node of the bus tree that ManagedBusManager.GetTopology returns: the computer at "
        "the root, then buses, cameras and other nodes, each with its ports. A snapshot.");
    // Comes before the methods because pybind11 writes each signature when the method is defined:
    // a type registered later would appear there under its C++ name. These methods keep the lock,
    // since they read a snapshot and do not wait for a device.
    BindTopologyNodeEnums(node);
    node.def(py::init<const ManagedTopologyNode&>(), py::arg("other"),
             "A copy sharing the identifier object and the child and port lists.")
        .def("GetGuid", &ManagedTopologyNode::GetGuid, "The node's own identifier object.")
        .def("GetDeviceId", &ManagedTopologyNode::GetDeviceId, "The node's device id.")
        .def("GetNodeType", &ManagedTopologyNode::GetNodeType,
             "ManagedTopologyNode.NodeType: Computer, Bus, Camera or Node.")
        .def("GetInterfaceType", &ManagedTopologyNode::GetInterfaceType,
             "The node's InterfaceType.")
        .def("GetNumChildren", &ManagedTopologyNode::GetNumChildren, "The number of child nodes.")
        .def("GetChild", &ManagedTopologyNode::GetChild, py::arg("position"),
             "The stored child itself; IndexError at or beyond the count.")
        .def("GetNumPorts", &ManagedTopologyNode::GetNumPorts, "The number of the node's ports.")
        .def("GetPortType", &ManagedTopologyNode::GetPortType, py::arg("position"),
             "IndexError at or beyond the count.")
        .def("Dispose", &ManagedTopologyNode::Dispose, "Does nothing.");

    py::class_<ManagedBusManager, std::shared_ptr<ManagedBusManager>>(m, "ManagedBusManager", R"(
Entry point to the cameras on every bus: counts cameras and devices, turns an index or a serial
number into an identifier, and reports bus events. Every call releases the interpreter lock.)")
        .def(py::init([] {
                 // Construction runs without the lock. `release` is destroyed when the lambda
                 // returns, so pybind11 has the lock again when it puts the pointer into the
                 // Python object.
                 ReleaseGil release;
                 // The custom deleter is needed because Python drops its last reference with the
                 // lock held. Bus callbacks run on the library's event thread and need that lock,
                 // so a destructor that waited for one with the lock held would deadlock.
                 return std::shared_ptr<ManagedBusManager>(
                     new ManagedBusManager, [](ManagedBusManager* b) { DeleteWithoutLock(b); });
             }),
             "A bus manager over the device library's buses.")
        .def("Dispose", &ManagedBusManager::Dispose, Release(),
             "Releases the native bus manager, ending its registrations.")
        .def("GetNumOfCameras", &ManagedBusManager::GetNumOfCameras, Release(),
             "The number of cameras on every bus.")
        .def("GetCameraFromIndex", &ManagedBusManager::GetCameraFromIndex, py::arg("index"),
             Release(),
             "The identifier of the camera at `index`; OrxException (NotFound) past the count.")
        .def("GetCameraFromSerialNumber", &ManagedBusManager::GetCameraFromSerialNumber,
             py::arg("serialNumber"), Release(),
             "The identifier of the camera with this serial number; OrxException (NotFound) when "
             "none.")
        .def("GetCameraSerialNumberFromIndex", &ManagedBusManager::GetCameraSerialNumberFromIndex,
             py::arg("index"), Release(), "The serial number of the camera at `index`.")
        .def("GetNumOfDevices", &ManagedBusManager::GetNumOfDevices, Release(),
             "The number of devices (cameras, hubs, nodes) on every bus.")
        .def("GetDeviceFromIndex", &ManagedBusManager::GetDeviceFromIndex, py::arg("index"),
             Release(), "The identifier of the device at `index`.")
        .def(
            "RegisterCallback",
            [](ManagedBusManager& bus, py::function callback, ManagedCallbackType type,
               py::object parameter) {
                // Both references are taken while the calling thread still holds the lock. They
                // keep the function and its parameter alive for the whole registration, even if
                // the Python caller drops its own references at once.
                PyRef fn(callback);
                PyRef param(parameter);
                // The native callback's own data pointer is ignored and passed as nullptr below;
                // the Python parameter travels inside the closure instead. This closure is what
                // the event thread calls, so it captures by value: the locals of this lambda are
                // gone by then.
                EnumCallback bridge = [fn, param](void*, uint32_t serialNumber) {
                    // The event thread does not hold the lock when it arrives here, so the Python
                    // call goes through CallPython. The inner lambda may capture by reference
                    // because it is used only during this call.
                    CallPython(fn, [&] { py::handle(fn.get())(param.get(), serialNumber); });
                };
                void* handle = nullptr;
                {
                    // The scope covers only the registration. It ends before `fn`, `param` and
                    // what is left of `bridge` are destroyed, so their references are dropped with
                    // the lock held.
                    ReleaseGil release;
                    handle = bus.RegisterCallback(std::move(bridge), type, nullptr);
                }
                // The handle goes to Python as a plain integer and is turned back into the same
                // pointer by UnregisterCallback. Python must treat it as opaque: its value has no
                // meaning except to the library.
                return reinterpret_cast<uintptr_t>(handle);
            },
            py::arg("callback"), py::arg("callbackType"), py::arg("parameter") = py::none(),
            R"(Calls callback(parameter, serialNumber) on the library's event thread for each bus
event of `callbackType` (the camera's serial number for an arrival or removal, 0 for a bus
reset). Returns the registration's handle (an int) for UnregisterCallback. An exception the
callback raises goes to orlex.on_error or sys.unraisablehook.)")
        .def(
            "UnregisterCallback",
            [](ManagedBusManager& bus, uintptr_t handle) {
                // The Release() guard covers the whole lambda, which is allowed because it handles
                // only an integer. It is also necessary: the call waits for a running callback,
                // and that callback may itself be waiting for the lock.
                bus.UnregisterCallback(reinterpret_cast<void*>(handle));
            },
            py::arg("callbackHandle"), Release(),
            "Ends a registration; when it returns no call of it runs. Releases the lock.")
        .def("FireBusReset", &ManagedBusManager::FireBusReset, py::arg("guid"), Release(),
             "Resets the bus that the device `guid` is on; bus reset events follow.")
        .def("RescanBus", &ManagedBusManager::RescanBus, Release(),
             "Scans every bus again; arrival and removal events report the changes.")
        .def("GetInterfaceTypeFromGuid", &ManagedBusManager::GetInterfaceTypeFromGuid,
             py::arg("guid"), Release(), "The InterfaceType of the device `guid`.")
        .def("ReadPhyRegister", &ManagedBusManager::ReadPhyRegister, py::arg("guid"),
             py::arg("page"), py::arg("port"), py::arg("address"), Release(),
             "Reads a PHY register of an IEEE 1394 node: returns its value.")
        .def("WritePhyRegister", &ManagedBusManager::WritePhyRegister, py::arg("guid"),
             py::arg("page"), py::arg("port"), py::arg("address"), py::arg("regVal"), Release(),
             "Writes a PHY register of an IEEE 1394 node.")
        .def("GetUsbLinkInfo", &ManagedBusManager::GetUsbLinkInfo, py::arg("guid"), Release(),
             "The USB link word of the device `guid`.")
        .def("GetUsbPortStatus", &ManagedBusManager::GetUsbPortStatus, py::arg("guid"), Release(),
             "The USB port status word of the device `guid`.")
        .def("IsCameraControlable", &ManagedBusManager::IsCameraControlable, py::arg("guid"),
             Release(), "False while another application controls the camera.")
        .def("GetTopology", &ManagedBusManager::GetTopology, Release(),
             "A snapshot of the bus tree, the computer at its root.")
        .def("GetCameraFromIPAddress", &ManagedBusManager::GetCameraFromIPAddress,
             py::arg("ipAddress"), Release(),
             "The identifier of the GigE camera with this IPAddress.")
        .def_static(
            "ForceIPAddressToCamera", &ManagedBusManager::ForceIPAddressToCamera,
            py::arg("macAddress"), py::arg("ipAddress"), py::arg("subnetMask"),
            py::arg("defaultGateway"), Release(),
            "Gives the GigE camera with this PhysicalAddress a persistent IP configuration.")
        .def_static("ForceAllIPAddressesAutomatically",
                    py::overload_cast<>(&ManagedBusManager::ForceAllIPAddressesAutomatically),
                    Release())
        .def_static(
            "ForceAllIPAddressesAutomatically",
            py::overload_cast<uint32_t>(&ManagedBusManager::ForceAllIPAddressesAutomatically),
            py::arg("serialNumber"), Release())
        .def_static("EnableTransports", &ManagedBusManager::EnableTransports, py::arg("transports"),
                    Release(),
                    "Switches the transports of the process: a comma-separated list of \"sim\" "
                    "and \"aravis\" (real GigE Vision and USB3 Vision cameras, whose discovery "
                    "broadcasts on every network interface). The simulated bus is always on. "
                    "OrxException: InvalidParameter for an unknown name, NotSupported when the "
                    "library was built without Aravis.")
        .def_static(
            "DiscoverGigECameras",
            [] {
                // Declared outside the scope so that the result outlives it. Only C++ records are
                // filled while the lock is away; the Python list is built afterwards.
                std::vector<CameraInfo> cameras;
                {
                    ReleaseGil release;
                    // If discovery throws, leaving the scope takes the lock back before pybind11
                    // turns the exception into a Python one.
                    cameras = ManagedBusManager::DiscoverGigECameras();
                }
                py::list result;
                // Each record is moved into its Python object, so the vector holds only emptied
                // records afterwards. No camera found gives an empty list, not None.
                for (auto& info : cameras)
                    result.append(py::cast(std::move(info)));
                return result;
            },
            "A list of CameraInfo: the GigE cameras on every subnet. Releases the lock.");
}

}  // namespace orlex_py
