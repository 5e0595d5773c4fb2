#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// One reported camera event, as the application's event callbacks receive it. Every callback of
// one event receives the same object.
class ORLEX_MANAGED_API ManagedEventCallbackData {
  public:
    ManagedEventCallbackData() = default;

    std::optional<std::string> EventName;  // empty for an event reported without a name
    uint64_t EventID = 0;
    uint64_t EventTimestamp = 0;  // nanoseconds on the camera's clock
};

// The application's camera event callback. It runs on the device library's event thread.
using ManagedCameraEventCallback =
    std::function<void(std::shared_ptr<ManagedEventCallbackData> data)>;
// The native-facing form of the event bridge.
using ManagedCameraEventCallbackDelegate = void (*)(void* data);

// One subscription: the callback and the event name (empty: the events without a name). The
// camera object uses the object itself, by identity, as the key of a registration.
class ORLEX_MANAGED_API ManagedEventOptions {
  public:
    ManagedEventOptions() = default;

    ManagedCameraEventCallback EventCallbackFcn;
    std::optional<std::string> EventName;
};

}  // namespace OrlexManaged
