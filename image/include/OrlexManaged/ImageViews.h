#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <OrlexManaged/Export.h>

// The presentation views of an image: a bitmap that shares the image's pixel memory, a snapshot
// bitmap source and a writeable bitmap with its own back buffer. Plain objects without a window
// system; a viewer hands their pixels to the screen. Not synchronised: one thread at a time.
namespace OrlexManaged {

// Pixel formats of a Bitmap; the values are those of the GDI+ pixel format numbers.
enum class BitmapPixelFormat : int32_t {
    Undefined = 0,
    Format8bppIndexed = 0x30803,  // 198659
    Format24bppRgb = 0x21808,     // 137224, bytes B G R
    Format32bppRgb = 0x22009,     // 139273, bytes B G R and one unused byte
};

// Pixel formats of a BitmapSource or WriteableBitmap. Default names no format: no view.
enum class MediaPixelFormat : int32_t { Default = 0, Gray8 = 1, Bgr24 = 2, Bgr32 = 3 };

// Bits per pixel of a format; 0 for Undefined / Default.
ORLEX_MANAGED_API int32_t BitsPerPixel(BitmapPixelFormat format);
ORLEX_MANAGED_API int32_t BitsPerPixel(MediaPixelFormat format);

struct ORLEX_MANAGED_API Color {
    uint8_t A = 0;
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    // An opaque colour.
    static Color FromArgb(int32_t red, int32_t green, int32_t blue);
    bool operator==(const Color&) const = default;
};

// A palette; a bitmap hands out copies, which take effect when set back.
class ORLEX_MANAGED_API ColorPalette {
  public:
    ColorPalette() = default;
    explicit ColorPalette(std::size_t entries) : m_entries(entries) {}
    std::vector<Color>& Entries() { return m_entries; }
    const std::vector<Color>& Entries() const { return m_entries; }

  private:
    std::vector<Color> m_entries;
};

struct ORLEX_MANAGED_API Int32Rect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// A bitmap over someone else's pixel memory: reads and writes it directly and copies nothing.
// Given an owner, it holds that owner for its whole life, so that Scan0() stays valid as long as
// the bitmap lives (an image's bitmap() holds the image's pixel storage this way). Without one
// it does not keep the memory alive. An indexed bitmap starts with 256 opaque black palette
// entries.
class ORLEX_MANAGED_API Bitmap {
  public:
    // Throws std::invalid_argument for a negative size, an undefined format, a stride below the
    // row size, or no memory for a nonempty bitmap.
    Bitmap(int32_t width, int32_t height, int32_t stride, BitmapPixelFormat format, void* scan0);
    Bitmap(int32_t width, int32_t height, int32_t stride, BitmapPixelFormat format, void* scan0,
           std::shared_ptr<const void> owner);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Stride() const { return m_stride; }
    BitmapPixelFormat PixelFormat() const { return m_format; }
    // Valid while this bitmap lives when it has an owner; otherwise while the memory's owner
    // keeps it.
    void* Scan0() const { return m_scan0; }
    // The default resolution: 96 dots per inch.
    float HorizontalResolution() const { return 96.0f; }
    float VerticalResolution() const { return 96.0f; }
    // A copy of the palette (empty for formats without one).
    ColorPalette Palette() const { return m_palette; }
    void Palette(const ColorPalette& palette);
    // The colour of a pixel, through the palette for the indexed format. Throws
    // std::out_of_range outside the bitmap.
    Color GetPixel(int32_t x, int32_t y) const;

  private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_stride;
    BitmapPixelFormat m_format;
    void* m_scan0;
    ColorPalette m_palette;
    std::shared_ptr<const void> m_owner;  // keeps the memory at m_scan0 alive, when given
};

// An immutable bitmap holding its own copy of the pixels.
class ORLEX_MANAGED_API BitmapSource {
  public:
    virtual ~BitmapSource() = default;
    BitmapSource(const BitmapSource&) = delete;
    BitmapSource& operator=(const BitmapSource&) = delete;

    // Copies `bufferSize` bytes of rows `stride` bytes apart. Throws std::invalid_argument for
    // a negative size or dpi, the Default format, a palette (none is supported), a stride below
    // the row size, or a buffer smaller than the rows need.
    static std::shared_ptr<BitmapSource> Create(int32_t pixelWidth, int32_t pixelHeight,
                                                double dpiX, double dpiY, MediaPixelFormat format,
                                                const ColorPalette* palette, const void* buffer,
                                                std::size_t bufferSize, int32_t stride);

    int32_t PixelWidth() const { return m_width; }
    int32_t PixelHeight() const { return m_height; }
    double DpiX() const { return m_dpiX; }
    double DpiY() const { return m_dpiY; }
    MediaPixelFormat Format() const { return m_format; }
    // No view carries a palette.
    const ColorPalette* Palette() const { return nullptr; }
    // Bytes from one row of the held pixels to the next.
    int32_t Stride() const { return m_stride; }
    const uint8_t* Pixels() const { return m_pixels.data(); }

  protected:
    BitmapSource(int32_t width, int32_t height, double dpiX, double dpiY, MediaPixelFormat format,
                 int32_t stride);
    std::vector<uint8_t> m_pixels;

  private:
    int32_t m_width;
    int32_t m_height;
    double m_dpiX;
    double m_dpiY;
    MediaPixelFormat m_format;
    int32_t m_stride;
};

// A bitmap with a back buffer that its owner writes while it is locked, rows 4-byte aligned.
class ORLEX_MANAGED_API WriteableBitmap : public BitmapSource {
  public:
    // Throws std::invalid_argument as BitmapSource::Create does.
    WriteableBitmap(int32_t pixelWidth, int32_t pixelHeight, double dpiX, double dpiY,
                    MediaPixelFormat format, const ColorPalette* palette);

    int32_t BackBufferStride() const { return Stride(); }
    // Valid while locked; throws std::logic_error when not locked.
    uint8_t* BackBuffer();
    void Lock();
    // Throws std::logic_error when not locked.
    void Unlock();
    bool IsLocked() const { return m_locked; }
    // Marks a region changed; throws std::logic_error when not locked and std::out_of_range
    // for a rectangle outside the bitmap.
    void AddDirtyRect(const Int32Rect& rect);
    const std::vector<Int32Rect>& DirtyRects() const { return m_dirty; }

  private:
    bool m_locked = false;
    std::vector<Int32Rect> m_dirty;
};

}  // namespace OrlexManaged
