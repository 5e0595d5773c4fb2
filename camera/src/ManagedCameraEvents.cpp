// Camera event notification of ManagedCameraBase: the two registration tables, the event bridge
// and the native records that cross.

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Orlex/CameraBase.h>
#include <Orlex/CameraEvents.h>
#include <OrlexManaged/ManagedCameraBase.h>
#include <OrlexManaged/OrxException.h>

#include "camera/src/CameraAccess.h"
#include "core/src/Check.h"

namespace OrlexManaged::detail {

// One registration's native record and every name copy written into it; they live as long as
// the table entry.
struct NativeEventStruct {
    Orlex::EventOptions* ptr = nullptr;
    std::unique_ptr<Orlex::EventOptions> record;
    std::vector<std::unique_ptr<char[]>> names;
};

struct CameraEventTable {
    std::vector<std::pair<std::shared_ptr<ManagedEventOptions>, NativeEventStruct>> entries;
};

namespace {

// The device library reaches a bridge only through its address, so each camera object with
// registrations gets a distinct entry point: one of kBridges, bound to it through its slot.
constexpr size_t kBridgeSlots = 256;
std::array<std::atomic<ManagedCameraBase*>, kBridgeSlots> g_bridgeOwners{};
std::mutex g_bridgeMutex;
std::array<bool, kBridgeSlots> g_bridgeTaken{};

template <size_t N>
void Bridge(void* data) {
    if (ManagedCameraBase* camera = g_bridgeOwners[N].load(std::memory_order_acquire)) {
        CameraAccess::OnNativeCameraEvent(*camera, data);
    }
}

template <size_t... I>
constexpr std::array<ManagedCameraEventCallbackDelegate, sizeof...(I)> MakeBridges(
    std::index_sequence<I...>) {
    return {&Bridge<I>...};
}
constexpr auto kBridges = MakeBridges(std::make_index_sequence<kBridgeSlots>{});

}  // namespace

// A single-byte copy of the name; null for no name.
std::unique_ptr<char[]> CopyName(const std::optional<std::string>& name) {
    if (!name) {
        return nullptr;
    }
    auto copy = std::make_unique<char[]>(name->size() + 1);
    std::memcpy(copy.get(), name->c_str(), name->size() + 1);
    return copy;
}

// The bridge of one camera object: its slot, freed when the bridge is released.
struct CameraEventBridge {
    size_t slot = 0;
    ManagedCameraEventCallbackDelegate fn = nullptr;

    explicit CameraEventBridge(ManagedCameraBase* owner) {
        std::lock_guard lock(g_bridgeMutex);
        for (size_t i = 0; i < kBridgeSlots; ++i) {
            if (!g_bridgeTaken[i]) {
                g_bridgeTaken[i] = true;
                g_bridgeOwners[i].store(owner, std::memory_order_release);
                slot = i;
                fn = kBridges[i];
                return;
            }
        }
        throw std::runtime_error("RegisterEvent: every one of the " + std::to_string(kBridgeSlots) +
                                 " event bridges is bound to a camera object");
    }
    ~CameraEventBridge() {
        std::lock_guard lock(g_bridgeMutex);
        g_bridgeOwners[slot].store(nullptr, std::memory_order_release);
        g_bridgeTaken[slot] = false;
    }
    CameraEventBridge(const CameraEventBridge&) = delete;
    CameraEventBridge& operator=(const CameraEventBridge&) = delete;
};

void CameraAccess::OnNativeCameraEvent(ManagedCameraBase& camera, void* data) {
    camera.OnNativeCameraEventCallback(data);
}

}  // namespace OrlexManaged::detail

namespace OrlexManaged {

using detail::CameraEventTable;
using detail::CopyName;
using detail::NativeEventStruct;

void ManagedCameraBase::RegisterEvent(std::shared_ptr<ManagedEventOptions> hOpts) {
    RegisterInto("RegisterEvent", std::move(hOpts), false);
}

void ManagedCameraBase::RegisterAllEvents(std::shared_ptr<ManagedEventOptions> hOpts) {
    RegisterInto("RegisterAllEvents", std::move(hOpts), true);
}

void ManagedCameraBase::RegisterInto(const char* operation,
                                     std::shared_ptr<ManagedEventOptions> hOpts, bool allEvents) {
    if (!hOpts) {
        throw std::invalid_argument(std::string(operation) + ": hOpts is null");
    }
    Orlex::CameraBase& native = Native(operation);
    NativeEventStruct entry;
    {
        std::lock_guard lock(m_cameraEventMutex);
        auto& table = allEvents ? m_allInternalCameraEvents : m_specificInternalCameraEvents;
        if (!table) {
            table = std::make_shared<CameraEventTable>();
        }
        for (const auto& [key, value] : table->entries) {
            if (key == hOpts) {
                throw std::invalid_argument(std::string(operation) +
                                            ": these options are registered already");
            }
        }
        if (!m_internalCameraEventDelegate) {
            m_internalCameraEventDelegate = std::make_shared<detail::CameraEventBridge>(this);
            m_p = m_internalCameraEventDelegate->fn;
        }
        entry.names.push_back(CopyName(hOpts->EventName));
        entry.record = std::make_unique<Orlex::EventOptions>();
        entry.record->EventCallbackFcn = m_p;
        entry.record->EventName = entry.names.back().get();
        entry.ptr = entry.record.get();
    }
    // Without the lock: the event thread takes it to dispatch.
    detail::Check(allEvents ? native.RegisterAllEvents(entry.ptr)
                            : native.RegisterEvent(entry.ptr));
    std::lock_guard lock(m_cameraEventMutex);
    auto& table = allEvents ? m_allInternalCameraEvents : m_specificInternalCameraEvents;
    table->entries.emplace_back(std::move(hOpts), std::move(entry));
}

void ManagedCameraBase::DeregisterEvent(std::shared_ptr<ManagedEventOptions> hOpts) {
    if (!hOpts) {
        throw std::invalid_argument("DeregisterEvent: hOpts is null");
    }
    Orlex::EventOptions* record = nullptr;
    {
        std::lock_guard lock(m_cameraEventMutex);
        if (m_specificInternalCameraEvents) {
            for (auto& [key, value] : m_specificInternalCameraEvents->entries) {
                if (key->EventName == hOpts->EventName) {
                    value.names.push_back(CopyName(hOpts->EventName));
                    value.ptr->EventName = value.names.back().get();
                    record = value.ptr;
                    break;
                }
            }
        }
    }
    if (record == nullptr) {
        throw OrxException("Could not de-register event. Likely due to it not being registered.");
    }
    detail::Check(Native("DeregisterEvent").DeregisterEvent(record));
    std::lock_guard lock(m_cameraEventMutex);
    auto& entries = m_specificInternalCameraEvents->entries;
    std::erase_if(entries, [&](const auto& e) { return e.second.ptr == record; });
    if (entries.empty() &&
        (!m_allInternalCameraEvents || m_allInternalCameraEvents->entries.empty())) {
        ReleaseEventBridgeLocked();
    }
}

void ManagedCameraBase::DeregisterAllEvents() {
    detail::Check(Native("DeregisterAllEvents").DeregisterAllEvents());
    std::lock_guard lock(m_cameraEventMutex);
    for (auto* table : {&m_specificInternalCameraEvents, &m_allInternalCameraEvents}) {
        if (*table) {
            (*table)->entries.clear();
        }
    }
    ReleaseEventBridgeLocked();
}

void ManagedCameraBase::ReleaseEventBridgeLocked() {
    m_internalCameraEventDelegate.reset();
    m_p = nullptr;
}

// Runs on the device library's event thread. The matching callbacks are taken under the lock
// and called without it, so that they may register and deregister; an exception one of them
// throws waits until the others have run, then goes to the event thread, which reports it.
void ManagedCameraBase::OnNativeCameraEventCallback(void* data) {
    const auto* native = static_cast<const Orlex::EventCallbackData*>(data);
    auto event = std::make_shared<ManagedEventCallbackData>();
    if (native->EventName != nullptr) {
        event->EventName = std::string(native->EventName);
    }
    event->EventID = native->EventID;
    event->EventTimestamp = native->EventTimestamp;

    std::vector<std::shared_ptr<ManagedEventOptions>> targets;
    {
        std::lock_guard lock(m_cameraEventMutex);
        if (m_specificInternalCameraEvents) {
            for (const auto& [key, value] : m_specificInternalCameraEvents->entries) {
                if (key->EventName == event->EventName) {
                    targets.push_back(key);
                }
            }
        }
        if (m_allInternalCameraEvents) {
            for (const auto& [key, value] : m_allInternalCameraEvents->entries) {
                targets.push_back(key);
            }
        }
    }
    // From here on `this` is not touched: a callback may destroy the camera object.
    std::exception_ptr first;
    for (const auto& options : targets) {
        const ManagedCameraEventCallback callback = options->EventCallbackFcn;
        if (!callback) {
            continue;
        }
        try {
            callback(event);
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace OrlexManaged
