/*
 * Allocates pixel memory and keeps an image's geometry, sizes and ownership flag in step with it
 * while the image is filled, copied, given foreign memory or emptied. SetDimensions, SetData and
 * DeepCopy all obtain room through Reserve, which keeps the current memory, refuses a caller's
 * buffer that is too small, or swaps in a new block through AdoptStorage. They change sizes and
 * geometry only after Reserve succeeds, so a refused call leaves the image as it was. m_pData
 * points into m_storage or into a caller's buffer, and m_ownsData tells which. Two atomics hold
 * the process-wide defaults.
 */
#include <Orlex/Image.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "native/image/src/PixelFormatInfo.h"
#include "native/image/src/PixelStorage.h"
#include "native/image/src/convert/Convert.h"

namespace Orlex {

namespace {

// Pixel memory is aligned for wide loads and stores.
constexpr std::align_val_t kAlignment{64};

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Buffers from this size on are mapped on their own, aligned to 2 MiB and backed by huge pages
// where the kernel allows it: a 5 MP frame and its conversion span thousands of 4 KiB pages,
// more than the TLB holds, so every page would cost a table walk as the frame streams through.
// Fresh mappings are already zeroed.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// AllocatePixels and FreePixels both compare the size with this limit to choose between operator
// new and a mapping, so the two tests must stay identical.
constexpr std::size_t kMappedMinimum = std::size_t(4) << 20;
constexpr std::size_t kPage = 4096;

// Rounds up to whole 4096-byte pages, the unit in which memory is mapped and unmapped. For example
// 4194305 bytes (4 MiB + 1) become 1025 pages, 4198400 bytes.
std::size_t MappedBytes(std::size_t size) {
    return (size + kPage - 1) / kPage * kPage;
}

// Returns null on failure instead of throwing. `zeroed` becomes true only for a fresh mapping;
// memory from operator new has undefined contents, which the caller must clear if it matters. The
// block has to go back through FreePixels with the same `size`.
unsigned char* AllocatePixels(std::size_t size, bool& zeroed) {
    zeroed = false;
    if (size < kMappedMinimum) {
        return static_cast<unsigned char*>(::operator new[](size, kAlignment, std::nothrow));
    }
    const std::size_t bytes = MappedBytes(size);
    // mmap promises page alignment only, so 2 MiB more than needed is mapped; an aligned block of
    // `bytes` then fits wherever the region starts.
    void* region = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return nullptr;
    }
    // Keep the 2 MiB-aligned part and return the rest.
    auto* begin = static_cast<unsigned char*>(region);
    // Distance to the next 2 MiB boundary. A region starting 4096 bytes past a boundary gives lead
    // = 2093056, leaving 4096 bytes to unmap at the end; one that starts on a boundary gives 0
    // through the outer modulo, and the whole extra 2 MiB goes from the end.
    const std::size_t lead =
        (kHugePage - reinterpret_cast<uintptr_t>(begin) % kHugePage) % kHugePage;
    if (lead > 0) {
        ::munmap(begin, lead);
    }
    ::munmap(begin + lead + bytes, kHugePage - lead);  // never empty: lead < kHugePage
    unsigned char* pixels = begin + lead;
    // Only whole huge pages are advised, so a partial last one costs no memory beyond the image.
    (void)::madvise(pixels, size / kHugePage * kHugePage, MADV_HUGEPAGE);
    // Holds whether or not madvise succeeded: the advice affects only the page size, so its result
    // is ignored.
    zeroed = true;
    return pixels;
}

// `size` must be the value given to AllocatePixels, since nothing in the block records how it was
// obtained. A different size could pick the wrong way of freeing or unmap the wrong length.
void FreePixels(unsigned char* pixels, std::size_t size) noexcept {
    if (size < kMappedMinimum) {
        ::operator delete[](pixels, kAlignment);
    } else {
        ::munmap(pixels, MappedBytes(size));
    }
}
#else
// Without huge page support every size comes from aligned operator new, so `zeroed` is always
// false and Reserve clears the memory itself when asked to.
unsigned char* AllocatePixels(std::size_t size, bool& zeroed) {
    zeroed = false;
    return static_cast<unsigned char*>(::operator new[](size, kAlignment, std::nothrow));
}

// The aligned form of delete must match the aligned new above. The size is accepted only to keep
// one signature for both variants.
void FreePixels(unsigned char* pixels, std::size_t) noexcept {
    ::operator delete[](pixels, kAlignment);
}
#endif

}  // namespace

namespace detail {

// Gives code outside this file's unnamed namespace a raw block without an owner. The caller keeps
// the size, because FreePixelBlock needs it again.
unsigned char* AllocatePixelBlock(std::size_t size, bool& zeroed) {
    return AllocatePixels(size, zeroed);
}

void FreePixelBlock(unsigned char* pixels, std::size_t size) noexcept {
    FreePixels(pixels, size);
}

// Frees pixel memory of `size` bytes when the last holder of its storage lets go.
struct PixelDeleter {
    // The size as requested, not rounded to pages; FreePixels repeats the rounding itself.
    std::size_t size;
    void operator()(unsigned char* pixels) const noexcept { FreePixels(pixels, size); }
};

// Wraps a new block in a shared_ptr that carries its size in the deleter. Both a failed pixel
// allocation and a failed control block allocation come back as null, so callers have one failure
// to test and no exception to catch.
std::shared_ptr<unsigned char> AllocatePixelStorage(std::size_t size, bool& zeroed) {
    unsigned char* pixels = AllocatePixels(size, zeroed);
    if (pixels == nullptr) {
        return nullptr;
    }
    try {
        return std::shared_ptr<unsigned char>(pixels, PixelDeleter{size});
    } catch (const std::bad_alloc&) {
        return nullptr;  // the deleter has freed the pixels
    }
}

}  // namespace detail

namespace {

// Both defaults are single independent values that publish no other data, so atomic access with
// relaxed ordering is enough for any thread to read or replace them.
std::atomic<int32_t> g_defaultColorProcessing{
    static_cast<int32_t>(ColorProcessingAlgorithm::HQLinear)};
std::atomic<int32_t> g_defaultOutputFormat{static_cast<int32_t>(PixelFormat::PixelFormatBgr)};

// The cast to unsigned prints the bit pattern of negative values: -1 gives 0xFFFFFFFF. The text
// takes 10 characters and a terminator, so 16 bytes suffice.
std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<uint32_t>(value));
    return text;
}

// Catches integers cast to the enum. The range test relies on BGGR being the highest value; a tile
// format added after it would be refused until this bound moves.
bool KnownBayer(BayerTileFormat format) {
    const auto v = static_cast<int32_t>(format);
    return v >= 0 && v <= static_cast<int32_t>(BayerTileFormat::BGGR);
}

// Accepts Default as well, which is valid for a single image. SetDefaultColorProcessing excludes
// it separately.
bool KnownAlgorithm(ColorProcessingAlgorithm algorithm) {
    const auto v = static_cast<int32_t>(algorithm);
    return v >= 0 && v <= static_cast<int32_t>(ColorProcessingAlgorithm::WeightedDirectional);
}

// The geometry rules of SetDimensions; on success `size` is stride x rows.
Error CheckGeometry(unsigned int rows, unsigned int cols, unsigned int stride, PixelFormat format,
                    BayerTileFormat bayer, unsigned int& size) {
    using detail::PixelFormatName;
    // The format is checked first because the row size below is derived from it.
    if (!detail::Describe(format).known) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Pixel format " + Hex(static_cast<int32_t>(format)) +
                               " is not a pixel format this library knows");
    }
    if (!KnownBayer(bayer)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Bayer tile format " + std::to_string(static_cast<int32_t>(bayer)) +
                               " is not one of None, RGGB, GRBG, GBRG, BGGR");
    }
    if (rows == 0 || cols == 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Image of " + std::to_string(rows) + " rows x " + std::to_string(cols) +
                               " columns: both dimensions must be at least 1");
    }
    // Computed in 64 bits, so a huge column count is compared at its true size and cannot wrap to
    // a small one that the stride would satisfy.
    const uint64_t rowBytes = detail::RowBytes(format, cols);
    if (stride < rowBytes) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Stride " + std::to_string(stride) + " is below the row size " +
                               std::to_string(rowBytes) + " of " + std::to_string(cols) +
                               " columns of " + PixelFormatName(format));
    }
    // Widened before multiplying: 65536 x 65536 is 4294967296, one above the limit, and would wrap
    // to 0 in 32 bits and pass as an empty image.
    const uint64_t total = uint64_t{stride} * rows;
    if (total > std::numeric_limits<unsigned int>::max()) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Stride " + std::to_string(stride) + " x " + std::to_string(rows) +
                               " rows = " + std::to_string(total) +
                               " bytes exceeds the largest image of " +
                               std::to_string(std::numeric_limits<unsigned int>::max()) + " bytes");
    }
    size = static_cast<unsigned int>(total);
    return {};
}

}  // namespace

namespace detail {

// Takes unchecked values too: anything without a case is given as its hexadecimal number, so error
// messages can name a format that was just refused.
std::string PixelFormatName(PixelFormat format) {
    using P = PixelFormat;
    switch (format) {
        case P::PixelFormatMono8:
            return "PixelFormatMono8";
        case P::PixelFormat411Yuv8:
            return "PixelFormat411Yuv8";
        case P::PixelFormat422Yuv8:
            return "PixelFormat422Yuv8";
        case P::PixelFormat444Yuv8:
            return "PixelFormat444Yuv8";
        case P::PixelFormatRgb8:
            return "PixelFormatRgb";
        case P::PixelFormatMono16:
            return "PixelFormatMono16";
        case P::PixelFormatRgb16:
            return "PixelFormatRgb16";
        case P::PixelFormatSignedMono16:
            return "PixelFormatSignedMono16";
        case P::PixelFormatSignedRgb16:
            return "PixelFormatSignedRgb16";
        case P::PixelFormatRaw8:
            return "PixelFormatRaw8";
        case P::PixelFormatRaw16:
            return "PixelFormatRaw16";
        case P::PixelFormatMono12:
            return "PixelFormatMono12";
        case P::PixelFormatRaw12:
            return "PixelFormatRaw12";
        case P::PixelFormatBgr:
            return "PixelFormatBgr";
        case P::PixelFormatBgru:
            return "PixelFormatBgru";
        case P::PixelFormatRgbu:
            return "PixelFormatRgbu";
        case P::PixelFormatBgr16:
            return "PixelFormatBgr16";
        case P::PixelFormatBgru16:
            return "PixelFormatBgru16";
        case P::PixelFormat422Yuv8Jpeg:
            return "PixelFormat422Yuv8Jpeg";
        default:
            return "unnamed pixel format " + Hex(static_cast<int32_t>(format));
    }
}

// There is no default label, so a compiler that checks enum switches can report an enumerator left
// out here. The return after the switch serves values that name no enumerator.
const char* BayerTileFormatName(BayerTileFormat format) {
    switch (format) {
        case BayerTileFormat::None:
            return "None";
        case BayerTileFormat::RGGB:
            return "RGGB";
        case BayerTileFormat::GRBG:
            return "GRBG";
        case BayerTileFormat::GBRG:
            return "GBRG";
        case BayerTileFormat::BGGR:
            return "BGGR";
    }
    return "unnamed";
}

const char* ColorProcessingName(ColorProcessingAlgorithm algorithm) {
    using C = ColorProcessingAlgorithm;
    switch (algorithm) {
        case C::Default:
            return "Default";
        case C::NoColorProcessing:
            return "NoColorProcessing";
        case C::NearestNeighbor:
            return "NearestNeighbor";
        case C::EdgeSensing:
            return "EdgeSensing";
        case C::HQLinear:
            return "HQLinear";
        case C::Rigorous:
            return "Rigorous";
        case C::IPP:
            return "IPP";
        case C::Directional:
            return "Directional";
        case C::WeightedDirectional:
            return "WeightedDirectional";
    }
    return "unnamed";
}

}  // namespace detail

Image::Image() = default;

// The format is stored before any check, so an image left empty by refused arguments still reports
// the format asked for, while its Bayer tile stays None.
Image::Image(unsigned int rows, unsigned int cols, PixelFormat format, BayerTileFormat bayerFormat)
    : m_pixelFormat(format) {
    // Only 0 x 0 is the deliberate empty image. With a single zero, such as 0 x 640, the arguments
    // go on to SetDimensions and are refused there.
    if (rows == 0 && cols == 0 && detail::Describe(format).known && KnownBayer(bayerFormat)) {
        m_bayerFormat = bayerFormat;  // the empty image asked for
        return;
    }
    // Clamps rather than truncates: a row of 5000000000 bytes gives a stride of 4294967295, which
    // CheckGeometry then refuses as below the row size, instead of a wrapped 705032704.
    const unsigned int stride = static_cast<unsigned int>(
        std::min<uint64_t>(detail::RowBytes(format, cols), std::numeric_limits<unsigned>::max()));
    // During construction this virtual call reaches Image's own SetDimensions, never an override
    // in a derived class.
    m_constructionError = SetDimensions(rows, cols, stride, format, bayerFormat);
}

Image::Image(unsigned char* pData, unsigned int dataSize) {
    if (pData == nullptr) {
        m_constructionError =
            ORLEX_ERROR(ErrorType::InvalidParameter, "Image was given no buffer (null pointer, " +
                                                         std::to_string(dataSize) + " bytes)");
        return;
    }
    m_pData = pData;
    m_capacity = dataSize;
    // The data size covers the whole buffer although the image is still 0 x 0. SetDimensions later
    // narrows it to stride x rows.
    m_dataSize = dataSize;
    m_receivedDataSize = dataSize;
    m_ownsData = false;
}

Image::Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* pData,
             unsigned int dataSize, PixelFormat format, BayerTileFormat bayerFormat)
    : Image(rows, cols, stride, pData, dataSize, dataSize, format, bayerFormat) {}

// The members are assigned only after every check has passed, so each early return leaves an empty
// image that owns its (absent) memory and no longer refers to the caller's buffer.
Image::Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* pData,
             unsigned int dataSize, unsigned int receivedDataSize, PixelFormat format,
             BayerTileFormat bayerFormat)
    : m_pixelFormat(format) {
    unsigned int size = 0;
    if (pData == nullptr) {
        m_constructionError =
            ORLEX_ERROR(ErrorType::InvalidParameter, "Image was given no buffer (null pointer, " +
                                                         std::to_string(dataSize) + " bytes)");
        return;
    }
    if (receivedDataSize > dataSize) {
        m_constructionError =
            ORLEX_ERROR(ErrorType::InvalidParameter,
                        "Received data size " + std::to_string(receivedDataSize) +
                            " is above the buffer's " + std::to_string(dataSize) + " bytes");
        return;
    }
    m_constructionError = CheckGeometry(rows, cols, stride, format, bayerFormat, size);
    if (m_constructionError != ErrorType::Ok) {
        return;
    }
    if (size > dataSize) {
        m_constructionError =
            ORLEX_ERROR(ErrorType::BufferTooSmall,
                        "The caller's buffer of " + std::to_string(dataSize) +
                            " bytes is below stride " + std::to_string(stride) + " x " +
                            std::to_string(rows) + " rows = " + std::to_string(size) + " bytes");
        return;
    }
    m_rows = rows;
    m_cols = cols;
    m_stride = stride;
    m_bayerFormat = bayerFormat;
    m_pData = pData;
    m_capacity = dataSize;
    // The full buffer size, not stride x rows as after SetDimensions. With stride 640, 480 rows
    // and a 400000-byte buffer, GetDataSize returns 400000 rather than 307200, and DeepCopy copies
    // all of it.
    m_dataSize = dataSize;
    m_receivedDataSize = receivedDataSize;
    m_ownsData = false;
}

// Starting from the empty image makes the copy own its memory even when `other` lies over a
// caller's buffer. The construction error of `other` is not carried over.
Image::Image(const Image& other) : Image() {
    (void)DeepCopy(&other);
}

// Unlike a direct DeepCopy, which refuses with BufferTooSmall, assignment drops a caller's buffer
// that cannot hold the source. One that is large enough is kept and written into.
Image& Image::operator=(const Image& other) {
    if (this != &other) {
        if (!m_ownsData && m_capacity < other.m_dataSize) {
            (void)ReleaseBuffer();  // a caller's buffer too small for the copy: own one instead
        }
        (void)DeepCopy(&other);
    }
    return *this;
}

// Destroying m_storage gives up this image's share of owned memory. For a caller's buffer
// m_storage is empty, so nothing is freed.
Image::~Image() = default;

Error Image::GetConstructionError() const {
    return m_constructionError;
}

std::shared_ptr<unsigned char> Image::GetDataStorage() const {
    if (m_ownsData) {
        return m_storage;
    }
    // A caller's buffer: the pointer, with no owner behind it.
    return std::shared_ptr<unsigned char>(std::shared_ptr<unsigned char>(), m_pData);
}

// Resets only the memory members. Geometry and data size still describe the old memory afterwards,
// so the caller has to clear or replace them, as ReleaseBuffer does.
void Image::FreeOwned() noexcept {
    m_storage.reset();  // freed here unless a view or another holder still shares it
    m_pData = nullptr;
    m_capacity = 0;
    // Also turns an image over a caller's buffer into an owning one, so that it may allocate from
    // now on.
    m_ownsData = true;
}

void Image::AdoptStorage(std::shared_ptr<unsigned char> storage, unsigned int capacity) noexcept {
    FreeOwned();
    // Read before the move below, which leaves `storage` null. Since `storage` is held by value,
    // the old memory can be let go first even if it is the same block.
    m_pData = storage.get();
    m_storage = std::move(storage);
    m_capacity = m_pData != nullptr ? capacity : 0;
    m_ownsData = true;
}

// Does not carry pixels over: when new memory is taken the old contents are gone. `zero` concerns
// new memory only; reused memory keeps its bytes. On failure the image still has its former
// memory, because the new block is allocated before the old one is let go.
Error Image::Reserve(unsigned int size, bool zero) {
    // A size of 0 always succeeds, even without memory, so an image can take over an empty source
    // without allocating.
    if (size <= m_capacity && (m_pData != nullptr || size == 0)) {
        return {};
    }
    if (!m_ownsData) {
        return ORLEX_ERROR(ErrorType::BufferTooSmall,
                           "The caller's buffer of " + std::to_string(m_capacity) +
                               " bytes is below the " + std::to_string(size) +
                               " bytes the image needs");
    }
    bool zeroed = false;
    std::shared_ptr<unsigned char> fresh = detail::AllocatePixelStorage(size, zeroed);
    if (fresh == nullptr) {
        return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                           "Could not allocate " + std::to_string(size) + " bytes of pixels");
    }
    // Skips clearing a fresh mapping, which would touch each page of a large frame for nothing.
    if (zero && !zeroed) {
        std::memset(fresh.get(), 0, size);
    }
    AdoptStorage(std::move(fresh), size);
    return {};
}

Error Image::SetDimensions(unsigned int rows, unsigned int cols, unsigned int stride,
                           PixelFormat pixelFormat, BayerTileFormat bayerFormat) {
    unsigned int size = 0;
    Error error = CheckGeometry(rows, cols, stride, pixelFormat, bayerFormat, size);
    if (error != ErrorType::Ok) {
        return error;
    }
    // Asks for zeroed memory because nothing is written here, and uninitialised bytes would
    // otherwise be readable through GetData.
    error = Reserve(size, true);
    if (error != ErrorType::Ok) {
        return error;
    }
    m_rows = rows;
    m_cols = cols;
    m_stride = stride;
    m_pixelFormat = pixelFormat;
    m_bayerFormat = bayerFormat;
    m_dataSize = size;
    // Counts the frame as fully received. Whoever fills it only partly must call
    // SetReceivedDataSize after this, not before.
    m_receivedDataSize = size;
    return {};
}

void Image::GetDimensions(unsigned int* pRows, unsigned int* pCols, unsigned int* pStride,
                          PixelFormat* pPixelFormat, BayerTileFormat* pBayerFormat) const {
    if (pRows != nullptr)
        *pRows = m_rows;
    if (pCols != nullptr)
        *pCols = m_cols;
    if (pStride != nullptr)
        *pStride = m_stride;
    if (pPixelFormat != nullptr)
        *pPixelFormat = m_pixelFormat;
    if (pBayerFormat != nullptr)
        *pBayerFormat = m_bayerFormat;
}

Error Image::SetData(const unsigned char* pData, unsigned int dataSize) {
    if (pData == nullptr) {
        return ORLEX_ERROR(
            ErrorType::InvalidParameter,
            "SetData was given no data (null pointer, " + std::to_string(dataSize) + " bytes)");
    }
    // Is 0 for an image without geometry, which therefore accepts data of any size. Data beyond
    // stride x rows is also accepted and counts in the data size.
    const uint64_t needed = uint64_t{m_stride} * m_rows;
    if (dataSize < needed) {
        return ORLEX_ERROR(ErrorType::BufferTooSmall,
                           "Data size " + std::to_string(dataSize) + " is below stride " +
                               std::to_string(m_stride) + " x " + std::to_string(m_rows) +
                               " rows = " + std::to_string(needed) + " bytes");
    }
    // The bytes are already in place when the caller passes the image's own GetData(), so only the
    // sizes change.
    if (pData == m_pData && dataSize <= m_capacity) {
        m_dataSize = dataSize;
        m_receivedDataSize = dataSize;
        return {};
    }
    // The source may lie inside our own memory, which growing would free: copy it out first.
    const bool overlaps = m_pData != nullptr && pData >= m_pData && pData < m_pData + m_capacity;
    // With a capacity of 1000, a source at offset 200 may have at most 800 bytes; 900 would end at
    // 1100 and is refused. A source that passes lies wholly inside the capacity, so Reserve finds
    // enough room and leaves the memory where it is.
    if (overlaps && uint64_t(pData - m_pData) + dataSize > m_capacity) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetData source of " + std::to_string(dataSize) +
                               " bytes overruns the image's own buffer of " +
                               std::to_string(m_capacity) + " bytes");
    }
    // No zeroing, since the copy below overwrites all `dataSize` bytes.
    Error error = Reserve(dataSize, false);
    if (error != ErrorType::Ok) {
        return error;
    }
    // With no bytes to copy m_pData may still be null, and memmove must not be given a null
    // pointer even for length 0.
    if (dataSize > 0) {
        std::memmove(m_pData, pData, dataSize);
    }
    m_dataSize = dataSize;
    m_receivedDataSize = dataSize;
    return {};
}

unsigned int Image::GetRows() const {
    return m_rows;
}
unsigned int Image::GetCols() const {
    return m_cols;
}
unsigned int Image::GetStride() const {
    return m_stride;
}
unsigned int Image::GetBitsPerPixel() const {
    return DetermineBitsPerPixel(m_pixelFormat);
}
PixelFormat Image::GetPixelFormat() const {
    return m_pixelFormat;
}
BayerTileFormat Image::GetBayerTileFormat() const {
    return m_bayerFormat;
}
unsigned char* Image::GetData() {
    return m_pData;
}
const unsigned char* Image::GetData() const {
    return m_pData;
}
unsigned int Image::GetDataSize() const {
    return m_dataSize;
}
unsigned int Image::GetReceivedDataSize() const {
    return m_receivedDataSize;
}

Error Image::SetBlockId(unsigned int blockId) {
    m_blockId = blockId;
    return {};
}

unsigned int Image::GetBlockId() const {
    return m_blockId;
}

Error Image::SetColorProcessing(ColorProcessingAlgorithm algorithm) {
    if (!KnownAlgorithm(algorithm)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Colour processing algorithm " +
                               std::to_string(static_cast<int32_t>(algorithm)) +
                               " is not one of Default (0) .. WeightedDirectional (8)");
    }
    m_colorProcessing = algorithm;
    return {};
}

ColorProcessingAlgorithm Image::GetColorProcessing() const {
    return m_colorProcessing;
}
ImageMetadata Image::GetMetadata() const {
    return m_metadata;
}
TimeStamp Image::GetTimeStamp() const {
    return m_timeStamp;
}
void Image::SetTimeStamp(const TimeStamp& timeStamp) {
    m_timeStamp = timeStamp;
}
void Image::SetMetadata(const ImageMetadata& metadata) {
    m_metadata = metadata;
}

Error Image::SetReceivedDataSize(unsigned int receivedDataSize) {
    // The bound is the data size, not the capacity, which can be larger after the image was reused
    // for a smaller frame.
    if (receivedDataSize > m_dataSize) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Received data size " + std::to_string(receivedDataSize) +
                               " is above the data size " + std::to_string(m_dataSize));
    }
    m_receivedDataSize = receivedDataSize;
    return {};
}

Error Image::TakeStorage(std::shared_ptr<unsigned char> storage, unsigned int capacity) {
    // Checked before anything is released, so a refusal leaves the image with its present memory
    // and geometry.
    if (storage == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "TakeStorage was given no memory (null storage, " +
                               std::to_string(capacity) + " bytes)");
    }
    (void)ReleaseBuffer();
    // `storage` is this call's own reference, so handing an image its own GetDataStorage() works:
    // the release above does not free the block.
    AdoptStorage(std::move(storage), capacity);
    return {};
}

Error Image::DeepCopy(const Image* pSrcImage) {
    if (pSrcImage == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "DeepCopy was given no source image");
    }
    if (pSrcImage == this) {
        return {};
    }
    const Image& src = *pSrcImage;
    // Takes the source's whole data size, which may exceed its stride x rows, and not its
    // capacity.
    const unsigned int size = src.m_pData != nullptr ? src.m_dataSize : 0;
    // The source may be an image over our memory, which growing lets go of: keep it until copied.
    const std::shared_ptr<unsigned char> keep = m_storage;
    Error error = Reserve(size, false);
    if (error != ErrorType::Ok) {
        return error;
    }
    if (size > 0) {
        std::memmove(m_pData, src.m_pData, size);  // the source may be an image over our memory
    }
    m_rows = src.m_rows;
    m_cols = src.m_cols;
    m_stride = src.m_stride;
    m_pixelFormat = src.m_pixelFormat;
    m_bayerFormat = src.m_bayerFormat;
    m_dataSize = size;
    // Keeps the rule that the received size never exceeds the data size, also when a source
    // without memory makes `size` 0.
    m_receivedDataSize = std::min(src.m_receivedDataSize, size);
    m_blockId = src.m_blockId;
    m_colorProcessing = src.m_colorProcessing;
    m_metadata = src.m_metadata;
    m_timeStamp = src.m_timeStamp;
    return {};
}

// Pixel format, Bayer tile, block id, colour processing, metadata and time stamp survive; only
// memory, geometry and sizes are reset.
Error Image::ReleaseBuffer() {
    FreeOwned();
    m_rows = 0;
    m_cols = 0;
    m_stride = 0;
    m_dataSize = 0;
    m_receivedDataSize = 0;
    return {};
}

Error Image::SetDefaultColorProcessing(ColorProcessingAlgorithm algorithm) {
    // Default is refused here, so GetDefaultColorProcessing always names an actual choice; the
    // initial one is HQLinear.
    if (!KnownAlgorithm(algorithm) || algorithm == ColorProcessingAlgorithm::Default) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Colour processing algorithm " +
                               std::to_string(static_cast<int32_t>(algorithm)) +
                               " cannot be the default: choose NoColorProcessing (1) .. "
                               "WeightedDirectional (8)");
    }
    g_defaultColorProcessing.store(static_cast<int32_t>(algorithm), std::memory_order_relaxed);
    return {};
}

ColorProcessingAlgorithm Image::GetDefaultColorProcessing() {
    return static_cast<ColorProcessingAlgorithm>(
        g_defaultColorProcessing.load(std::memory_order_relaxed));
}

Error Image::SetDefaultOutputFormat(PixelFormat format) {
    // Checked when stored, because the one-argument Convert passes the value on without a check of
    // its own.
    if (!detail::IsConversionTarget(format)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           detail::PixelFormatName(format) +
                               " cannot be the default output format: images do not convert "
                               "into it");
    }
    g_defaultOutputFormat.store(static_cast<int32_t>(format), std::memory_order_relaxed);
    return {};
}

Error Image::Convert(Image* pDestImage) const {
    // The default is read once per call, so a change made by another thread during a conversion
    // applies only to later ones.
    return Convert(GetDefaultOutputFormat(), pDestImage);
}

PixelFormat Image::GetDefaultOutputFormat() {
    return static_cast<PixelFormat>(g_defaultOutputFormat.load(std::memory_order_relaxed));
}

unsigned int Image::DetermineBitsPerPixel(PixelFormat format) {
    return detail::Describe(format).bitsPerPixel;
}

}  // namespace Orlex
