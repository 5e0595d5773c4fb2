#pragma once

#include <string>

#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/Records.h>
#include <Orlex/VelGuid.h>

namespace Orlex {

// Called once when an asynchronous command has finished: `retError` is Ok when the command
// exited with status 0, otherwise an error that says how it ended. `pUserData` is the pointer
// given to LaunchCommandAsync.
using CommandCompletionCallback = void (*)(Error retError, void* pUserData);

// Operations that need no camera object: the host's description, this library's version, checks
// of the driver that serves a camera, and launching a browser, a help file or a command. Every
// operation may be called from any thread.
class ORLEX_API Utilities {
  public:
    Utilities() = delete;

    // Fills every field of `pSystemInfo` from the host (see docs/utilities.md for what each
    // holds on Linux). The reserved block is left as it is.
    static Error GetSystemInfo(SystemInfo* pSystemInfo);
    // The version this library was built as: major, minor and patch (`type`) of the project,
    // and the build number given to the build (0 for a local build).
    static Error GetLibraryVersion(OrxVersion* pVersion);

    // Ok when the host lets the device's transport reach it as it should; IncompatibleDriver
    // with the setting to change otherwise; NotFound for an identifier no transport knows.
    // Only reads host settings.
    static Error CheckDriver(const VelGuid* pGuid);
    // What serves the device: "sim" for the simulated bus, a network interface, a device node.
    static Error GetDriverDeviceName(const VelGuid* pGuid, std::string& deviceName);

    // Open a URL, or an existing file, with the desktop's opener (`xdg-open`, found through
    // PATH). The text is passed as one argument, never through a shell. They return once the
    // opener has started; the library reaps it when it ends.
    static Error LaunchBrowser(const char* pAddress);
    static Error LaunchHelp(const char* pFileName);
    // Runs `pCommand` through `/bin/sh -c` and waits for it: Ok for exit status 0, Failed with
    // the status or the signal otherwise.
    static Error LaunchCommand(const char* pCommand);
    // Runs `pCommand` the same way on a launcher thread of this library and returns once that
    // thread is started. The text is copied. When the command has ended and been reaped,
    // `pCallback` is called on the launcher thread with the outcome LaunchCommand would have
    // returned; anything the callback throws is caught there and dropped.
    static Error LaunchCommandAsync(const char* pCommand, CommandCompletionCallback pCallback,
                                    void* pUserData);
};

}  // namespace Orlex
