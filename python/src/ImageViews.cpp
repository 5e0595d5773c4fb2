/*
 * Binds the pixel types to Python through pybind11 and lets numpy work on their memory without
 * copying. Pixels come in through HoldBuffer, which pins a Python buffer: a Bitmap keeps that hold
 * and works in the caller's memory, while BitmapSource.Create needs it just for the length of the
 * call. They go out through PixelBuffer, which describes a view's memory as an array of bytes. A
 * WriteableBitmap has to be locked before its back buffer is fetched or a dirty rectangle is
 * added, and unlocked afterwards. Argument errors surface as Python TypeError or ValueError.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "Bindings.h"
#include "Enums.h"
#include "RecordsCommon.h"
#include "Runtime.h"

namespace orlex_py {

using namespace OrlexManaged;

namespace {

// Something for an empty view's buffer to point at: a buffer's address is never null.
uint8_t g_emptyPixel = 0;

// The pixels of a view as an array: (rows, cols) for 8-bit formats, (rows, cols, channels) for
// 24- and 32-bit ones, rows `stride` bytes apart.
py::buffer_info PixelBuffer(const void* pixels, int32_t width, int32_t height, int32_t stride,
                            int32_t bitsPerPixel, bool readOnly) {
    // Whole bytes per pixel, and also the size of the last array axis: 8 bits give 1, 24 give 3,
    // 32 give 4.
    const py::ssize_t channels = bitsPerPixel / 8;
    // Widened before multiplying, so a very wide row cannot overflow 32-bit arithmetic on a 64-bit
    // build.
    const py::ssize_t rowBytes = py::ssize_t{width} * channels;
    // An empty view may carry any stride; its array gets the row size instead.
    const py::ssize_t rowStep = (width > 0 && height > 0) ? stride : rowBytes;
    // Dropping const is what buffer_info's pointer type demands; for read-only views it is the
    // readOnly flag that keeps Python from writing. An empty view or a null pointer gets the
    // address of g_emptyPixel, which is not read through an empty view because its shape has a
    // zero in it.
    void* ptr = (width > 0 && height > 0 && pixels) ? const_cast<void*>(pixels) : &g_emptyPixel;
    // One channel gives a plain (rows, cols) array, so that pixel (x, y) is a[y, x] and not a[y,
    // x, 0].
    if (channels == 1)
        return py::buffer_info(ptr, 1, py::format_descriptor<uint8_t>::format(), 2,
                               {py::ssize_t{height}, py::ssize_t{width}}, {rowStep, py::ssize_t{1}},
                               readOnly);
    // Strides are in bytes, outermost axis first. A 24-bit view 5 wide and 2 high with stride 16
    // gets shape (2, 5, 3) and strides (16, 3, 1): each row shows 15 bytes, and the padding byte
    // after them is stepped over.
    return py::buffer_info(ptr, 1, py::format_descriptor<uint8_t>::format(), 3,
                           {py::ssize_t{height}, py::ssize_t{width}, channels},
                           {rowStep, channels, py::ssize_t{1}}, readOnly);
}

// The pixel memory of a Python buffer (bytes-like, numpy array): one contiguous block. The
// returned object holds the buffer until it is released, which may happen on any thread.
struct HeldBuffer {
    // Copies of a HeldBuffer share this one hold, and the deleter set in HoldBuffer runs when the
    // last owner lets go. That owner may be a Bitmap which has been given the pointer as a
    // shared_ptr<const void>.
    std::shared_ptr<Py_buffer> view;
    void* data() const { return view->buf; }
    // Py_buffer counts len in bytes, not in elements, so it can be compared with strides and row
    // sizes directly, whatever the element type of the array.
    std::size_t size() const { return static_cast<std::size_t>(view->len); }
};

// Must be called with the GIL held, since it uses the Python C API throughout. `who` opens the
// error messages, so the user sees which call rejected the argument.
HeldBuffer HoldBuffer(py::handle source, bool writable, const char* who) {
    // Tested first so that an object with no buffer at all raises TypeError, while a buffer of the
    // wrong kind raises ValueError below.
    if (!PyObject_CheckBuffer(source.ptr()))
        throw py::type_error(std::string(who) + ": expected a bytes-like object or an array, not " +
                             std::string(py::str(py::type::handle_of(source).attr("__name__"))));
    // On the heap because the same Py_buffer must later be handed to PyBuffer_Release, long after
    // this function has returned.
    auto* view = new Py_buffer();
    // Contiguity lets callers treat the block as size() bytes in a row from data(); an array
    // sliced with gaps, such as a[:, ::2], is refused. The writable flag makes read-only exporters
    // such as bytes refuse as well.
    const int flags = writable ? (PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) : PyBUF_C_CONTIGUOUS;
    if (PyObject_GetBuffer(source.ptr(), view, flags) != 0) {
        // A failed request leaves nothing to release, so the struct is simply freed. The pending
        // Python error is cleared because the C++ exception thrown next takes its place.
        delete view;
        PyErr_Clear();
        throw py::value_error(std::string(who) + (writable ? ": the pixel memory must be a "
                                                             "writable contiguous buffer"
                                                           : ": the pixels must be a contiguous "
                                                             "buffer"));
    }
    // From here the shared_ptr owns both the struct and the hold on the exporter. While the hold
    // lasts, the exporter must keep the memory in place; a bytearray, for instance, refuses to be
    // resized.
    return HeldBuffer{std::shared_ptr<Py_buffer>(view, [](Py_buffer* v) {
        if (!Closed() && Py_IsInitialized()) {
            // The last owner may go away on a thread without the GIL, and PyBuffer_Release drops a
            // reference to the exporting object, which needs it. Acquiring it again on a thread
            // that already has it is harmless.
            py::gil_scoped_acquire gil;
            PyBuffer_Release(v);
        }
        // Once the interpreter is exiting its objects are no longer ours to release.
        delete v;
    })};
}

// Bytes that the pixels of one row take, rounded up to a whole byte and without padding: 5 pixels
// of 24 bits give (120 + 7) / 8 = 15. The product is formed in 64 bits, so no int32 width
// overflows it at the pixel depths used here.
int64_t RowBytes(int32_t width, int32_t bitsPerPixel) {
    return (int64_t{width} * bitsPerPixel + 7) / 8;
}

// The longest result, with all four channels at 255, is 33 characters, so the 64-byte buffer holds
// it with its terminator. The channels are widened to unsigned to match %u.
std::string ColorRepr(const Color& c) {
    char text[64];
    std::snprintf(text, sizeof text, "Color(A=%u, R=%u, G=%u, B=%u)", unsigned{c.A}, unsigned{c.R},
                  unsigned{c.G}, unsigned{c.B});
    return text;
}

// Turns an optional Python palette into a pointer, null for None. The pointer refers to the
// ColorPalette inside the Python object and owns nothing, so the caller must keep that object
// alive while using it; the callers here do so through their own argument.
const ColorPalette* PaletteArgument(const py::object& palette) {
    if (palette.is_none())
        return nullptr;
    // Checked by hand to give a TypeError that names the argument, in place of pybind11's general
    // cast error.
    if (!py::isinstance<ColorPalette>(palette))
        throw py::type_error("palette: expected a ColorPalette or None");
    return &palette.cast<const ColorPalette&>();
}

}  // namespace

// The order of registration matters: BitmapSource has to be known to pybind11 before
// WriteableBitmap names it as its base, or importing the module fails. Registering the value types
// before the functions that take them also gives those functions Python type names in their
// generated signatures.
void BindImageViews(py::module_& m) {
    // Both functions share one Python name, and pybind11 picks between them by the enum type of
    // the argument. The lambdas settle which C++ overload is called.
    m.def(
        "BitsPerPixel", [](BitmapPixelFormat format) { return BitsPerPixel(format); },
        py::arg("format"), "Bits per pixel of a Bitmap format; 0 for Undefined.");
    m.def(
        "BitsPerPixel", [](MediaPixelFormat format) { return BitsPerPixel(format); },
        py::arg("format"), "Bits per pixel of a BitmapSource format; 0 for Default.");

    py::class_<Color> color(m, "Color",
                            "A colour with alpha: four channels A, R, G, B of 0 .. 255. A plain "
                            "value; a new Color is transparent black.");
    color.def(py::init<>(), "Transparent black (all channels 0).")
        .def(py::init([](uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
                 // Alpha comes first here, while FromArgb takes red, green and blue without alpha.
                 // The errors differ too: 256 does not convert to uint8_t, so this constructor
                 // raises TypeError where FromArgb raises ValueError.
                 return Color{a, r, g, b};
             }),
             py::arg("A"), py::arg("R"), py::arg("G"), py::arg("B"), "From its four channels.")
        .def_readwrite("A", &Color::A, "int 0 .. 255: alpha, 255 is opaque.")
        .def_readwrite("R", &Color::R, "int 0 .. 255.")
        .def_readwrite("G", &Color::G, "int 0 .. 255.")
        .def_readwrite("B", &Color::B, "int 0 .. 255.")
        .def_static("FromArgb", &Color::FromArgb, py::arg("red"), py::arg("green"), py::arg("blue"),
                    "An opaque colour; a component outside 0 .. 255 raises ValueError.")
        .def(
            "__eq__", [](const Color& a, const Color& b) { return a == b; }, py::is_operator())
        .def("__repr__", &ColorRepr);
    // A Color is mutable and compares by value, so it must not be hashable: a dictionary key whose
    // channels changed would no longer be found.
    color.attr("__hash__") = py::none();
    DefCopy<Color>(color);

    BindListView<Color>(m, "ColorList",
                        "The entries of a ColorPalette: reading and writing it reads and writes "
                        "the palette. Elements are handed out as copies; assign one to change it.");
    py::class_<ColorPalette> paletteClass(
        m, "ColorPalette",
        "A palette: a list of Colors. Bitmap.Palette hands out copies, which take effect when "
        "assigned back.");
    paletteClass.def(py::init<>(), "A palette with no entries.")
        .def(py::init([](std::ptrdiff_t entries) {
                 // The count is signed so that a negative number gets this far and is reported as
                 // ValueError. Without the check, -1 would turn into an enormous size_t in the
                 // cast below.
                 if (entries < 0)
                     throw py::value_error("ColorPalette: " + std::to_string(entries) +
                                           " entries is negative");
                 return ColorPalette(static_cast<std::size_t>(entries));
             }),
             py::arg("entries"), "A palette of `entries` transparent black entries.")
        .def_property(
            "Entries",
            [](py::object self) {
                // self is taken as a Python object, not as a ColorPalette&, because MakeListView
                // is given the owner along with the vector that lives inside it.
                return MakeListView(self.cast<ColorPalette&>().Entries(), self);
            },
            [](ColorPalette& self, std::vector<Color> entries) {
                // The converted sequence arrives as a vector of its own and is moved in. The
                // palette's vector stays the same object with new contents, so references to it
                // hold, but references to its former elements do not.
                self.Entries() = std::move(entries);
            },
            "The palette's colours (ColorList), shared with the palette: changing it changes "
            "the palette; assigning a sequence of Colors replaces them.");
    DefCopy<ColorPalette>(paletteClass);

    py::class_<Int32Rect> rect(m, "Int32Rect", "A rectangle of whole pixels.");
    rect.def(py::init<>(), "The empty rectangle at (0, 0).")
        .def(py::init([](int32_t x, int32_t y, int32_t width, int32_t height) {
                 return Int32Rect{x, y, width, height};
             }),
             py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"),
             "The rectangle of `width` x `height` pixels from column x, row y.")
        .def_readwrite("X", &Int32Rect::X, "int (int32).")
        .def_readwrite("Y", &Int32Rect::Y, "int (int32).")
        .def_readwrite("Width", &Int32Rect::Width, "int (int32).")
        .def_readwrite("Height", &Int32Rect::Height, "int (int32).")
        .def(
            "__eq__",
            [](const Int32Rect& a, const Int32Rect& b) {
                // Compares the fields and not the area covered, so two empty rectangles at
                // different positions, such as (0, 0, 0, 0) and (5, 5, 0, 0), are unequal.
                return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
            },
            py::is_operator())
        .def("__repr__", [](const Int32Rect& r) {
            return "Int32Rect(" + std::to_string(r.X) + ", " + std::to_string(r.Y) + ", " +
                   std::to_string(r.Width) + ", " + std::to_string(r.Height) + ")";
        });
    // Unhashable for the same reason as Color: the fields that decide equality can be assigned.
    rect.attr("__hash__") = py::none();
    DefCopy<Int32Rect>(rect);
    BindListView<Int32Rect>(m, "Int32RectList", "A read-only list of Int32Rects a view holds.");

    // The shared_ptr holder matches the factory below, which returns one. The buffer_protocol tag
    // is what makes the def_buffer callback reachable from numpy.
    py::class_<Bitmap, std::shared_ptr<Bitmap>> bitmapClass(
        m, "Bitmap", py::buffer_protocol(),
        "A bitmap over someone else's pixel memory: it reads and writes that memory directly and "
        "copies nothing. numpy.asarray(bitmap) is a writable view of the pixels: uint8 of shape "
        "(Height, Width) for Format8bppIndexed, (Height, Width, 3) bytes B G R for "
        "Format24bppRgb, (Height, Width, 4) for Format32bppRgb, rows Stride bytes apart. The "
        "array keeps the bitmap, and the bitmap keeps its memory, alive. An image's bitmap holds "
        "the image's pixel storage. An indexed bitmap starts with 256 opaque black palette "
        "entries.");
    bitmapClass
        .def(py::init([](int32_t width, int32_t height, int32_t stride, BitmapPixelFormat format,
                         py::object scan0) {
                 // Looked up before the memory is examined, because the size check needs it. A
                 // format of 0 bits skips that check and is left to the Bitmap constructor.
                 const int32_t bits = BitsPerPixel(format);
                 // With None there is no buffer to hold, so the constructor gets a null pointer
                 // and no owner.
                 if (scan0.is_none())
                     return std::make_shared<Bitmap>(width, height, stride, format, nullptr);
                 // Writable is demanded even if the caller only means to read, because the bitmap
                 // exports its pixels as a writable array. A bytes object is therefore refused,
                 // while a bytearray is accepted.
                 HeldBuffer memory = HoldBuffer(scan0, true, "Bitmap");
                 // The rows must lie inside the memory given.
                 if (width > 0 && height > 0 && bits > 0 && stride >= RowBytes(width, bits)) {
                     // The last row needs its pixels but not its padding: 5 x 2 pixels of 24 bits
                     // with stride 16 need 16 * 1 + 15 = 31 bytes, not 32. Both factors are below
                     // 2^31, so the 64-bit product cannot overflow. Sizes or strides that fail the
                     // condition above skip this step and go on to the constructor.
                     const uint64_t needed =
                         uint64_t(stride) * uint64_t(height - 1) + uint64_t(RowBytes(width, bits));
                     if (memory.size() < needed)
                         throw py::value_error("Bitmap: " + std::to_string(memory.size()) +
                                               " bytes of memory are below the " +
                                               std::to_string(needed) + " bytes of the rows");
                 }
                 void* data = memory.data();
                 // Converting the pointer to shared_ptr<const void> keeps the original control
                 // block, so dropping the last owner still runs HoldBuffer's deleter on the
                 // Py_buffer. The local `memory` can then go out of scope without ending the hold.
                 return std::make_shared<Bitmap>(width, height, stride, format, data,
                                                 std::shared_ptr<const void>(memory.view));
             }),
             py::arg("width"), py::arg("height"), py::arg("stride"), py::arg("format"),
             py::arg("scan0"),
             "A bitmap over `scan0`, a writable contiguous buffer (a numpy array, a bytearray) "
             "that the bitmap holds for its whole life; None only for an empty bitmap. A negative "
             "size, an undefined format, a stride below the row size or memory smaller than the "
             "rows raise ValueError.")
        .def_property_readonly("Width", &Bitmap::Width, "int: pixels per row.")
        .def_property_readonly("Height", &Bitmap::Height, "int: rows.")
        .def_property_readonly("Stride", &Bitmap::Stride, "int: bytes from one row to the next.")
        .def_property_readonly("PixelFormat", &Bitmap::PixelFormat, "BitmapPixelFormat.")
        .def_property_readonly(
            "Scan0", [](const Bitmap& self) { return reinterpret_cast<uintptr_t>(self.Scan0()); },
            "int: the address of the first pixel byte, valid while the bitmap lives.")
        .def_property_readonly("HorizontalResolution", &Bitmap::HorizontalResolution,
                               "float: 96 dots per inch.")
        .def_property_readonly("VerticalResolution", &Bitmap::VerticalResolution,
                               "float: 96 dots per inch.")
        .def_property(
            "Palette", [](const Bitmap& self) { return self.Palette(); },
            [](Bitmap& self, const ColorPalette& palette) { self.Palette(palette); },
            "ColorPalette: reading gives a copy (empty for formats without a palette), which "
            "takes effect when assigned back. More than 256 entries for an indexed bitmap raise "
            "ValueError.")
        .def("GetPixel", &Bitmap::GetPixel, py::arg("x"), py::arg("y"),
             "The Color of the pixel at column x, row y, through the palette for the indexed "
             "format; IndexError outside the bitmap.")
        .def_buffer([](Bitmap& self) {
            // Runs each time a consumer asks for the buffer and describes the memory in place. The
            // export holds a reference to the Python bitmap, which is how an array keeps the
            // pixels alive.
            return PixelBuffer(self.Scan0(), self.Width(), self.Height(), self.Stride(),
                               BitsPerPixel(self.PixelFormat()), false);
        })
        .def("__repr__", [](const Bitmap& self) {
            return "<Bitmap " + std::to_string(self.Width()) + " x " +
                   std::to_string(self.Height()) + ", stride " + std::to_string(self.Stride()) +
                   ", format " + std::to_string(static_cast<int32_t>(self.PixelFormat())) + ">";
        });

    // Common body of both Create overloads. A negative bufferSize means the whole buffer, a
    // convention between this lambda and its callers that Python code cannot use.
    auto createSource = [](int32_t pixelWidth, int32_t pixelHeight, double dpiX, double dpiY,
                           MediaPixelFormat format, const py::object& palette,
                           const py::object& buffer, std::ptrdiff_t bufferSize, int32_t stride) {
        // Resolved while the GIL is still held. The pointer stays valid in the unlocked block
        // below because the caller's argument holds the palette object.
        const ColorPalette* pal = PaletteArgument(palette);
        // Without a buffer the size is passed as 0, whatever bufferSize says, so a null pointer is
        // never paired with a positive length.
        if (buffer.is_none())
            return BitmapSource::Create(pixelWidth, pixelHeight, dpiX, dpiY, format, pal, nullptr,
                                        0, stride);
        // Reading is enough here, so bytes and read-only arrays are accepted, unlike for Bitmap.
        HeldBuffer pixels = HoldBuffer(buffer, false, "BitmapSource.Create");
        // The cast in the second branch is sound because negative values have been dealt with
        // first; as a size_t, -1 would exceed any buffer.
        if (bufferSize < 0)
            bufferSize = static_cast<std::ptrdiff_t>(pixels.size());
        else if (static_cast<std::size_t>(bufferSize) > pixels.size())
            throw py::value_error("BitmapSource.Create: bufferSize " + std::to_string(bufferSize) +
                                  " exceeds the buffer's " + std::to_string(pixels.size()) +
                                  " bytes");
        // Declared outside the block so that the result outlives it and is returned with the GIL
        // held again.
        std::shared_ptr<BitmapSource> source;
        {
            // Copying the pixels may take long, so other Python threads may run meanwhile. Nothing
            // in this block may touch a Python object; `pixels` keeps the memory in place. If
            // Create throws, unwinding takes the GIL back before pybind11 turns the exception into
            // a Python one.
            py::gil_scoped_release unlocked;
            source =
                BitmapSource::Create(pixelWidth, pixelHeight, dpiX, dpiY, format, pal,
                                     pixels.data(), static_cast<std::size_t>(bufferSize), stride);
        }
        return source;
    };

    // WriteableBitmap derives from this class, and pybind11 wants a base and its derived class to
    // use the same kind of holder, so the two shared_ptr holders must be changed together.
    py::class_<BitmapSource, std::shared_ptr<BitmapSource>> sourceClass(
        m, "BitmapSource", py::buffer_protocol(),
        "An immutable bitmap holding its own copy of the pixels. numpy.asarray(source) is a "
        "read-only view of them: uint8 of shape (PixelHeight, PixelWidth) for Gray8, "
        "(PixelHeight, PixelWidth, 3) bytes B G R for Bgr24, (..., 4) for Bgr32, rows Stride "
        "bytes apart; the array keeps the view alive.");
    sourceClass
        .def_static(
            "Create",
            [createSource](int32_t pixelWidth, int32_t pixelHeight, double dpiX, double dpiY,
                           MediaPixelFormat pixelFormat, py::object palette, py::object buffer,
                           int32_t stride) {
                // Passes -1 to ask for the whole buffer. The number of arguments tells the
                // overloads apart: this one takes eight, the next one nine.
                return createSource(pixelWidth, pixelHeight, dpiX, dpiY, pixelFormat, palette,
                                    buffer, -1, stride);
            },
            py::arg("pixelWidth"), py::arg("pixelHeight"), py::arg("dpiX"), py::arg("dpiY"),
            py::arg("pixelFormat"), py::arg("palette").none(true), py::arg("pixels").none(true),
            py::arg("stride"),
            "Copies the rows, `stride` bytes apart, out of `pixels` (a bytes-like object or a "
            "contiguous array). A negative size or dpi, the Default format, a palette (none is "
            "supported), a stride below the row size or too few bytes raise ValueError.")
        .def_static(
            "Create",
            [createSource](int32_t pixelWidth, int32_t pixelHeight, double dpiX, double dpiY,
                           MediaPixelFormat pixelFormat, py::object palette, py::object buffer,
                           std::ptrdiff_t bufferSize, int32_t stride) {
                // Must be refused here, because createSource would read a negative size as the
                // whole buffer and quietly accept it. Zero is let through as a real size.
                if (bufferSize < 0)
                    throw py::value_error("BitmapSource.Create: bufferSize " +
                                          std::to_string(bufferSize) + " is negative");
                return createSource(pixelWidth, pixelHeight, dpiX, dpiY, pixelFormat, palette,
                                    buffer, bufferSize, stride);
            },
            py::arg("pixelWidth"), py::arg("pixelHeight"), py::arg("dpiX"), py::arg("dpiY"),
            py::arg("pixelFormat"), py::arg("palette").none(true), py::arg("buffer").none(true),
            py::arg("bufferSize"), py::arg("stride"),
            "As the other overload, using the first `bufferSize` bytes of `buffer`; a bufferSize "
            "beyond the buffer's length raises ValueError.")
        .def_property_readonly("PixelWidth", &BitmapSource::PixelWidth, "int.")
        .def_property_readonly("PixelHeight", &BitmapSource::PixelHeight, "int.")
        .def_property_readonly("DpiX", &BitmapSource::DpiX, "float: dots per inch.")
        .def_property_readonly("DpiY", &BitmapSource::DpiY, "float: dots per inch.")
        .def_property_readonly("Format", &BitmapSource::Format, "MediaPixelFormat.")
        .def_property_readonly(
            "Palette", [](const BitmapSource&) { return py::none(); },
            "None: no view carries a palette.")
        .def_property_readonly("Stride", &BitmapSource::Stride,
                               "int: bytes from one row of the held pixels to the next.")
        .def_buffer([](BitmapSource& self) {
            // The final true marks the export read-only, so numpy refuses to write to pixels that
            // are meant to be immutable. PixelBuffer relies on this after casting const away.
            return PixelBuffer(self.Pixels(), self.PixelWidth(), self.PixelHeight(), self.Stride(),
                               BitsPerPixel(self.Format()), true);
        })
        .def("__repr__", [](const BitmapSource& self) {
            // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a chain of +.
            std::string text = dynamic_cast<const WriteableBitmap*>(&self) ? "<WriteableBitmap "
                                                                           : "<BitmapSource ";
            // WriteableBitmap defines no __repr__ of its own and inherits this one, so the opening
            // word was chosen by the object's dynamic type.
            text += std::to_string(self.PixelWidth());
            text += " x ";
            text += std::to_string(self.PixelHeight());
            text += ", stride ";
            text += std::to_string(self.Stride());
            text += ", format ";
            // The format is shown as its enum number, as in Bitmap's text.
            text += std::to_string(static_cast<int32_t>(self.Format()));
            text += ">";
            return text;
        });

    // No def_buffer is given here: pybind11 searches the base classes and finds BitmapSource's, so
    // numpy.asarray yields a read-only array even while the bitmap is locked. Writing goes through
    // BackBuffer().
    py::class_<WriteableBitmap, BitmapSource, std::shared_ptr<WriteableBitmap>>(
        m, "WriteableBitmap", py::buffer_protocol(),
        "A bitmap with a back buffer that its owner writes while it is locked, rows 4-byte "
        "aligned. numpy.asarray(bitmap) is a read-only view of the pixels, as for BitmapSource; "
        "BackBuffer() gives a writable one while locked.")
        .def(py::init([](int32_t pixelWidth, int32_t pixelHeight, double dpiX, double dpiY,
                         MediaPixelFormat pixelFormat, const py::object& palette) {
                 // PaletteArgument turns None into null and raises TypeError for an object of
                 // another type before a bitmap is made.
                 return std::make_shared<WriteableBitmap>(pixelWidth, pixelHeight, dpiX, dpiY,
                                                          pixelFormat, PaletteArgument(palette));
             }),
             py::arg("pixelWidth"), py::arg("pixelHeight"), py::arg("dpiX"), py::arg("dpiY"),
             py::arg("pixelFormat"), py::arg("palette").none(true),
             "A zeroed bitmap. A negative size or dpi, the Default format or a palette raise "
             "ValueError.")
        .def_property_readonly("BackBufferStride", &WriteableBitmap::BackBufferStride,
                               "int: bytes from one back-buffer row to the next.")
        .def(
            "BackBuffer",
            [](py::object self) {
                auto& bitmap = self.cast<WriteableBitmap&>();
                // Fetched before the array is built, so an unlocked bitmap raises its error here
                // and no array is handed out.
                uint8_t* pixels = bitmap.BackBuffer();
                // Used for its shape, strides and pointer. Rows are padded to 4 bytes, so a Bgr24
                // bitmap 5 pixels wide has 15 bytes of pixels in a stride of 16.
                py::buffer_info info =
                    PixelBuffer(pixels, bitmap.PixelWidth(), bitmap.PixelHeight(),
                                bitmap.BackBufferStride(), BitsPerPixel(bitmap.Format()), false);
                // Passing self as the base does two things: the array refers to the back buffer,
                // and it holds a reference to the bitmap. Without a base pybind11 would copy the
                // data, and writes would never reach the bitmap. The array is writable because
                // self is not itself a numpy array whose flags would be taken over.
                return py::array(py::dtype::of<uint8_t>(), info.shape, info.strides, info.ptr,
                                 self);
            },
            "A writable numpy array over the back buffer, shaped as numpy.asarray(bitmap); it "
            "keeps the bitmap alive. RuntimeError when not locked.")
        .def("Lock", &WriteableBitmap::Lock, "Locks the back buffer for writing.")
        .def("Unlock", &WriteableBitmap::Unlock, "RuntimeError when not locked.")
        .def_property_readonly("IsLocked", &WriteableBitmap::IsLocked, "bool.")
        .def("AddDirtyRect", &WriteableBitmap::AddDirtyRect, py::arg("dirtyRect"),
             "Marks a region changed; RuntimeError when not locked, IndexError for a rectangle "
             "outside the bitmap.")
        .def_property_readonly(
            "DirtyRects",
            [](py::object self) {
                // The const is cast away to fit MakeListView's parameter. The list refers to the
                // bitmap's own vector, so later changes show through it.
                auto& rects = const_cast<std::vector<Int32Rect>&>(
                    self.cast<const WriteableBitmap&>().DirtyRects());
                // The last argument asks for a read-only list, which makes up for the const
                // removed above; ColorPalette.Entries leaves it out because its list may be
                // edited.
                return MakeListView(rects, self, true);
            },
            "The regions marked changed (Int32RectList, read-only, live).");
}

}  // namespace orlex_py
