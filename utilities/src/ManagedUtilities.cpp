#include <OrlexManaged/ManagedUtilities.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <Orlex/Utilities.h>

#include "bus/src/GuidConversion.h"
#include "core/src/Check.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

namespace {

// The process-wide completion slots, never cleared. Each is replaced as one whole value: a
// launcher thread reading the callback while another launch replaces it gets the old or the new
// one, and keeps it alive while it runs. The mutex guards only the replacement and the copy,
// never a call. Never destroyed: a launcher thread may still report after the program's statics
// are gone.
struct CompletionSlots {
    std::mutex mutex;
    std::shared_ptr<const AsyncCommandCallback> m_externalDelegate;
    std::atomic<CommandCallbackDelegate> m_internalDelegate{nullptr};

    void Replace(std::shared_ptr<const AsyncCommandCallback> callback) {
        std::lock_guard lock(mutex);
        m_externalDelegate.swap(callback);
    }  // the earlier callback is released here, outside the lock
    std::shared_ptr<const AsyncCommandCallback> Current() {
        std::lock_guard lock(mutex);
        return m_externalDelegate;
    }
};

CompletionSlots& Slots() {
    static CompletionSlots* slots = new CompletionSlots;
    return *slots;
}

}  // namespace

ManagedUtilities::ManagedUtilities() = default;
ManagedUtilities::~ManagedUtilities() = default;

void ManagedUtilities::Dispose() {}

SystemInfo ManagedUtilities::systemInfo() {
    Orlex::SystemInfo native;  // filled by the device library; the reserved block is not read
    detail::Check(Orlex::Utilities::GetSystemInfo(&native));
    SystemInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

OrxVersion ManagedUtilities::libraryVersion() {
    Orlex::OrxVersion native;
    detail::Check(Orlex::Utilities::GetLibraryVersion(&native));
    OrxVersion version;
    Translate::ToMgd(&native, version);
    return version;
}

void ManagedUtilities::CheckDriver(const ManagedVelGuid& guid) {
    Orlex::VelGuid native{};
    detail::ConvertToNativeGuid(&guid, &native);
    detail::Check(Orlex::Utilities::CheckDriver(&native));
}

std::string ManagedUtilities::GetDriverDeviceName(const ManagedVelGuid& mgdVelGuid) {
    std::string name;
    Orlex::VelGuid native{};
    detail::ConvertToNativeGuid(&mgdVelGuid, &native);
    detail::Check(Orlex::Utilities::GetDriverDeviceName(&native, name));
    return name.substr(0, name.find('\0'));
}

void ManagedUtilities::LaunchBrowser(const std::string& address) {
    detail::Check(Orlex::Utilities::LaunchBrowser(address.c_str()));
}

void ManagedUtilities::LaunchHelp(const std::string& fileName) {
    detail::Check(Orlex::Utilities::LaunchHelp(fileName.c_str()));
}

void ManagedUtilities::LaunchCommand(const std::string& command) {
    detail::Check(Orlex::Utilities::LaunchCommand(command.c_str()));
}

void ManagedUtilities::LaunchCommandAsync(const std::string& command,
                                          AsyncCommandCallback hCallbackDelegate) {
    if (!hCallbackDelegate) {
        detail::Check(Orlex::Utilities::LaunchCommand(command.c_str()));
        return;
    }
    CompletionSlots& slots = Slots();
    slots.m_internalDelegate.store(&ManagedUtilities::OnNativeCallback);
    slots.Replace(std::make_shared<const AsyncCommandCallback>(std::move(hCallbackDelegate)));
    // The device library copies the command, so the text stays the caller's.
    detail::Check(Orlex::Utilities::LaunchCommandAsync(command.c_str(),
                                                       slots.m_internalDelegate.load(), nullptr));
}

void ManagedUtilities::OnNativeCallback(Orlex::Error retError, void* /*pUserData*/) {
    const bool succeeded = !(retError != Orlex::ErrorType::Ok);
    const auto callback = Slots().Current();
    if (callback) {
        (*callback)(succeeded);
    }
}

}  // namespace OrlexManaged
