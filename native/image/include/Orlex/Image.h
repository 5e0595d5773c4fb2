#pragma once

#include <cstdint>
#include <memory>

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
    // An empty image: no pixels, 0 x 0, stride 0, PixelFormatMono8, no Bayer tile, colour
    // processing Default, block id 0.
    Image();
    // An image that owns a new zeroed buffer of the given geometry (stride = row size). 0 x 0
    // makes the empty image of that format without an error.
    Image(unsigned int rows, unsigned int cols, PixelFormat format,
          BayerTileFormat bayerFormat = BayerTileFormat::None);
    // Buffer ownership: the three constructors below refer to the caller's buffer, they do not
    // copy it. The caller keeps it alive until the image is destroyed or released, and frees it
    // itself. Every operation that fills the image (SetDimensions, SetData, DeepCopy, Convert
    // into it, a camera) writes into that buffer; one that needs more than the buffer holds is
    // refused with BufferTooSmall. An image that owns its memory grows it instead, and reuses it
    // whenever it is large enough. A constructor whose arguments are refused by the rules of
    // SetDimensions (or whose buffer is null or too small) makes an empty image and records why
    // in GetConstructionError. Pixel memory that the image allocates is shared storage: see
    // GetDataStorage.
    //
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

    // Sets the geometry. Refused with InvalidParameter for a zero dimension, an unknown pixel
    // format or Bayer tile, a stride below the row size, or stride x rows above 4 GiB - 1; with
    // BufferTooSmall when a caller's buffer holds less than stride x rows. Reuses the memory when
    // it is large enough, so a camera refilling the same image allocates nothing. Afterwards the
    // data size is stride x rows; the pixel bytes are left as they were (new memory is zeroed).
    virtual Error SetDimensions(unsigned int rows, unsigned int cols, unsigned int stride,
                                PixelFormat pixelFormat, BayerTileFormat bayerFormat);
    // Any pointer may be null.
    virtual void GetDimensions(unsigned int* pRows, unsigned int* pCols = nullptr,
                               unsigned int* pStride = nullptr, PixelFormat* pPixelFormat = nullptr,
                               BayerTileFormat* pBayerFormat = nullptr) const;
    // Copies `dataSize` bytes into the image's memory; the geometry is kept. Refused when pData is
    // null (InvalidParameter) or dataSize is below stride x rows (BufferTooSmall).
    virtual Error SetData(const unsigned char* pData, unsigned int dataSize);

    virtual unsigned int GetRows() const;
    virtual unsigned int GetCols() const;
    virtual unsigned int GetStride() const;
    virtual unsigned int GetBitsPerPixel() const;
    virtual PixelFormat GetPixelFormat() const;
    virtual BayerTileFormat GetBayerTileFormat() const;
    // The first pixel byte. The pointer is valid until the image's memory is let go of: an
    // operation that needs more than the capacity (SetDimensions, SetData, DeepCopy or Convert
    // into this image, a camera filling a larger frame), ReleaseBuffer, or destruction. A holder
    // of GetDataStorage() keeps it valid beyond those.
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

    // Copies geometry, attributes and the source's data bytes into this image's memory.
    virtual Error DeepCopy(const Image* pSrcImage);
    // Lets go of owned memory (freed once no other holder shares it) or forgets a caller's
    // buffer; the image becomes 0 x 0 with no data.
    virtual Error ReleaseBuffer();

    // Why a constructor made an empty image instead of the one asked for (InvalidParameter,
    // BufferTooSmall, MemoryAllocationFailed); Ok when it made what was asked.
    Error GetConstructionError() const;
    // A shared reference to the pixel memory, pointing at GetData(). Memory the image owns stays
    // alive while any holder keeps the reference, also after the image reallocates, releases
    // it or is destroyed; a refill in place shows through it. For a caller's buffer the
    // reference holds nothing: that memory stays the caller's to keep alive.
    std::shared_ptr<unsigned char> GetDataStorage() const;
    // Makes foreign memory this image's pixel memory: `capacity` bytes at storage.get(), given
    // back by `storage`'s deleter once neither the image nor any holder of its GetDataStorage()
    // uses them. The image lets go of its former memory and becomes 0 x 0 with no data;
    // SetDimensions then gives it a geometry within `capacity` without writing a byte. From then
    // on the memory is the image's own: operations that fill the image write into it while it is
    // large enough, one that needs more lets go of it for new memory, and so do ReleaseBuffer and
    // destruction. InvalidParameter for null storage (which is dropped, so its deleter runs).
    Error TakeStorage(std::shared_ptr<unsigned char> storage, unsigned int capacity);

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
    // 0 for a value that names no pixel format.
    static unsigned int DetermineBitsPerPixel(PixelFormat format);

    // Set by whoever fills the image (a camera's stream) after writing the pixels.
    void SetTimeStamp(const TimeStamp& timeStamp);
    void SetMetadata(const ImageMetadata& metadata);
    // Refused with InvalidParameter when above GetDataSize().
    Error SetReceivedDataSize(unsigned int receivedDataSize);

  private:
    friend class ImageCopyPool;
    // Makes `storage` of `capacity` bytes this image's own memory, letting go of the old.
    void AdoptStorage(std::shared_ptr<unsigned char> storage, unsigned int capacity) noexcept;
    // Makes this image hold at least `size` bytes: reuses its memory when large enough, grows
    // owned memory (zeroed when `zero`), refuses a caller's buffer that is too small.
    Error Reserve(unsigned int size, bool zero);
    void FreeOwned() noexcept;

    unsigned int m_rows = 0;
    unsigned int m_cols = 0;
    unsigned int m_stride = 0;
    PixelFormat m_pixelFormat = PixelFormat::PixelFormatMono8;
    BayerTileFormat m_bayerFormat = BayerTileFormat::None;
    std::shared_ptr<unsigned char> m_storage;  // owned memory; empty for a caller's buffer
    unsigned char* m_pData = nullptr;          // m_storage's memory or the caller's buffer
    unsigned int m_capacity = 0;               // bytes available at m_pData
    unsigned int m_dataSize = 0;
    unsigned int m_receivedDataSize = 0;
    bool m_ownsData = true;
    unsigned int m_blockId = 0;
    ColorProcessingAlgorithm m_colorProcessing = ColorProcessingAlgorithm::Default;
    ImageMetadata m_metadata{};
    TimeStamp m_timeStamp{};
    Error m_constructionError;
};

// Pixel memory for a stream of deep copies (the images handed to image callbacks): a copy goes
// into memory that an earlier copy used once no image, view or other holder of that memory's
// storage is left, so that steady delivery maps and faults in nothing. Keeps up to `maxIdle`
// idle buffers; the ones in use are not counted, so the pool grows to the frames in flight.
// Thread-safe; images made from it may outlive it.
class ORLEX_API ImageCopyPool {
  public:
    explicit ImageCopyPool(unsigned int maxIdle = 4);
    ~ImageCopyPool();
    ImageCopyPool(const ImageCopyPool&) = delete;
    ImageCopyPool& operator=(const ImageCopyPool&) = delete;

    // Makes `dest` a deep copy of `src` (as DeepCopy does) in memory of its own from the pool.
    // `dest` must own its memory (not be over a caller's buffer).
    Error Copy(const Image& src, Image& dest);
    // Idle buffers held now.
    unsigned int IdleBuffers() const;

  private:
    struct State;
    struct ReturnToPool;
    std::shared_ptr<State> m_state;
};

}  // namespace Orlex
