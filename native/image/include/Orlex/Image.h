#pragma once

#include <cstdint>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/Records.h>

namespace Orlex {

class ImageStatistics;
struct PNGOption;
struct PPMOption;
struct PGMOption;
struct TIFFOption;
struct JPEGOption;
struct JPG2Option;
struct BMPOption;

// An image: pixel memory with its geometry (rows, columns, stride), pixel format, Bayer tile
// format, colour processing algorithm, block id, metadata and time stamp. Converts into other
// pixel formats, saves to files and computes statistics.
//
// An image is used by one thread at a time. The two process-wide defaults are thread-safe.
class ORLEX_API Image {
public:
    // An empty image: no pixels, 0 x 0, format Mono8... see Image.cpp for the exact defaults.
    Image();
    // An image that owns a new zeroed buffer of the given geometry (stride = row size).
    Image(unsigned int rows, unsigned int cols, PixelFormat format,
          BayerTileFormat bayerFormat = BayerTileFormat::None);
    // An image over a caller's buffer without geometry yet (SetDimensions sets it).
    Image(unsigned char* pData, unsigned int dataSize);
    Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* pData,
          unsigned int dataSize, PixelFormat format,
          BayerTileFormat bayerFormat = BayerTileFormat::None);
    Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* pData,
          unsigned int dataSize, unsigned int receivedDataSize, PixelFormat format,
          BayerTileFormat bayerFormat = BayerTileFormat::None);
    // Deep copies.
    Image(const Image& other);
    Image& operator=(const Image& other);
    virtual ~Image();

    virtual Error SetDimensions(unsigned int rows, unsigned int cols, unsigned int stride,
                                PixelFormat pixelFormat, BayerTileFormat bayerFormat);
    // Any pointer may be null.
    virtual void GetDimensions(unsigned int* pRows, unsigned int* pCols = nullptr,
                               unsigned int* pStride = nullptr, PixelFormat* pPixelFormat = nullptr,
                               BayerTileFormat* pBayerFormat = nullptr) const;
    virtual Error SetData(const unsigned char* pData, unsigned int dataSize);

    virtual unsigned int GetRows() const;
    virtual unsigned int GetCols() const;
    virtual unsigned int GetStride() const;
    virtual unsigned int GetBitsPerPixel() const;
    virtual PixelFormat GetPixelFormat() const;
    virtual BayerTileFormat GetBayerTileFormat() const;
    virtual unsigned char* GetData();
    virtual const unsigned char* GetData() const;
    virtual unsigned int GetDataSize() const;
    virtual unsigned int GetReceivedDataSize() const;
    virtual Error SetBlockId(unsigned int blockId);
    virtual unsigned int GetBlockId() const;
    virtual Error SetColorProcessing(ColorProcessingAlgorithm algorithm);
    virtual ColorProcessingAlgorithm GetColorProcessing() const;
    virtual ImageMetadata GetMetadata() const;
    virtual TimeStamp GetTimeStamp() const;

    virtual Error DeepCopy(const Image* pSrcImage);
    virtual Error ReleaseBuffer();

    // Converts into `pDestImage`, which takes the new format and this image's geometry.
    virtual Error Convert(PixelFormat format, Image* pDestImage) const;
    // Converts into the process-wide default output format.
    virtual Error Convert(Image* pDestImage) const;

    virtual Error Save(const char* pFilename,
                       ImageFileFormat format = ImageFileFormat::FromFileExtension) const;
    virtual Error Save(const char* pFilename, const PNGOption* pOption) const;
    virtual Error Save(const char* pFilename, const PPMOption* pOption) const;
    virtual Error Save(const char* pFilename, const PGMOption* pOption) const;
    virtual Error Save(const char* pFilename, const TIFFOption* pOption) const;
    virtual Error Save(const char* pFilename, const JPEGOption* pOption) const;
    virtual Error Save(const char* pFilename, const JPG2Option* pOption) const;
    virtual Error Save(const char* pFilename, const BMPOption* pOption) const;

    // Computes the statistics of the enabled channels of `pStatistics` from this image.
    virtual Error CalculateStatistics(ImageStatistics* pStatistics) const;

    static Error SetDefaultColorProcessing(ColorProcessingAlgorithm algorithm);
    static ColorProcessingAlgorithm GetDefaultColorProcessing();
    static Error SetDefaultOutputFormat(PixelFormat format);
    static PixelFormat GetDefaultOutputFormat();
    static unsigned int DetermineBitsPerPixel(PixelFormat format);

    // Set by whoever fills the image (a camera's stream) after writing the pixels.
    void SetTimeStamp(const TimeStamp& timeStamp);
    void SetMetadata(const ImageMetadata& metadata);
    // Refused with InvalidParameter when above GetDataSize().
    Error SetReceivedDataSize(unsigned int receivedDataSize);

private:
    // Owned by the image engine; see Image.cpp.
};

}  // namespace Orlex
