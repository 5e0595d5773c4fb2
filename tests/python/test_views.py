"""Image views: colours, palettes, rectangles, bitmaps, bitmap sources and writeable bitmaps."""

import copy
import gc

import numpy
import pytest

import orlex

BPF = orlex.BitmapPixelFormat
MPF = orlex.MediaPixelFormat


def test_colors_and_palettes():
    grey = orlex.Color.FromArgb(128, 64, 32)
    assert (grey.A, grey.R, grey.G, grey.B) == (255, 128, 64, 32)
    assert grey == orlex.Color(255, 128, 64, 32) and grey != orlex.Color()
    for bad in ((256, 0, 0), (0, -1, 0), (0, 0, 1000)):
        with pytest.raises(ValueError):
            orlex.Color.FromArgb(*bad)
    with pytest.raises(TypeError):
        grey.R = 256
    assert grey.R == 128

    palette = orlex.ColorPalette(3)
    entries = palette.Entries
    assert len(entries) == 3 and entries[0] == orlex.Color()
    entries[1] = grey
    entries.append(orlex.Color.FromArgb(1, 2, 3))
    assert len(palette.Entries) == 4 and palette.Entries[1] == grey
    # Elements are copies: changing one changes nothing until it is assigned back.
    entry = palette.Entries[2]
    entry.R = 9
    assert palette.Entries[2].R == 0
    twin = copy.copy(palette)
    twin.Entries[0] = grey
    assert palette.Entries[0] == orlex.Color()
    palette.Entries = [grey, grey]
    assert entries == [grey, grey]
    with pytest.raises(ValueError):
        orlex.ColorPalette(-1)


@pytest.mark.parametrize("fmt,channels", [
    (BPF.Format8bppIndexed, None), (BPF.Format24bppRgb, 3), (BPF.Format32bppRgb, 4)])
def test_bitmap_shares_the_memory_it_is_made_over(fmt, channels):
    width, height = 5, 3
    row = width * (channels or 1)
    stride = row + 3
    memory = numpy.zeros((height, stride), numpy.uint8)
    bitmap = orlex.Bitmap(width, height, stride, fmt, memory)
    assert (bitmap.Width, bitmap.Height, bitmap.Stride) == (width, height, stride)
    assert bitmap.PixelFormat is fmt
    assert bitmap.Scan0 == memory.ctypes.data
    assert bitmap.HorizontalResolution == 96.0 and bitmap.VerticalResolution == 96.0
    pixels = numpy.asarray(bitmap)
    assert pixels.dtype == numpy.uint8 and pixels.flags.writeable
    if channels is None:
        assert pixels.shape == (height, width) and pixels.strides == (stride, 1)
    else:
        assert pixels.shape == (height, width, channels)
        assert pixels.strides == (stride, channels, 1)
    # Writes in either direction show in the other: nothing is copied.
    memory[2, 0:row] = numpy.arange(row) + 10
    assert numpy.array_equal(pixels[2].reshape(-1), numpy.arange(row) + 10)
    pixels[1, 4] = 200
    assert memory[1, 4 * (channels or 1)] == 200
    # Padding bytes past the row are not part of the array.
    memory[:, row:] = 77
    assert 77 not in numpy.asarray(bitmap)
    if channels is None:
        assert bitmap.GetPixel(4, 1) == orlex.Color(255, 0, 0, 0)  # the black palette
        assert len(bitmap.Palette.Entries) == 256
    else:
        memory[0, 0:3] = (1, 2, 3)  # bytes B G R
        assert bitmap.GetPixel(0, 0) == orlex.Color(255, 3, 2, 1)
        assert len(bitmap.Palette.Entries) == 0
    for x, y in ((width, 0), (0, height), (-1, 0)):
        with pytest.raises(IndexError):
            bitmap.GetPixel(x, y)


def test_bitmap_and_its_arrays_keep_the_memory_alive():
    memory = bytearray(range(16))
    bitmap = orlex.Bitmap(4, 4, 4, BPF.Format8bppIndexed, memory)
    with pytest.raises(BufferError):
        memory.extend(b"x")  # held: the buffer cannot move while the bitmap uses it
    pixels = numpy.asarray(bitmap)
    del memory, bitmap
    gc.collect()
    assert pixels[3, 3] == 15 and pixels[0, 1] == 1
    pixels[0, 0] = 99
    assert pixels[0, 0] == 99


def test_the_palette_is_a_copy_that_takes_effect_when_set_back():
    memory = numpy.array([[0, 1, 2]], numpy.uint8)
    bitmap = orlex.Bitmap(3, 1, 3, BPF.Format8bppIndexed, memory)
    palette = bitmap.Palette
    palette.Entries[2] = orlex.Color.FromArgb(10, 20, 30)
    assert bitmap.GetPixel(2, 0) == orlex.Color(255, 0, 0, 0)
    bitmap.Palette = palette
    assert bitmap.GetPixel(2, 0) == orlex.Color(255, 10, 20, 30)
    with pytest.raises(ValueError):
        bitmap.Palette = orlex.ColorPalette(257)
    assert bitmap.GetPixel(2, 0) == orlex.Color(255, 10, 20, 30)
    # Indices past a short palette read as transparent black.
    bitmap.Palette = orlex.ColorPalette(1)
    assert bitmap.GetPixel(2, 0) == orlex.Color()


@pytest.mark.parametrize("args,memory", [
    ((4, 2, 4, BPF.Format8bppIndexed), bytearray(7)),  # below (rows - 1) x stride + row
    ((4, 2, 3, BPF.Format8bppIndexed), bytearray(8)),  # stride below the row
    ((4, 2, 12, BPF.Format24bppRgb), bytearray(23)),
    ((-1, 2, 4, BPF.Format8bppIndexed), bytearray(8)),
    ((4, 2, 4, BPF.Undefined), bytearray(8)),
    ((4, 2, 4, 0x12345), bytearray(8)),
    ((4, 2, 4, BPF.Format8bppIndexed), bytes(8)),  # read-only memory
    ((4, 2, 4, BPF.Format8bppIndexed), numpy.zeros((2, 8), numpy.uint8)[:, ::2]),  # strided
    ((4, 2, 4, BPF.Format8bppIndexed), None),
])
def test_bitmaps_over_unfit_memory_are_refused(args, memory):
    with pytest.raises(ValueError):
        orlex.Bitmap(*args, memory)


def test_bitmap_fits_exactly_sized_memory_and_empty_bitmaps_need_none():
    tight = bytearray(9 + 5)  # the last row without padding
    assert numpy.asarray(orlex.Bitmap(5, 2, 9, BPF.Format8bppIndexed, tight)).shape == (2, 5)
    with pytest.raises(ValueError):
        orlex.Bitmap(5, 2, 9, BPF.Format8bppIndexed, tight[:-1])
    empty = orlex.Bitmap(0, 0, 0, BPF.Format24bppRgb, None)
    assert numpy.asarray(empty).shape == (0, 0, 3)


def test_bitmap_source_copies_the_pixels_and_is_read_only():
    rows = numpy.arange(2 * 8, dtype=numpy.uint8).reshape(2, 8)
    source = orlex.BitmapSource.Create(2, 2, 96.0, 72.0, MPF.Bgr24, None, rows, 8)
    assert (source.PixelWidth, source.PixelHeight, source.Stride) == (2, 2, 8)
    assert (source.DpiX, source.DpiY, source.Format, source.Palette) == (96.0, 72.0, MPF.Bgr24,
                                                                         None)
    pixels = numpy.asarray(source)
    assert pixels.shape == (2, 2, 3) and pixels.strides == (8, 3, 1)
    assert pixels[1, 1].tolist() == [11, 12, 13]
    rows[1, 3] = 0
    assert pixels[1, 1, 0] == 11  # a copy: later changes of the buffer do not reach it
    assert not pixels.flags.writeable
    with pytest.raises(ValueError):
        pixels[0, 0, 0] = 1
    # bufferSize takes a prefix; the last row needs no padding.
    short = orlex.BitmapSource.Create(3, 2, 96, 96, MPF.Gray8, None, bytes(range(10)), 7, 4)
    assert numpy.asarray(short).tolist() == [[0, 1, 2], [4, 5, 6]]


@pytest.mark.parametrize("args", [
    (2, 2, 96, 96, MPF.Gray8, None, bytes(3), 2),  # too few bytes
    (2, 2, 96, 96, MPF.Gray8, None, bytes(4), 1),  # stride below the row
    (2, 2, 96, 96, MPF.Default, None, bytes(4), 2),
    (2, 2, 0, 96, MPF.Gray8, None, bytes(4), 2),
    (-2, 2, 96, 96, MPF.Gray8, None, bytes(4), 2),
    (2, 2, 96, 96, MPF.Gray8, orlex.ColorPalette(2), bytes(4), 2),
    (2, 2, 96, 96, MPF.Gray8, None, bytes(4), 5, 2),  # bufferSize beyond the buffer
    (2, 2, 96, 96, MPF.Gray8, None, bytes(4), -1, 2),
    (2, 2, 96, 96, MPF.Gray8, None, bytes(4), 3, 2),  # bufferSize below the rows
    (2, 2, 96, 96, MPF.Gray8, None, None, 2),
])
def test_bitmap_sources_refuse_bad_arguments(args):
    with pytest.raises(ValueError):
        orlex.BitmapSource.Create(*args)


def test_a_palette_argument_that_is_no_palette_is_a_type_error():
    with pytest.raises(TypeError):
        orlex.WriteableBitmap(2, 2, 96, 96, MPF.Gray8, [orlex.Color()])
    with pytest.raises(TypeError):
        orlex.BitmapSource.Create(2, 2, 96, 96, MPF.Gray8, 5, bytes(4), 2)


def test_writeable_bitmap_back_buffer_dirty_rects_and_locking():
    bitmap = orlex.WriteableBitmap(641, 2, 96.0, 96.0, MPF.Bgr24, None)
    assert isinstance(bitmap, orlex.BitmapSource)
    assert bitmap.BackBufferStride == 1924 and bitmap.Stride == 1924
    assert not bitmap.IsLocked
    with pytest.raises(RuntimeError):
        bitmap.BackBuffer()
    with pytest.raises(RuntimeError):
        bitmap.AddDirtyRect(orlex.Int32Rect(0, 0, 1, 1))
    with pytest.raises(RuntimeError):
        bitmap.Unlock()
    bitmap.Lock()
    back = bitmap.BackBuffer()
    assert back.shape == (2, 641, 3) and back.strides == (1924, 3, 1) and back.flags.writeable
    back[1, 640] = (7, 8, 9)
    rects = bitmap.DirtyRects
    bitmap.AddDirtyRect(orlex.Int32Rect(0, 0, 641, 2))
    for outside in (orlex.Int32Rect(0, 0, 642, 2), orlex.Int32Rect(-1, 0, 1, 1),
                    orlex.Int32Rect(0, 1, 1, 2)):
        with pytest.raises(IndexError):
            bitmap.AddDirtyRect(outside)
    bitmap.Unlock()
    assert rects == [orlex.Int32Rect(0, 0, 641, 2)]
    with pytest.raises(TypeError):
        rects.append(orlex.Int32Rect())
    with pytest.raises(TypeError):
        rects.clear()
    front = numpy.asarray(bitmap)
    assert front[1, 640].tolist() == [7, 8, 9] and not front.flags.writeable
    del bitmap, rects
    gc.collect()
    assert back[1, 640].tolist() == [7, 8, 9]


@pytest.mark.parametrize("args", [
    (2, 2, 96, 96, MPF.Default, None), (-1, 2, 96, 96, MPF.Gray8, None),
    (2, 2, 96, -1, MPF.Gray8, None), (2, 2, 96, 96, MPF.Gray8, orlex.ColorPalette()),
])
def test_writeable_bitmaps_refuse_bad_arguments(args):
    with pytest.raises(ValueError):
        orlex.WriteableBitmap(*args)


def test_bits_per_pixel_of_both_format_families():
    assert [orlex.BitsPerPixel(f) for f in (BPF.Undefined, BPF.Format8bppIndexed,
                                            BPF.Format24bppRgb, BPF.Format32bppRgb)] == \
        [0, 8, 24, 32]
    assert [orlex.BitsPerPixel(f) for f in (MPF.Default, MPF.Gray8, MPF.Bgr24, MPF.Bgr32)] == \
        [0, 8, 24, 32]


def mono8(rows, cols):
    return orlex.ManagedImage.FromArray(
        (numpy.arange(rows * cols) % 251).astype(numpy.uint8).reshape(rows, cols))


def test_an_images_bitmap_shares_its_pixels_and_outlives_it():
    image = mono8(480, 640)
    bitmap = image.bitmap
    assert bitmap.PixelFormat is BPF.Format8bppIndexed
    assert (bitmap.Width, bitmap.Height, bitmap.Stride) == (640, 480, image.stride)
    assert bitmap.Palette.Entries[128] == orlex.Color(255, 128, 128, 128)
    assert image.bitmap is bitmap  # the accessor makes nothing new
    pixels = numpy.asarray(bitmap)
    assert numpy.array_equal(pixels, numpy.asarray(image))
    numpy.asarray(image)[5, 7] = 3
    assert pixels[5, 7] == 3 and bitmap.GetPixel(7, 5) == orlex.Color(255, 3, 3, 3)
    expected = pixels.copy()
    image.Dispose()
    del image, bitmap
    gc.collect()
    assert numpy.array_equal(pixels, expected)


@pytest.mark.parametrize("fmt,bitmap_format,media_format", [
    (orlex.PixelFormat.PixelFormatMono8, BPF.Format8bppIndexed, MPF.Gray8),
    (orlex.PixelFormat.PixelFormatRaw8, BPF.Format8bppIndexed, MPF.Gray8),
    (orlex.PixelFormat.PixelFormatBgr, BPF.Format24bppRgb, MPF.Bgr24),
    (orlex.PixelFormat.PixelFormatBgru, BPF.Format32bppRgb, MPF.Bgr32),
    (orlex.PixelFormat.PixelFormatRgb, None, None),
    (orlex.PixelFormat.PixelFormatMono16, None, None),
])
def test_views_of_each_image_format(fmt, bitmap_format, media_format):
    image = orlex.ManagedImage(4, 6, fmt)
    if bitmap_format is None:
        assert image.bitmap is None
    else:
        assert image.bitmap.PixelFormat is bitmap_format
    if fmt == orlex.PixelFormat.PixelFormatRaw8:
        return  # no conversion produces raw data
    # The WPF conversions convert into the process-wide default output format.
    previous = orlex.ManagedImage.defaultOutputPixelFormat
    orlex.ManagedImage.defaultOutputPixelFormat = fmt
    try:
        dest = orlex.ManagedImage()
        image.ConvertToBitmapSource(dest)
        image.ConvertToWriteAbleBitmap(dest)
    finally:
        orlex.ManagedImage.defaultOutputPixelFormat = previous
    assert dest.pixelFormat == fmt
    for view in (dest.bitmapsource, dest.writeableBitmap):
        if media_format is None:
            assert view is None
        else:
            assert view.Format is media_format and (view.PixelWidth, view.PixelHeight) == (6, 4)
            assert view.DpiX == 96.0 and view.DpiY == 96.0


def test_conversions_into_wpf_views_make_new_snapshots():
    source = orlex.ManagedImage(2, 3, orlex.PixelFormat.PixelFormatRgb)
    source.SetData(bytes(range(18)))
    dest = orlex.ManagedImage()
    bitmap_before = dest.bitmap
    source.ConvertToBitmapSource(dest)
    assert dest.pixelFormat == orlex.PixelFormat.PixelFormatBgr
    assert dest.bitmapsource.Format is MPF.Bgr24 and dest.bitmapsource.DpiX == 96.0
    assert dest.bitmap is bitmap_before
    # Bytes R G B become B G R.
    assert numpy.asarray(dest.bitmapsource)[0, 0].tolist() == [2, 1, 0]

    source.ConvertToWriteAbleBitmap(dest)
    first = dest.writeableBitmap
    source.SetData(bytes(range(100, 118)))
    source.ConvertToWriteAbleBitmap(dest)
    second = dest.writeableBitmap
    assert first is not second
    assert numpy.asarray(first)[0, 0].tolist() == [2, 1, 0]
    assert numpy.asarray(second)[0, 0].tolist() == [102, 101, 100]
    assert first.DirtyRects == [orlex.Int32Rect(0, 0, 3, 2)] and not first.IsLocked


def test_writeable_bitmap_rows_of_an_odd_stride_image_do_not_shear():
    rows, cols, stride = 3, 641, 1923
    data = (numpy.arange(rows * stride) % 253).astype(numpy.uint8)
    image = orlex.ManagedImage(rows, cols, stride, data, rows * stride,
                               orlex.PixelFormat.PixelFormatBgr)
    dest = orlex.ManagedImage()
    image.ConvertToWriteAbleBitmap(dest)
    view = dest.writeableBitmap
    assert view.BackBufferStride == 1924
    expected = data.reshape(rows, stride)[:, :cols * 3].reshape(rows, cols, 3)
    assert numpy.array_equal(numpy.asarray(view), expected)
