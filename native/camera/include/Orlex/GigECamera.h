#pragma once

#include <cstdint>
#include <mutex>

#include <Orlex/CameraBase.h>
#include <Orlex/Export.h>
#include <Orlex/Records.h>
#include <Orlex/Transport.h>

namespace Orlex {

// A GigE Vision camera: Connect refuses devices of other interface types.
//
// Its registers are the GVCP address space (docs/gige.md): the GigE Vision bootstrap registers
// at their standard addresses, the device description file at the first URL's address, and the
// IIDC-style command and status registers of the controls at 0xF0F00000, so that
// ReadRegister(0x81C) and ReadGVCPRegister(0xF0F0081C) read the same quadlet. Register values
// are numbers; memory is bytes in wire order. Every operation needs a connection and may run
// while capturing; failed register access gives ReadRegisterFailed or WriteRegisterFailed with
// the transport's error as the cause.
//
// Connect takes the camera's control channel privilege and keeps it with a heartbeat on the
// event thread (a read of the privilege register every third of the heartbeat timeout, at
// most every 150 ms);
// Disconnect gives it back. A camera another application controls is not connected: Connect
// fails with NotConnected, the refused write as its cause.
// When the camera drops the privilege anyway (its heartbeat timeout passed without traffic),
// the camera object reports the event kHeartbeatLapseEvent and every later call fails with
// NotConnected until Disconnect or Connect.
class ORLEX_API GigECamera : public CameraBase {
  public:
    // The camera event a heartbeat lapse raises, and its id.
    static constexpr const char* kHeartbeatLapseEvent = "HeartbeatLapse";
    static constexpr uint64_t kHeartbeatLapseEventId = 0x9020;

    GigECamera();
    ~GigECamera() override;

    Error Connect(const VelGuid* pGuid = nullptr) override;
    Error Disconnect() override;

    // `broadcast` writes to every connected GigE camera (first error wins).
    virtual Error WriteGVCPRegister(unsigned int address, unsigned int value,
                                    bool broadcast = false);
    virtual Error ReadGVCPRegister(unsigned int address, unsigned int* pValue);
    // `length` quadlets from `address`.
    virtual Error WriteGVCPRegisterBlock(unsigned int address, const unsigned int* pBuffer,
                                         unsigned int length);
    virtual Error ReadGVCPRegisterBlock(unsigned int address, unsigned int* pBuffer,
                                        unsigned int length);
    // `length` counts 32-bit words: 4 * length bytes, in wire order.
    virtual Error WriteGVCPMemory(unsigned int address, const unsigned char* pBuffer,
                                  unsigned int length);
    virtual Error ReadGVCPMemory(unsigned int address, unsigned char* pBuffer, unsigned int length);

    // The GigE properties over their registers: Heartbeat (1: the camera expects a heartbeat,
    // GVCP configuration bit 31 clear), HeartbeatTimeout (milliseconds, 0x0938), PacketSize
    // (stream channel 0's packet size in bytes, headers included) and PacketDelay (stream
    // channel 0's delay in timestamp ticks, nanoseconds on our cameras). `pProp->propType`
    // selects; values outside min..max are refused with InvalidParameter.
    virtual Error GetGigEProperty(GigEProperty* pGigEProp);
    virtual Error SetGigEProperty(const GigEProperty* pGigEProp);

    // Stream channels: their number, and channel `channel`'s settings.
    virtual Error GetNumStreamChannels(unsigned int* pNumChannels);
    virtual Error GetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* pChannel);
    virtual Error SetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* pChannel);

    // The largest stream packet size (headers included) that reaches the host: test packets
    // with do-not-fragment, sizes searched from 576 to 9000. The packet size register is left
    // as it was. Timeout when not even the smallest arrives.
    virtual Error DiscoverGigEPacketSize(unsigned int* pPacketSize);

    // Imaging modes: Mode0 is the camera's one mode (the whole sensor, cropped by the image
    // settings). Setting another mode gives InvalidMode.
    virtual Error QueryGigEImagingMode(Mode mode, bool* pIsSupported);
    virtual Error GetGigEImagingMode(Mode* pMode);
    virtual Error SetGigEImagingMode(Mode mode);
    // The region of the sensor the frames show and their pixel format, within what the info
    // gives (sizes and offsets in its steps). Settings outside it are refused with
    // InvalidSettings, and every change while the camera streams with IsochAlreadyStarted, as
    // the camera refuses the writes then.
    virtual Error GetGigEImageSettingsInfo(GigEImageSettingsInfo* pInfo);
    virtual Error GetGigEImageSettings(GigEImageSettings* pImageSettings);
    virtual Error SetGigEImageSettings(const GigEImageSettings* pImageSettings);

    // Binning: sites averaged across and down, 1 to 4 each (a Bayer camera averages sites of
    // one colour, so its frames stay a mosaic). Values out of range, or a binning that leaves
    // the region no whole frame, are refused with InvalidSettings; changes while the camera
    // streams with IsochAlreadyStarted.
    virtual Error GetGigEImageBinningSettings(unsigned int* pHorzBinnningValue,
                                              unsigned int* pVertBinnningValue);
    virtual Error SetGigEImageBinningSettings(unsigned int horzBinnningValue,
                                              unsigned int vertBinnningValue);

    // Packet resend. With `enablePacketResend` the stream's receiver asks the camera again for
    // every packet of a frame that did not arrive, each packet at most `configWord1` times and
    // at most `configWord2` requests per frame; without it a frame with packets missing is
    // delivered with its received size short of the frame size (the missing ranges zeroed).
    // Kept by the camera object: a new connection gets it too. Takes effect from the next frame.
    virtual Error GetGigEConfig(GigEConfig* pConfig);
    virtual Error SetGigEConfig(const GigEConfig* pConfig);

    // The base statistics, and from the stream's receiver: frames delivered with packets
    // missing count as imageCorrupt, resend requests and the resent packets that arrived go to
    // numResendPacketsRequested and numResendPacketsReceived. ResetStats clears them too.
    Error GetStats(CameraStats* pStats) override;
    Error ResetStats() override;

  private:
    void StopHeartbeat();

    std::mutex m_heartbeatMutex;
    uint64_t m_heartbeatTimer = 0;  // the event loop's timer, 0 when none

    // Guarded by m_configMutex.
    std::mutex m_configMutex;
    GigEConfig m_config;
    PacketCounters m_statsBase;  // the receiver's counters at the last ResetStats or Connect
};

}  // namespace Orlex
