// ManagedUtilities: static operations that need no camera.

#include <pybind11/pybind11.h>

#include <OrlexManaged/OrlexManaged.h>

#include "Bindings.h"
#include "Enums.h"
#include "Runtime.h"

namespace orlex_py {

using namespace OrlexManaged;

// Adds ManagedUtilities to the module `m`. No constructor is registered, so Python uses the class
// only as a holder for its static functions and cannot create an instance.
void BindUtilities(py::module_& m) {
    // With py::nodelete as its deleter, the holder never destroys a ManagedUtilities, so the
    // binding does not need the class to have a public destructor.
    py::class_<ManagedUtilities, std::unique_ptr<ManagedUtilities, py::nodelete>>(
        m, "ManagedUtilities",
        "Operations that need no camera: the host's description, the library's version, driver "
        "checks and launching a browser, a help file or a command. All static. The launches "
        "release the interpreter lock.")
        .def_static("systemInfo", &ManagedUtilities::systemInfo, Release(),
                    "The host: operating system, memory, processor, drivers, libraries.")
        .def_static("libraryVersion", &ManagedUtilities::libraryVersion,
                    "The library's OrxVersion: major, minor, type (patch) and build.")
        .def_static(
            "CheckDriver", &ManagedUtilities::CheckDriver, py::arg("guid"), Release(),
            "Checks the driver that serves the camera `guid`; OrxException when it is unfit.")
        .def_static("GetDriverDeviceName", &ManagedUtilities::GetDriverDeviceName,
                    py::arg("mgdVelGuid"), Release(),
                    "The device name of the driver that serves the camera.")
        .def_static("LaunchBrowser", &ManagedUtilities::LaunchBrowser, py::arg("address"),
                    Release(), "Opens `address` in the desktop's browser.")
        .def_static("LaunchHelp", &ManagedUtilities::LaunchHelp, py::arg("fileName"), Release(),
                    "Opens the help file `fileName`.")
        .def_static("LaunchCommand", &ManagedUtilities::LaunchCommand, py::arg("command"),
                    Release(), "Runs the command through /bin/sh -c and waits for it.")
        .def_static(
            "LaunchCommandAsync",
            [](const std::string& command, py::object callback) {
                // Stays empty when Python passes None, and an empty callback is what then reaches
                // the launcher.
                AsyncCommandCallback bridge;
                if (!callback.is_none()) {
                    // Wrapped while the interpreter lock is still held, because taking a reference
                    // to a Python object needs it.
                    PyRef fn(callback);
                    // The lambda captures its own copy of `fn`, since this call can return before
                    // the command has finished.
                    bridge = [fn](bool retError) {
                        CallPython(fn, [&] { py::handle(fn.get())(retError); });
                    };
                }
                // Declared after `bridge`, so it is destroyed first: the lock is held again before
                // `bridge` and `callback` go away.
                ReleaseGil release;
                ManagedUtilities::LaunchCommandAsync(command, std::move(bridge));
            },
            py::arg("command"), py::arg("hCallbackDelegate") = py::none(),
            "Without a callback: LaunchCommand. With one: starts the command and returns; "
            "callback(retError) runs on the launcher thread when it has finished, with True for "
            "success. Releases the lock.");
}

}  // namespace orlex_py
