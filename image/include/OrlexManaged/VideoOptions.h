#pragma once

#include <cstdint>

#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// Options of ManagedAVIRecorder::AVIOpen. Plain values; accessors do not validate.

// Uncompressed AVI at `frameRate` frames per second (default 15).
class ORLEX_MANAGED_API AviOption {
  public:
    AviOption() = default;
    float frameRate() const { return m_frameRate; }
    void frameRate(float value) { m_frameRate = value; }

  private:
    float m_frameRate = 15.0f;
};

// Motion-JPEG AVI: frame rate (default 15) and JPEG quality 0 .. 100 (default 75).
class ORLEX_MANAGED_API MJPGOption {
  public:
    MJPGOption() = default;
    float frameRate() const { return m_frameRate; }
    void frameRate(float value) { m_frameRate = value; }
    int32_t quality() const { return m_quality; }
    void quality(int32_t value) { m_quality = value; }

  private:
    float m_frameRate = 15.0f;
    int32_t m_quality = 75;
};

// H.264 in AVI: frame rate (default 15), frame size (0 x 0, the default, takes the first
// frame's size) and bit rate in bits per second (default 1000000).
class ORLEX_MANAGED_API H264Option {
  public:
    H264Option() = default;
    float frameRate() const { return m_frameRate; }
    void frameRate(float value) { m_frameRate = value; }
    int32_t width() const { return m_width; }
    void width(int32_t value) { m_width = value; }
    int32_t height() const { return m_height; }
    void height(int32_t value) { m_height = value; }
    int32_t bitrate() const { return m_bitrate; }
    void bitrate(int32_t value) { m_bitrate = value; }

  private:
    float m_frameRate = 15.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitrate = 1000000;
};

}  // namespace OrlexManaged
