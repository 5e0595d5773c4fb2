#pragma once

#include <cstdint>
#include <span>

#include <OrlexManaged/Export.h>
#include <OrlexManaged/GigERecords.h>
#include <OrlexManaged/ManagedCameraBase.h>

namespace Orlex {
class GigECamera;
}

namespace OrlexManaged {

// A GigE Vision camera over the device library's GigECamera: Connect refuses cameras of other
// interface types. Besides everything of ManagedCameraBase it reaches the GVCP registers and
// memory (docs/gige.md), the GigE properties and the stream channels. Each GigE operation is
// refused with an OrxException of type NotSupported, before any native call, when the held
// native camera is not a GigE camera (borrowed through SetCamera), and NotConnected when it
// holds none.
class ORLEX_MANAGED_API ManagedGigECamera : public ManagedCameraBase {
  public:
    ManagedGigECamera();
    ~ManagedGigECamera() override;

    void Connect(const ManagedVelGuid& mgdVelGuid) override;
    using ManagedCameraBase::Dispose;

    void WriteGVCPRegister(uint32_t address, uint32_t value, bool broadcast);
    void WriteGVCPRegister(uint32_t address, uint32_t value);
    uint32_t ReadGVCPRegister(uint32_t address);
    // As many quadlets as `buffer` holds.
    void WriteGVCPRegisterBlock(uint32_t address, std::span<const uint32_t> buffer);
    void ReadGVCPRegisterBlock(uint32_t address, std::span<uint32_t> buffer);
    // Bytes in wire order. The device library is given the length in 32-bit words: the whole
    // words of `buffer` are written or read; bytes past the last whole word are not written to
    // the camera, and a read leaves them zero.
    void WriteGVCPMemory(uint32_t address, std::span<const uint8_t> buffer);
    void ReadGVCPMemory(uint32_t address, std::span<uint8_t> buffer);

    GigEProperty GetGigEProperty(GigEPropertyType propType);
    void SetGigEProperty(const GigEProperty& prop);

    uint32_t GetNumStreamChannels();
    GigEStreamChannel GetGigEStreamChannelInfo(uint32_t channel);
    // Throws std::invalid_argument, before any native call, without a destination address.
    void SetGigEStreamChannelInfo(uint32_t channel, const GigEStreamChannel& channelInfo);

    // The largest stream packet size that reaches the host.
    uint32_t DiscoverGigEPacketSize();

    // Imaging modes: Mode0 is the camera's one mode.
    bool QueryGigEImagingMode(Mode mode);
    Mode GetGigEImagingMode();
    void SetGigEImagingMode(Mode mode);
    // The region of the sensor and the pixel format; refused while the camera streams.
    GigEImageSettingsInfo GetGigEImageSettingsInfo();
    GigEImageSettings GetGigEImageSettings();
    void SetGigEImageSettings(const GigEImageSettings& settings);

    // Binning: sites averaged across and down (1 to 4); refused while the camera streams.
    void GetGigEImageBinningSettings(uint32_t& horzBinningValue, uint32_t& vertBinningValue);
    void SetGigEImageBinningSettings(uint32_t horzBinnningValue, uint32_t vertBinnningValue);

    // Packet resend: whether lost stream packets are asked again. The device library's two
    // further words are always sent as 3 (requests per packet) and 20000 (requests per frame).
    GigEConfig GetGigEConfig();
    void SetGigEConfig(const GigEConfig& config);

  protected:
    void Dispose(bool disposing) override;

  private:
    // The held native camera as a GigE camera; throws as the class comment says.
    Orlex::GigECamera& GigE(const char* operation) const;
};

}  // namespace OrlexManaged
