#pragma once

#include <cstddef>
#include <cstdint>

namespace Orlex {

// A camera event callback: called on the event thread with a pointer to the event's
// EventCallbackData, valid until it returns.
using CameraEventCallback = void (*)(void* pEventData);

// One camera event registration, as the application fills it. The library keeps copies of the
// callback address and of the name; the record may go once the call returns.
struct EventOptions {
    CameraEventCallback EventCallbackFcn = nullptr;
    const char* EventName = nullptr;  // null: the events reported without a name
    void* EventUserData = nullptr;    // not used: 0
    size_t EventUserDataSize = 0;     // not used: 0
};
static_assert(sizeof(EventOptions) == 32);
static_assert(offsetof(EventOptions, EventCallbackFcn) == 0);
static_assert(offsetof(EventOptions, EventName) == 8);
static_assert(offsetof(EventOptions, EventUserData) == 16);
static_assert(offsetof(EventOptions, EventUserDataSize) == 24);

// One reported event, as a camera event callback receives it.
struct EventCallbackData {
    void* EventUserData = nullptr;    // 0
    const char* EventName = nullptr;  // null for an event reported without a name
    uint64_t EventID = 0;
    uint64_t EventTimestamp = 0;  // nanoseconds on the camera's clock
};
static_assert(sizeof(EventCallbackData) == 32);
static_assert(offsetof(EventCallbackData, EventUserData) == 0);
static_assert(offsetof(EventCallbackData, EventName) == 8);
static_assert(offsetof(EventCallbackData, EventID) == 16);
static_assert(offsetof(EventCallbackData, EventTimestamp) == 24);

}  // namespace Orlex
