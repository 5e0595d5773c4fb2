#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ImageViews.h>
#include <OrlexManaged/MetadataRecords.h>

namespace Orlex {
class Image;
class ImageCopyPool;
}  // namespace Orlex

namespace OrlexManaged {

class ManagedImageStatistics;
class PngOption;
class PpmOption;
class PgmOption;
class TiffOption;
class JpegOption;
class Jpg2Option;
class BMPOption;

namespace detail {
struct ImageAccess;
}

// The image: owns one native image and forwards every pixel and attribute operation to it.
// Pixel memory belongs to the native image; a caller's buffer given to a constructor is referred
// to, not copied, so the caller keeps it alive while the image uses it. Every native failure
// arrives as OrxException; a constructor that cannot make the image asked for throws it too.
// Any operation after Dispose throws std::logic_error; so does any use of the image handed to
// an image callback after the callback returned (copy it inside the callback to keep it).
//
// Three presentation views: bitmap() shares the pixel memory and is refreshed by the
// constructors, SetDimensions, SetData and a Convert into this image; bitmapsource() and
// writeableBitmap() are copies made by ConvertToBitmapSource / ConvertToWriteAbleBitmap into
// this image. Only Mono8 and Raw8 (grey), Bgr and Bgru images have views.
//
// Which bitmap() is current: the view holds the pixel storage it was made over, so its Scan0()
// is valid for as long as the view object lives, whatever happens to the image. It stays
// current (shows what the image holds) while the image keeps that storage: a camera filling a
// frame that fits, a Convert or SetData that fits, in place. It goes stale, still safe to read
// and showing the pixels it was made over, when the image lets go of that storage without a
// refresh: RetrieveBuffer / WaitForBufferEvent of a frame larger than the image's capacity,
// ConvertToBitmapSource / ConvertToWriteAbleBitmap into this image needing more memory,
// ReleaseBuffer, Dispose. Over a caller's buffer the view shows that buffer, which stays the
// caller's to keep alive.
//
// Not copyable except by the explicit deep-copying constructor. One thread at a time.
class ORLEX_MANAGED_API ManagedImage {
  public:
    ManagedImage();
    // A deep copy: afterwards the two images share nothing.
    explicit ManagedImage(const ManagedImage& image);
    ManagedImage(uint32_t rows, uint32_t cols, PixelFormat format);
    ManagedImage(uint32_t rows, uint32_t cols, PixelFormat format, BayerTileFormat bayerFormat);
    ManagedImage(uint8_t* pData, uint32_t dataSize);
    ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData, uint32_t dataSize,
                 PixelFormat format);
    ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData, uint32_t dataSize,
                 PixelFormat format, BayerTileFormat bayerFormat);
    ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData, uint32_t dataSize,
                 uint32_t receivedActualSize, PixelFormat format);
    ManagedImage(uint32_t rows, uint32_t cols, uint32_t stride, uint8_t* pData, uint32_t dataSize,
                 uint32_t receivedActualSize, PixelFormat format, BayerTileFormat bayerFormat);
    ManagedImage& operator=(const ManagedImage&) = delete;
    virtual ~ManagedImage();

    // Deletes the native image; a second call does nothing. The views are kept.
    void Dispose();

    static ColorProcessingAlgorithm defaultColorProcessingAlgorithm();
    static void defaultColorProcessingAlgorithm(ColorProcessingAlgorithm algorithm);
    static PixelFormat defaultOutputPixelFormat();
    static void defaultOutputPixelFormat(PixelFormat format);
    static uint32_t DetermineBitsPerPixel(PixelFormat format);

    PixelFormat pixelFormat() const;
    BayerTileFormat bayerTileFormat() const;
    ColorProcessingAlgorithm colorProcessingAlgorithm() const;
    void colorProcessingAlgorithm(ColorProcessingAlgorithm algorithm);
    uint32_t blockId() const;
    // A value the native image refuses is dropped silently.
    void blockId(uint32_t blockId);
    uint32_t cols() const;
    uint32_t rows() const;
    uint32_t stride() const;
    uint32_t bitsPerPixel() const;
    // The native image's pixel memory; no copy. Valid until the image lets go of that memory
    // (an operation that needs more than its capacity, ReleaseBuffer, Dispose); bitmap() keeps
    // it alive for longer.
    uint8_t* data();
    uint32_t dataSize() const;
    uint32_t receivedDataSize() const;
    ImageMetadata imageMetadata() const;
    TimeStamp timeStamp() const;

    std::shared_ptr<Bitmap> bitmap() const { return m_bitmap; }
    std::shared_ptr<BitmapSource> bitmapsource() const { return m_bitmapsource; }
    std::shared_ptr<WriteableBitmap> writeableBitmap() const { return m_writeablebitmap; }

    void SetDimensions(uint32_t rows, uint32_t cols, uint32_t stride, PixelFormat pixelFormat,
                       BayerTileFormat bayerFormat);
    void GetDimensions(uint32_t& rows, uint32_t& cols, uint32_t& stride, PixelFormat& pixelFormat,
                       BayerTileFormat& bayerFormat) const;
    // Copies `dataSize` bytes into the image.
    void SetData(const uint8_t* pData, uint32_t dataSize);
    void Convert(PixelFormat format, ManagedImage& destImage);
    // Into the process-wide default output format.
    void Convert(ManagedImage& destImage);
    void ConvertToBitmapSource(ManagedImage& destImage);
    void ConvertToWriteAbleBitmap(ManagedImage& destImage);
    void ReleaseBuffer();

    void Save(const std::string& fileName);
    void Save(const std::string& fileName, ImageFileFormat format);
    void Save(const std::string& fileName, const PngOption& option);
    void Save(const std::string& fileName, const PpmOption& option);
    void Save(const std::string& fileName, const PgmOption& option);
    void Save(const std::string& fileName, const TiffOption& option);
    void Save(const std::string& fileName, const JpegOption& option);
    void Save(const std::string& fileName, const Jpg2Option& option);
    void Save(const std::string& fileName, const BMPOption& option);
    void CalculateStatistics(ManagedImageStatistics& statistics);

    // The owned native image (an Orlex::Image); the image keeps ownership. Valid until Dispose.
    void* GetRawNativeImagePointer();

  private:
    friend struct detail::ImageAccess;
    // A deep copy of a native image, which stays its owner's.
    explicit ManagedImage(const Orlex::Image& image);
    // The same deep copy in memory from `pool`.
    ManagedImage(const Orlex::Image& image, Orlex::ImageCopyPool& pool);
    // Throws the native constructor's error, if it made an empty image instead.
    void CheckConstructed();

    Orlex::Image& Native(const char* operation);
    const Orlex::Image& Native(const char* operation) const;
    void UpdateBitmap();
    void UpdateBitmapSource();
    void UpdateWriteAbleBitmap();

    std::unique_ptr<Orlex::Image> m_pImage;
    std::shared_ptr<Bitmap> m_bitmap;
    std::shared_ptr<BitmapSource> m_bitmapsource;
    std::shared_ptr<WriteableBitmap> m_writeablebitmap;
    bool m_handedToCallback = false;  // released when the image callback returned
};

}  // namespace OrlexManaged
