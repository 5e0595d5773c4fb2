#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include <OrlexManaged/ControlRecords.h>
#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedEventOptions.h>

namespace Orlex {
class CameraBase;
class Image;
class ImageCopyPool;
}  // namespace Orlex

namespace OrlexManaged {

class CameraInfo;
class CameraStats;
class EmbeddedImageInfo;
class TimeStamp;
class ManagedImage;
class ManagedVelGuid;
class OrxConfig;

namespace detail {
struct CameraAccess;
struct CameraEventBridge;
struct CameraEventTable;
}  // namespace detail

// The application's image callback. It runs on the camera's stream thread with a deep copy of
// each image, which is released (disposed) as soon as the callback returns: to keep an image,
// copy it; using it afterwards throws std::logic_error saying so. Its bitmap() stays readable
// while the application holds it: the copy's memory goes back to the camera's pool only when
// no image or view holds it. An exception it throws does not reach the stream thread: the camera
// keeps the first one and the next StopCapture or Disconnect rethrows it (see docs/capture.md).
using ImageEventCallback = std::function<void(std::shared_ptr<ManagedImage> image)>;
// The native-facing form of the image callback bridge.
using ImageCallbackDelegate = void (*)(Orlex::Image* image, const void* data);

// One camera: connection, description, acquisition configuration and capture by polling or by
// callback. Owns the native camera that its Connect created, or borrows one given to SetCamera
// (never destroyed here). Every native failure arrives as OrxException. An operation that needs
// a native camera throws OrxException (NotConnected) while the object holds none.
//
// Calls may come from any thread; their order is the device library's to judge. The image
// callback runs on the library's stream thread.
class ORLEX_MANAGED_API ManagedCameraBase {
  public:
    virtual ~ManagedCameraBase();
    ManagedCameraBase(const ManagedCameraBase&) = delete;
    ManagedCameraBase& operator=(const ManagedCameraBase&) = delete;

    // Creates a new native camera (destroying the one this object owns, if any) and connects
    // it. On failure the new, unconnected native camera stays held and owned.
    virtual void Connect(const ManagedVelGuid& mgdVelGuid);
    // Disconnects; then rethrows an exception kept from the image callback, if any.
    virtual void Disconnect();
    // False, without asking the library, when no native camera is held.
    virtual bool IsConnected();
    // Binds `hCallbackDelegate` as the image callback; an empty one removes the library's image
    // callback and leaves the bound callback as it was.
    virtual void SetCallback(ImageEventCallback hCallbackDelegate);
    // Starts capture; a non-empty `hCallbackDelegate` is bound first, as by SetCallback.
    virtual void StartCapture(ImageEventCallback hCallbackDelegate);
    // Starts capture; images are then fetched with RetrieveBuffer.
    virtual void StartCapture();
    // Stops capture; then rethrows an exception kept from the image callback, if any.
    virtual void StopCapture();
    // Fills `image` in place with the next image.
    virtual void RetrieveBuffer(ManagedImage& image);
    virtual void WaitForBufferEvent(ManagedImage& image, uint32_t eventNumber);
    // The library writes frames into the application's memory: `numBuffers` buffers of `size`
    // bytes back to back at `pMemBuffers`. The application keeps that memory allocated and
    // unmoved while the library may use it.
    virtual void SetUserBuffers(uint8_t* pMemBuffers, int32_t size, int32_t numBuffers);
    virtual OrxConfig GetConfiguration();
    virtual void SetConfiguration(const OrxConfig& config);
    // The camera's description. When the native call fails in an executable whose path
    // contains "KovalTool3", the failure is ignored and the record is returned as the library
    // left it.
    virtual CameraInfo GetCameraInfo();

    // Controls (docs/controls.md): each converts, calls the native camera once and converts
    // back. Overloads without `broadcast` are those with `broadcast` false.
    virtual CameraPropertyInfo GetPropertyInfo(PropertyType type);
    virtual CameraProperty GetProperty(PropertyType type);
    virtual void SetProperty(const CameraProperty& camProperty, bool broadcast);
    virtual void SetProperty(const CameraProperty& camProperty);
    virtual uint32_t GetGPIOPinDirection(uint32_t pin);
    virtual void SetGPIOPinDirection(uint32_t pin, uint32_t direction, bool broadcast);
    virtual void SetGPIOPinDirection(uint32_t pin, uint32_t direction);
    virtual TriggerModeInfo GetTriggerModeInfo();
    virtual TriggerMode GetTriggerMode();
    // Never broadcast.
    virtual void SetTriggerMode(const TriggerMode& triggerMode);
    virtual void FireSoftwareTrigger(bool broadcast);
    // The record the library fills keeps the type it writes (TriggerDelay).
    virtual CameraPropertyInfo GetTriggerDelayInfo();
    virtual CameraProperty GetTriggerDelay();
    virtual void SetTriggerDelay(const CameraProperty& triggerDelay, bool broadcast);
    virtual void SetTriggerDelay(const CameraProperty& triggerDelay);
    virtual StrobeInfo GetStrobeInfo(uint32_t source);
    virtual StrobeControl GetStrobe(uint32_t source);
    // Never broadcast.
    virtual void SetStrobe(const StrobeControl& strobeControl);
    virtual LutData GetLUTInfo();
    virtual void GetLUTBankInfo(uint32_t bank, bool& readSupported, bool& writeSupported);
    virtual uint32_t GetActiveLUTBank();
    virtual void SetActiveLUTBank(uint32_t activeBank);
    virtual void EnableLUT(bool on);
    // Asks for as many entries as `entries` holds (`sizeEntries` is not used) and fills them;
    // on failure `entries` is left as it was.
    virtual void GetLUTChannel(uint32_t bank, uint32_t channel, uint32_t sizeEntries,
                               std::span<uint32_t> entries);
    // Sends the first `sizeEntries` entries; std::invalid_argument when `entries` holds fewer.
    virtual void SetLUTChannel(uint32_t bank, uint32_t channel, uint32_t sizeEntries,
                               std::span<const uint32_t> entries);
    virtual uint32_t GetMemoryChannel();
    virtual void SaveToMemoryChannel(uint32_t channel);
    virtual void RestoreFromMemoryChannel(uint32_t channel);
    virtual uint32_t GetMemoryChannelInfo();
    virtual EmbeddedImageInfo GetEmbeddedImageInfo();
    virtual void SetEmbeddedImageInfo(const EmbeddedImageInfo& info);
    // Offsets from the command register base.
    virtual void WriteRegister(uint32_t address, uint32_t value, bool broadcast);
    virtual void WriteRegister(uint32_t address, uint32_t value);
    virtual uint32_t ReadRegister(uint32_t address);
    // The full bus address addressHigh << 32 | addressLow, as many quadlets as `buffer` holds;
    // a failed read leaves `buffer` as it was.
    virtual void WriteRegisterBlock(uint16_t addressHigh, uint32_t addressLow,
                                    std::span<const uint32_t> buffer);
    virtual void ReadRegisterBlock(uint16_t addressHigh, uint32_t addressLow,
                                   std::span<uint32_t> buffer);
    virtual TimeStamp GetCycleTime();
    virtual CameraStats GetStats();
    virtual void ResetStats();
    // The name of the register at `registerVal`; needs no camera.
    static std::string GetRegisterString(uint32_t registerVal);

    // Borrows `otherCamera`: stored as is, never connected, checked or destroyed here. A
    // native camera this object owned is destroyed first. An object that bound its image
    // callback on a borrowed camera removes it (SetCallback(nullptr)) or stops capture before
    // it is released: the borrowed camera would otherwise go on calling it.
    void SetCamera(Orlex::CameraBase* otherCamera);
    // Releases the owned native camera; a second call does nothing.
    void Dispose();

  protected:
    ManagedCameraBase();
    // The release step; the concrete classes release their native camera here.
    virtual void Dispose(bool disposing);
    // For a synchronised start (ManagedCamera::StartSyncCapture): binds `callback` as the image
    // callback without a native call, as SetCallback would, and gives the bridge's address and
    // the data it finds this object by.
    std::pair<ImageCallbackDelegate, const void*> BindForSyncStart(ImageEventCallback callback);
    // Destroys the native camera when owned and clears the pointer.
    void ReleaseNativeCamera();
    // The native camera, or an OrxException (NotConnected) naming `operation` when none.
    Orlex::CameraBase& Native(const char* operation) const;

    Orlex::CameraBase* m_pNativeCamBase = nullptr;
    bool m_isLocal = false;
    // The application's callback last bound. Shared so that the stream thread keeps the one it
    // calls while the application rebinds; read and written under m_delegateMutex.
    std::shared_ptr<const ImageEventCallback> m_externalDelegate;
    ImageCallbackDelegate m_internalDelegate = nullptr;

  private:
    friend struct detail::CameraAccess;
    Orlex::CameraBase* GetNativeCamera() const { return m_pNativeCamBase; }
    // Binds the bridge and `callback`, then calls `bind` with the bridge's address and data.
    template <typename Bind>
    void BindCallback(const char* operation, ImageEventCallback callback, Bind bind);
    static void OnNativeCallbackTrampoline(Orlex::Image* image, const void* data);
    void OnNativeCallback(Orlex::Image* image);
    void RethrowCallbackException();

    mutable std::mutex m_delegateMutex;
    std::exception_ptr m_callbackException;  // the first one since the last rethrow
    bool m_released = false;
    // Memory for the callback's copies, reused once nothing holds a copy's pixels any more.
    std::unique_ptr<Orlex::ImageCopyPool> m_pCopyPool;

    // Camera events (docs/events.md).
  public:
    // Registers `hOpts` for the events named hOpts->EventName (empty: those without a name).
    // An options object already registered this way is refused with std::invalid_argument,
    // as is a null one, before any native call. An object that registered events on a
    // borrowed camera (SetCamera) calls DeregisterAllEvents before it is released.
    virtual void RegisterEvent(std::shared_ptr<ManagedEventOptions> hOpts);
    // Removes the first per-name registration whose name equals hOpts->EventName; throws
    // OrxException "Could not de-register event. Likely due to it not being registered."
    // when there is none.
    virtual void DeregisterEvent(std::shared_ptr<ManagedEventOptions> hOpts);
    // Registers `hOpts` for every event of the camera.
    virtual void RegisterAllEvents(std::shared_ptr<ManagedEventOptions> hOpts);
    // Removes every registration of both kinds.
    virtual void DeregisterAllEvents();

  protected:
    // The event bridge bound to this object (null while none exists) and its native function
    // address, distinct for each camera object that has one.
    std::shared_ptr<detail::CameraEventBridge> m_internalCameraEventDelegate;
    ManagedCameraEventCallbackDelegate m_p = nullptr;
    // The per-name and the all-events registrations, in registration order.
    std::shared_ptr<detail::CameraEventTable> m_specificInternalCameraEvents;
    std::shared_ptr<detail::CameraEventTable> m_allInternalCameraEvents;

  private:
    void OnNativeCameraEventCallback(void* data);
    void RegisterInto(const char* operation, std::shared_ptr<ManagedEventOptions> hOpts,
                      bool allEvents);
    void ReleaseEventBridgeLocked();
    // Guards the bridge and the tables against the event thread, which reads them.
    std::mutex m_cameraEventMutex;
};

}  // namespace OrlexManaged
