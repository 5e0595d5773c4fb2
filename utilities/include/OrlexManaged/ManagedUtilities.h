#pragma once

#include <functional>
#include <string>

#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedVelGuid.h>
#include <OrlexManaged/SystemRecords.h>

namespace Orlex {
class Error;
}

namespace OrlexManaged {

// Told once that an asynchronous command has finished. In spite of its name, `retError` is true
// when the command succeeded (exit status 0) and false otherwise.
using AsyncCommandCallback = std::function<void(bool retError)>;
// The native completion form that the library hands to the device library: the command's
// outcome and an opaque pointer.
using CommandCallbackDelegate = void (*)(Orlex::Error retError, void* pUserData);

// Operations that need no camera: the host's description, the device library's version, checks
// of the driver that serves a camera, and launching a browser, a help file or a command. All
// members are static; there are no objects of this class. Every native failure arrives as
// OrxException. Any thread may call them.
class ORLEX_MANAGED_API ManagedUtilities {
  public:
    ManagedUtilities(const ManagedUtilities&) = delete;
    ManagedUtilities& operator=(const ManagedUtilities&) = delete;
    ~ManagedUtilities();
    // Does nothing.
    void Dispose();

    // The host: operating system, byte order, memory in MiB, processor and the cores this
    // process may use, drivers, libraries, graphics adapter and the screen of a local display
    // (0 x 0 when there is none).
    static SystemInfo systemInfo();
    // major, minor and patch (`type`) of the library's version, and its build number.
    static OrxVersion libraryVersion();

    // Returns when the host lets the camera's transport reach it as it should; otherwise throws
    // OrxException: IncompatibleDriver saying which setting to change, NotFound for a camera
    // that no bus has. Only reads host settings.
    static void CheckDriver(const ManagedVelGuid& guid);
    // What serves the camera: "sim" for the simulated bus, a network interface, a device node.
    static std::string GetDriverDeviceName(const ManagedVelGuid& mgdVelGuid);

    // Open a URL, or an existing file, with xdg-open found through PATH; the text is one
    // argument, never seen by a shell. They return once the opener has started. NotFound when
    // the opener or the file is missing, InvalidParameter for an empty text.
    static void LaunchBrowser(const std::string& address);
    static void LaunchHelp(const std::string& fileName);
    // Runs the command line through /bin/sh -c and waits for it; a non-zero exit status or a
    // signal throws OrxException (Failed) that names it.
    static void LaunchCommand(const std::string& command);
    // Without a callback: LaunchCommand. With one: starts the command on a launcher thread of
    // the device library and returns; when it has finished, the latest callback given to this
    // function (process-wide, one slot) is called on that thread with true for success. An
    // exception from the callback is dropped by the launcher thread.
    static void LaunchCommandAsync(const std::string& command,
                                   AsyncCommandCallback hCallbackDelegate);

  private:
    ManagedUtilities();
    // The completion bridge: reports `retError` to the callback in the process-wide slot.
    static void OnNativeCallback(Orlex::Error retError, void* pUserData);
};

}  // namespace OrlexManaged
