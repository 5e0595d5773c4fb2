#pragma once

#include <cstdint>
#include <memory>

#include <Orlex/CameraEvents.h>
#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/Image.h>
#include <Orlex/Records.h>
#include <Orlex/VelGuid.h>

namespace Orlex {

// The image callback. Called on the camera's stream thread with each image, which stays the
// camera's: it is valid only until the callback returns. Heavy image processing belongs on
// another thread.
using ImageEventCallback = void (*)(Image* pImage, const void* pCallbackData);

// Counters of the current (or last) capture, reset by StartCapture. Once capture has stopped,
// framesProduced == framesDelivered + framesDropped + the frames that were still waiting.
struct StreamCounters {
    uint64_t framesProduced = 0;   // frames the camera sent
    uint64_t framesDelivered = 0;  // frames handed out by RetrieveBuffer or the image callback
    uint64_t framesDropped = 0;    // frames lost: no free buffer, or overwritten (DropFrames)
    uint32_t lastBlockId = 0;      // block id of the newest frame the camera sent
    uint32_t callsWaiting = 0;     // RetrieveBuffer / WaitForBufferEvent calls blocked now
};

namespace detail {
class CameraCore;
}

// One camera: connection, description, acquisition configuration and capture by polling
// (RetrieveBuffer) or through an image callback.
//
// States: Disconnected -> Connect -> Connected -> StartCapture -> Capturing -> StopCapture ->
// Connected -> Disconnect -> Disconnected. A camera that leaves the bus is Lost: every call then
// fails with an error whose cause says the device is gone, until Disconnect or Connect.
// Operations out of order are refused: NotConnected before Connect, IsochAlreadyStarted for a
// second StartCapture, IsochNotStarted for StopCapture or RetrieveBuffer without capture.
//
// Every operation may be called from any thread. RetrieveBuffer and WaitForBufferEvent may
// block; StopCapture, Disconnect, the departure of the device and the destructor wake them with
// an error. From inside the image callback every operation may be called except the destructor.
class ORLEX_API CameraBase {
  public:
    virtual ~CameraBase();
    CameraBase(const CameraBase&) = delete;
    CameraBase& operator=(const CameraBase&) = delete;

    // Connects to the camera `pGuid` (null: the first camera found), disconnecting first from
    // the camera connected now. The configuration returns to the camera's defaults.
    virtual Error Connect(const VelGuid* pGuid = nullptr);
    // Stops capture and disconnects. Always leaves the camera Disconnected; a camera that was
    // not connected is left alone.
    virtual Error Disconnect();
    // True while Connected or Capturing (false once the device has gone).
    virtual bool IsConnected();
    // Binds the image callback (null removes it). While a callback is bound, every frame goes
    // to it and RetrieveBuffer is refused. When SetCallback returns, the callback it replaced
    // is not running and is not called again (it waits for a running call to return, unless
    // it is called from that callback).
    virtual Error SetCallback(ImageEventCallback callbackFn, const void* pCallbackData = nullptr);
    // Starts capture. A non-null `callbackFn` is bound as by SetCallback; a null one keeps the
    // callback bound now, if any.
    virtual Error StartCapture(ImageEventCallback callbackFn = nullptr,
                               const void* pCallbackData = nullptr);
    virtual Error StopCapture();
    // Fills `pImage` with the next frame: in DropFrames the newest, in BufferFrames the oldest
    // waiting. Waits as the grab time-out says (Timeout error after it). The pixels are copied
    // once, into the image's memory, which is reused when large enough.
    virtual Error RetrieveBuffer(Image* pImage);
    // Waits for notification `eventNumber` (below numImageNotifications, at least 1) of the next
    // frame and fills `pImage` with it. Frames arrive whole, so every notification of a frame
    // comes with its last byte: this is RetrieveBuffer with the event number checked.
    virtual Error WaitForBufferEvent(Image* pImage, unsigned int eventNumber);
    // Frames go into the caller's memory: `nNumBuffers` buffers of `size` bytes each, back to
    // back at `pMemBuffers`, used from the next StartCapture on. The caller keeps the memory
    // until StopCapture or Disconnect has returned, or SetUserBuffers with other buffers. A null
    // pointer with size and count 0 returns to the camera's own buffers. Refused while
    // capturing.
    virtual Error SetUserBuffers(unsigned char* pMemBuffers, int size, int nNumBuffers);
    virtual Error GetConfiguration(OrxConfig* pConfig);
    // numBuffers 0, grabMode Unspecified and grabTimeout Unspecified keep the current values;
    // grabTimeout is milliseconds, 0 (None: do not wait) or -1 (Infinite). During capture only
    // numBuffers and grabMode cannot change.
    virtual Error SetConfiguration(const OrxConfig* pConfig);
    virtual Error GetCameraInfo(CameraInfo* pCameraInfo);

    // The counters of the current or last capture.
    virtual Error GetStreamCounters(StreamCounters* pCounters);

    // Camera events (docs/events.md): the connected camera's firmware reports named events,
    // delivered on the event thread to the registrations of this camera object. For one event
    // each distinct callback address is called once, however many of its registrations match.
    // Registrations follow the camera object across Disconnect and Connect; destroying the
    // object ends them (waiting for a running call, unless that call is destroying it).
    //
    // Registers for the events named pOpts->EventName (null: the events without a name).
    // NotConnected without a camera; NotFound, naming it, for a name the camera does not have.
    virtual Error RegisterEvent(EventOptions* pOpts);
    // Ends the first registration with the same callback and name; NotFound when none. When it
    // returns no call of it runs on another thread.
    virtual Error DeregisterEvent(EventOptions* pOpts);
    // Registers for every event; the name is not looked at.
    virtual Error RegisterAllEvents(EventOptions* pOpts);
    // Ends every event registration of this camera object.
    virtual Error DeregisterAllEvents();

    // Controls (docs/controls.md). Each reads or writes the camera's registers, so a
    // WriteRegister of the same address is seen by the next query. They need a connection and
    // may run while capturing. Out-of-range values are refused with InvalidParameter before
    // anything is written; an absent property with PropertyNotPresent; failed register access
    // with ReadRegisterFailed or WriteRegisterFailed, the transport's error as the cause.
    // `broadcast` applies a write to every connected camera (first error wins).

    // `pInfo->type` and `pProp->type` select the property.
    virtual Error GetPropertyInfo(PropertyInfo* pInfo);
    virtual Error GetProperty(Property* pProp);
    // With absControl the absolute value is written and valueA is ignored.
    virtual Error SetProperty(const Property* pProp, bool broadcast = false);
    // Pin directions: 0 input, 1 output.
    virtual Error GetGPIOPinDirection(unsigned int pin, unsigned int* pDirection);
    virtual Error SetGPIOPinDirection(unsigned int pin, unsigned int direction,
                                      bool broadcast = false);
    // Trigger: sources 0-3 (input pins) and 7 (software); modes 0, 1 and 15.
    virtual Error GetTriggerModeInfo(TriggerModeInfo* pTriggerModeInfo);
    virtual Error GetTriggerMode(TriggerMode* pTriggerMode);
    virtual Error SetTriggerMode(const TriggerMode* pTriggerMode, bool broadcast = false);
    // One trigger from software; TriggerFailed unless the trigger is on with source 7.
    virtual Error FireSoftwareTrigger(bool broadcast = false);
    virtual Error GetTriggerDelayInfo(PropertyInfo* pTriggerDelayInfo);
    virtual Error GetTriggerDelay(Property* pTriggerDelay);
    virtual Error SetTriggerDelay(const Property* pTriggerDelay, bool broadcast = false);
    // Strobe outputs 0-3 (strobe n drives GPIO pin n); delay and duration in milliseconds.
    // `source` selects the output; StrobeFailed for an output the camera does not have.
    virtual Error GetStrobeInfo(StrobeInfo* pStrobeInfo);
    virtual Error GetStrobe(StrobeControl* pStrobe);
    virtual Error SetStrobe(const StrobeControl* pStrobe, bool broadcast = false);
    // Look-up table: banks of channels (red, green, blue) of 2^inputBitDepth entries.
    virtual Error GetLUTInfo(LUTData* pData);
    virtual Error GetLUTBankInfo(unsigned int bank, bool* pReadSupported, bool* pWriteSupported);
    virtual Error GetActiveLUTBank(unsigned int* pActiveBank);
    virtual Error SetActiveLUTBank(unsigned int activeBank);
    virtual Error EnableLUT(bool on);
    virtual Error GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                unsigned int* pEntries);
    virtual Error SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                const unsigned int* pEntries);
    // Memory channels: 0 the factory settings, 1..GetMemoryChannelInfo the user's.
    virtual Error GetMemoryChannel(unsigned int* pCurrentChannel);
    virtual Error SaveToMemoryChannel(unsigned int channel);
    virtual Error RestoreFromMemoryChannel(unsigned int channel);
    virtual Error GetMemoryChannelInfo(unsigned int* pNumChannels);
    // Embedded image information: the values stamped into each frame's first bytes and read
    // back into its metadata (docs/controls.md).
    virtual Error GetEmbeddedImageInfo(EmbeddedImageInfo* pInfo);
    virtual Error SetEmbeddedImageInfo(EmbeddedImageInfo* pInfo);
    // The camera clock, the one its frames are stamped with.
    virtual Error GetCycleTime(TimeStamp* pTimeStamp);
    // The camera's statistics: images dropped for want of a buffer (the camera's count) and by
    // this camera object (imageDriverDropped: frames lost in the current or last capture), failed
    // register reads and writes of this camera object, power, temperature, one voltage and one
    // current reading, seconds since power-up and the time of the reading. ResetStats clears
    // the counters.
    virtual Error GetStats(CameraStats* pStats);
    virtual Error ResetStats();
    // Registers at offsets from the command register base.
    virtual Error WriteRegister(unsigned int address, unsigned int value, bool broadcast = false);
    virtual Error ReadRegister(unsigned int address, unsigned int* pValue);
    // Blocks of `length` quadlets at the full bus address (addressHigh << 32 | addressLow).
    virtual Error WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                     const unsigned int* pBuffer, unsigned int length);
    virtual Error ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                    unsigned int* pBuffer, unsigned int length);

  protected:
    // `gigEOnly`: connect only to GigE Vision devices.
    explicit CameraBase(bool gigEOnly);
    // The shared state, for the operations of the derived classes.
    std::shared_ptr<detail::CameraCore> Core() const { return m_core; }

  private:
    std::shared_ptr<detail::CameraCore> m_core;
};

}  // namespace Orlex
