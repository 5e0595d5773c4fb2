#pragma once

#include <cstdint>

#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// Options of the image file formats, handed to ManagedImage::Save. Plain values: accessors do
// not validate (the device library refuses what it cannot write), and one object may serve any
// number of saves.

// PNG: Adam7 interlacing (default off) and the zlib compression level 0 .. 9 (default 6).
class ORLEX_MANAGED_API PngOption {
  public:
    PngOption() = default;
    bool interlaced() const { return m_interlaced; }
    void interlaced(bool value) { m_interlaced = value; }
    uint32_t compressionLevel() const { return m_compressionLevel; }
    void compressionLevel(uint32_t value) { m_compressionLevel = value; }

  private:
    bool m_interlaced = false;
    uint32_t m_compressionLevel = 6;
};

// PPM: binary (P6, default) or ASCII (P3) samples.
class ORLEX_MANAGED_API PpmOption {
  public:
    PpmOption() = default;
    bool binaryFile() const { return m_binaryFile; }
    void binaryFile(bool value) { m_binaryFile = value; }

  private:
    bool m_binaryFile = true;
};

// PGM: binary (P5, default) or ASCII (P2) samples.
class ORLEX_MANAGED_API PgmOption {
  public:
    PgmOption() = default;
    bool binaryFile() const { return m_binaryFile; }
    void binaryFile(bool value) { m_binaryFile = value; }

  private:
    bool m_binaryFile = true;
};

// TIFF: the compression method (default Lzw). CcittFax3 and CcittFax4 hold bilevel images only
// (8-bit grey with every pixel 0 or 255); other images are refused with them.
class ORLEX_MANAGED_API TiffOption {
  public:
    enum class CompressionMethod : int32_t {
        None = 1,
        PackBits = 2,
        Deflate = 3,
        AdobeDeflate = 4,
        CcittFax3 = 5,
        CcittFax4 = 6,
        Lzw = 7,
        Jpeg = 8,
    };

    TiffOption() = default;
    CompressionMethod compression() const { return m_compression; }
    void compression(CompressionMethod value) { m_compression = value; }

  private:
    CompressionMethod m_compression = CompressionMethod::Lzw;
};

// JPEG: progressive (default off) and quality 0 .. 100 (default 75).
class ORLEX_MANAGED_API JpegOption {
  public:
    JpegOption() = default;
    bool progressive() const { return m_progressive; }
    void progressive(bool value) { m_progressive = value; }
    uint32_t quality() const { return m_quality; }
    void quality(uint32_t value) { m_quality = value; }

  private:
    bool m_progressive = false;
    uint32_t m_quality = 75;
};

// JPEG 2000: `quality` is the compression ratio (default 16, i.e. 16:1); 0 and 1 are lossless.
class ORLEX_MANAGED_API Jpg2Option {
  public:
    Jpg2Option() = default;
    uint32_t quality() const { return m_quality; }
    void quality(uint32_t value) { m_quality = value; }

  private:
    uint32_t m_quality = 16;
};

// BMP: 24-bit colour (default), or 8-bit indexed (a grey palette for grey images, a reduced
// 256-colour palette for colour images).
class ORLEX_MANAGED_API BMPOption {
  public:
    BMPOption() = default;
    bool indexedColor_8bit() const { return m_indexedColor_8bit; }
    void indexedColor_8bit(bool value) { m_indexedColor_8bit = value; }

  private:
    bool m_indexedColor_8bit = false;
};

}  // namespace OrlexManaged
