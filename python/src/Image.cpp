// ManagedImage with the buffer protocol, ManagedImageStatistics and ManagedAVIRecorder.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Orlex/Image.h>
#include <OrlexManaged/OrlexManaged.h>

#include "Bindings.h"
#include "Enums.h"
#include "Runtime.h"

namespace orlex_py {

using namespace OrlexManaged;

namespace {

// The deleter of an image made over a caller's buffer: it holds the memoryview that exports
// that buffer, so the buffer stays alive and unresizable while the image lives. Views of such an
// image hold the same memoryview.
struct BorrowDeleter {
    PyRef exporter;
    // shared_ptr destroys its deleter only after calling it, so the image is gone before
    // `exporter` drops its reference and the buffer it points into can be freed.
    void operator()(ManagedImage* image) const { DeleteWithoutLock(image); }
};

// The deleter of an image with no outside buffer to keep. It is a type of its own, so
// std::get_deleter<BorrowDeleter> gives null for such an image, and ImageGetBuffer relies on that
// to tell the two kinds apart.
struct OwnDeleter {
    void operator()(ManagedImage* image) const { DeleteWithoutLock(image); }
};

// Builds an image from whichever constructor fits the arguments and ties it to OwnDeleter. If
// allocating the control block throws, shared_ptr runs the deleter on the new image, so nothing
// leaks.
template <typename... Args>
std::shared_ptr<ManagedImage> MakeImage(Args&&... args) {
    return std::shared_ptr<ManagedImage>(new ManagedImage(std::forward<Args>(args)...),
                                         OwnDeleter{});
}

// A writable, C-contiguous export of `data`, as a memoryview that an image can keep.
py::object BorrowBuffer(py::handle data, uint8_t*& pointer, size_t& size) {
    // The call returns a new reference, or null with a Python error set when `data` has no buffer
    // interface. The error is passed on unchanged by the throw below.
    py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(data.ptr()));
    if (!view)
        throw py::error_already_set();
    // This Py_buffer belongs to the memoryview, so `pointer` is good only while the returned view
    // is alive. Callers must move the view into the image's BorrowDeleter.
    Py_buffer* buffer = PyMemoryView_GET_BUFFER(view.ptr());
    if (buffer->readonly)
        throw py::value_error("ManagedImage: the buffer to borrow must be writable");
    // The image is given only a start address and a byte count, so the bytes have to form one
    // unbroken run; a sliced or transposed array would not.
    if (!PyBuffer_IsContiguous(buffer, 'C'))
        throw py::value_error("ManagedImage: the buffer to borrow must be C-contiguous");
    pointer = static_cast<uint8_t*>(buffer->buf);
    // `len` counts bytes, not items: a 480 x 640 buffer of 2-byte items gives 614400.
    size = static_cast<size_t>(buffer->len);
    return view;
}

// Lets a caller use just the front part of a buffer. With 1000 bytes there, asking for 600 returns
// 600 and asking for 1200 raises ValueError. The comparison is made in size_t, so a buffer larger
// than 32 bits can count is compared at its full size.
uint32_t CheckedSize(size_t have, uint32_t asked) {
    if (asked > have)
        throw py::value_error("ManagedImage: dataSize " + std::to_string(asked) +
                              " exceeds the buffer's " + std::to_string(have) + " bytes");
    return asked;
}

// How an image's pixels look as an array: item format and channels per pixel; 0 channels for a
// packed format, which is shown as the bytes of each row.
struct ArrayLayout {
    // A struct-module code: B is an unsigned byte, H an unsigned and h a signed 16-bit item.
    // LayoutOf fills it from string literals, so the pointer handed out in a Py_buffer never
    // dangles.
    const char* format;
    Py_ssize_t itemSize;
    Py_ssize_t channels;
};

// Maps a pixel format to its array layout; itemSize times channels is the distance between pixels,
// so Rgb16 gives 2 * 3 = 6 bytes. Channel order is not part of the layout: Rgb8 and Bgr both come
// out as three unsigned bytes, and the consumer sees the channels in memory order.
ArrayLayout LayoutOf(PixelFormat format) {
    switch (format) {
        case PixelFormat::PixelFormatMono8:
        case PixelFormat::PixelFormatRaw8:
            return {"B", 1, 1};
        case PixelFormat::PixelFormatMono16:
        case PixelFormat::PixelFormatRaw16:
            return {"H", 2, 1};
        case PixelFormat::PixelFormatSignedMono16:
            return {"h", 2, 1};
        case PixelFormat::PixelFormatRgb8:
        case PixelFormat::PixelFormatBgr:
        case PixelFormat::PixelFormat444Yuv8:
            return {"B", 1, 3};
        case PixelFormat::PixelFormatRgbu:
        case PixelFormat::PixelFormatBgru:
            return {"B", 1, 4};
        case PixelFormat::PixelFormatRgb16:
        case PixelFormat::PixelFormatBgr16:
            return {"H", 2, 3};
        case PixelFormat::PixelFormatBgru16:
            return {"H", 2, 4};
        case PixelFormat::PixelFormatSignedRgb16:
            return {"h", 2, 3};
        default:
            // Zero channels makes ImageGetBuffer work out the row width from the bits per pixel.
            // Formats not named above land here too, so an unfamiliar value is still viewable as
            // raw bytes.
            return {"B", 1, 0};
    }
}

// What a view of an image holds: the pixel storage (or the borrowed buffer's exporter), and the
// shape and strides the Py_buffer points at.
struct ViewHolder {
    // Exactly one of `storage` and `exporter` is needed to keep pixels alive: `storage` shares
    // ownership of memory the image allocated, `exporter` is set only when there are pixels but no
    // storage. Both stay empty for an image without pixels.
    std::shared_ptr<unsigned char> storage;
    py::object exporter;
    // Py_buffer stores pointers to these arrays rather than copies, so they must live on the heap
    // with the holder and not on ImageGetBuffer's stack. Three entries cover rows, columns and
    // channels.
    Py_ssize_t shape[3]{};
    Py_ssize_t strides[3]{};
};

// Runs when the last reference to the capsule goes, which is when the last view over it is
// released. The name must match the one given to PyCapsule_New, otherwise PyCapsule_GetPointer
// returns null and the holder would not be freed. Dropping `exporter` here needs the interpreter
// lock, which is held while Python destroys an object.
void DestroyViewHolder(PyObject* capsule) {
    delete static_cast<ViewHolder*>(PyCapsule_GetPointer(capsule, "orlex.ImageView"));
}

// Gives views of empty images a non-null address. Nothing reads or writes the byte through them,
// because their first dimension is 0.
unsigned char g_emptyPixels[1];

// The buffer protocol of ManagedImage. The exported object (view->obj) is a capsule holding the
// pixel storage, not the image: an array stays valid after the image is released, disposed or
// reallocated, and shows the pixels of the storage it was made over.
int ImageGetBuffer(PyObject* self, Py_buffer* view, int flags) {
    // The buffer protocol wants `obj` null whenever -1 is returned. Clearing it first covers each
    // error path below.
    view->obj = nullptr;
    try {
        // Taking the shared_ptr rather than a plain reference keeps the image alive during the
        // call and gives access to its deleter further down.
        auto holder = py::cast<std::shared_ptr<ManagedImage>>(py::handle(self));
        auto* native = static_cast<Orlex::Image*>(holder->GetRawNativeImagePointer());
        auto keep = std::make_unique<ViewHolder>();
        // A share in the pixel memory, so the memory outlives the image for as long as the view
        // needs it.
        keep->storage = native->GetDataStorage();
        unsigned char* data = native->GetData();
        // Pixels without storage belong to someone else. If the deleter carries no exporter
        // either, the view holds the Python image object itself, and this is the one case where a
        // view keeps the image alive.
        if (!keep->storage && data) {
            // Over a caller's buffer: hold that buffer's exporter.
            if (auto* borrow = std::get_deleter<BorrowDeleter>(holder))
                keep->exporter = py::reinterpret_borrow<py::object>(borrow->exporter.get());
            else
                keep->exporter = py::reinterpret_borrow<py::object>(self);
        }
        const Py_ssize_t rows = native->GetRows();
        const Py_ssize_t cols = native->GetCols();
        const Py_ssize_t stride = native->GetStride();
        const ArrayLayout layout = LayoutOf(static_cast<PixelFormat>(native->GetPixelFormat()));
        int ndim = 2;
        keep->shape[0] = rows;
        keep->strides[0] = stride;
        if (layout.channels == 0) {
            // Bits are rounded up to whole bytes, so a partly filled last byte is still shown: 3
            // columns at 12 bits are 36 bits, and (36 + 7) / 8 gives 5 bytes.
            const Py_ssize_t rowBytes = (cols * native->GetBitsPerPixel() + 7) / 8;
            // The width is capped at the stride so that one row of the view cannot run into the
            // next. With no rows there is nothing to overlap, and the computed width stands
            // whatever the stride is.
            keep->shape[1] = rowBytes < stride || rows == 0 ? rowBytes : stride;
            keep->strides[1] = 1;
        } else {
            keep->shape[1] = cols;
            // For a 480 x 640 Rgb8 image with stride 1920 the shape becomes (480, 640, 3) and the
            // strides (1920, 3, 1). Single-channel formats stay two-dimensional, with no trailing
            // axis of length 1.
            keep->strides[1] = layout.itemSize * layout.channels;
            if (layout.channels > 1) {
                ndim = 3;
                keep->shape[2] = layout.channels;
                keep->strides[2] = layout.itemSize;
            }
        }
        // An empty image yields a valid array with zero rows instead of an error. The item format
        // and the other dimensions are kept, so the dtype is still the one the pixel format calls
        // for.
        if (!data || rows == 0 || cols == 0) {
            data = g_emptyPixels;
            keep->shape[0] = 0;
        }
        // A plain PyBUF_SIMPLE request is refused even when the rows happen to have no padding, so
        // acceptance does not depend on the geometry. No capsule exists yet at this point, and
        // `keep` frees the holder on return.
        if ((flags & PyBUF_ND) != PyBUF_ND || (flags & PyBUF_STRIDES) != PyBUF_STRIDES) {
            // Only strided consumers: rows may be padded.
            PyErr_SetString(PyExc_BufferError, "ManagedImage: the consumer must accept strides");
            return -1;
        }
        // By the protocol's definition `len` is the item size times the shape, without row
        // padding: 480 x 640 Mono8 with stride 656 gives 307200, not 314880.
        Py_ssize_t len = layout.itemSize;
        for (int i = 0; i < ndim; ++i)
            len *= keep->shape[i];
        view->buf = data;
        view->len = len;
        // Views are writable, so a consumer that asks for PyBUF_WRITABLE needs no separate check,
        // and what it writes goes straight into the image's pixels.
        view->readonly = 0;
        view->itemsize = layout.itemSize;
        // The format may be filled in only on request; a null one tells the consumer to treat the
        // data as unsigned bytes. The cast is there because Py_buffer declares the field as
        // non-const, though consumers must not write to it.
        view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(layout.format) : nullptr;
        view->ndim = ndim;
        view->shape = keep->shape;
        view->strides = keep->strides;
        view->suboffsets = nullptr;
        view->internal = nullptr;
        // The new capsule reference is handed over to view->obj, and PyBuffer_Release drops it
        // later. That alone ends the holder's life, so `internal` can stay null.
        PyObject* capsule = PyCapsule_New(keep.get(), "orlex.ImageView", &DestroyViewHolder);
        if (!capsule)
            return -1;
        // Ownership moves to the capsule only once it exists; had PyCapsule_New failed, the
        // unique_ptr would still free the holder.
        keep.release();
        view->obj = capsule;
        return 0;
    } catch (py::error_already_set& error) {
        // Puts the original Python error back as the current one, keeping its type and traceback.
        error.restore();
    } catch (const std::exception& error) {
        // Python calls this function through a C slot, outside pybind11's exception translators,
        // so a C++ exception has to be turned into a Python error here.
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return -1;
}

// One row of the table in GuessFormat; an array must match the item size in bytes, the numpy kind
// letter and the channel count together.
struct FormatChoice {
    PixelFormat format;
    size_t itemSize;
    char kind;  // 'u' or 'i'
    Py_ssize_t channels;
};

// The pixel format an array's dtype and shape suggest.
PixelFormat GuessFormat(const py::array& array) {
    const char kind = array.dtype().kind();
    const auto itemSize = array.itemsize();
    // The last axis counts as channels only in a 3-dimensional array, so uint8 arrays of shape
    // (480, 640) and (480, 640, 1) are both taken as Mono8.
    const Py_ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
    // Each combination of kind, size and channels appears once, so the order of the rows does not
    // matter. Formats that share a layout, such as Bgr and Rgb8, cannot be told apart by dtype,
    // and the one missing here has to be asked for by name.
    static const FormatChoice choices[] = {
        {PixelFormat::PixelFormatMono8, 1, 'u', 1},
        {PixelFormat::PixelFormatRgb8, 1, 'u', 3},
        {PixelFormat::PixelFormatRgbu, 1, 'u', 4},
        {PixelFormat::PixelFormatMono16, 2, 'u', 1},
        {PixelFormat::PixelFormatRgb16, 2, 'u', 3},
        {PixelFormat::PixelFormatBgru16, 2, 'u', 4},
        {PixelFormat::PixelFormatSignedMono16, 2, 'i', 1},
        {PixelFormat::PixelFormatSignedRgb16, 2, 'i', 3},
    };
    for (const auto& c : choices)
        if (c.kind == kind && static_cast<py::ssize_t>(c.itemSize) == itemSize &&
            c.channels == channels)
            return c.format;
    // Reached for example by floating-point or bool arrays and by two-channel ones.
    throw py::value_error(
        "ManagedImage.FromArray: no pixel format for this dtype and shape; give pixelFormat");
}

std::shared_ptr<ManagedImage> FromArray(py::array array, py::object pixelFormat,
                                        BayerTileFormat bayerFormat, bool copy) {
    // This comes first because the code below reads shape(0) and shape(1), and GuessFormat reads
    // shape(2) of a 3-dimensional array.
    if (array.ndim() != 2 && array.ndim() != 3)
        throw py::value_error("ManagedImage.FromArray: expected a 2- or 3-dimensional array");
    const PixelFormat format =
        pixelFormat.is_none() ? GuessFormat(array) : pixelFormat.cast<PixelFormat>();
    const auto rows = static_cast<uint32_t>(array.shape(0));
    const auto cols = static_cast<uint32_t>(array.shape(1));
    // The bytes of pixels in one row, from shape and item size alone. Gaps between the rows of a
    // sliced array are not counted.
    const size_t rowBytes = static_cast<size_t>(array.shape(1)) *
                            (array.ndim() == 3 ? array.shape(2) : 1) * array.itemsize();
    const uint32_t bits = ManagedImage::DetermineBitsPerPixel(format);
    // Guards the row copies and the borrowed stride below, which both trust rowBytes. A (480, 640,
    // 3) uint8 array has 1920 bytes a row, and Rgb8 needs 640 * 24 / 8 = 1920, so it passes; the
    // same array given as Mono8 needs 640 and is refused. Zero bits means an unknown format.
    if (bits == 0 || static_cast<size_t>(cols) * bits / 8 != rowBytes)
        throw py::value_error("ManagedImage.FromArray: the array's rows hold " +
                              std::to_string(rowBytes) + " bytes, the pixel format needs " +
                              std::to_string(static_cast<size_t>(cols) * bits / 8));
    if (copy) {
        // Returns the array itself when it is already C-contiguous and otherwise a packed copy, so
        // that rows lie exactly rowBytes apart in `source`.
        py::array contiguous = py::array::ensure(array, py::array::c_style);
        auto image = MakeImage(rows, cols, format, bayerFormat);
        const uint8_t* source = static_cast<const uint8_t*>(contiguous.data());
        // Declared after `contiguous` and therefore destroyed before it: the lock is held again
        // when that array's reference is dropped. Nothing from here to the return may touch a
        // Python object.
        ReleaseGil release;
        // The image chooses its own stride, which need not equal rowBytes, so rows are copied one
        // at a time instead of in a single block.
        const uint32_t stride = image->stride();
        uint8_t* target = image->data();
        // The cast in the target offset makes the product size_t; in 32 bits it would wrap for
        // images past 4 GB.
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(target + static_cast<size_t>(r) * stride, source + r * rowBytes, rowBytes);
        return image;
    }
    // Borrowing: the image reads stride x rows bytes from the first pixel, so the array must be
    // C-contiguous.
    if (!(array.flags() & py::array::c_style))
        throw py::value_error("ManagedImage.FromArray(copy=False): the array must be C-contiguous");
    // The image writes through this pointer as well as reading it, and so can anyone holding a
    // view of the image.
    if (!array.writeable())
        throw py::value_error("ManagedImage.FromArray(copy=False): the array must be writable");
    // Contiguity was checked above, so rows follow each other without gaps and the stride is just
    // the row's bytes. For 480 x 640 Rgb8 that is 1920, and the data size passed on is 1920 * 480
    // = 921600.
    const auto stride = static_cast<uint32_t>(rowBytes);
    auto* image = new ManagedImage(rows, cols, stride, static_cast<uint8_t*>(array.mutable_data()),
                                   stride * rows, format, bayerFormat);
    // Here the exporter is the array itself instead of a memoryview over it. Views of the image
    // then hold that array.
    return std::shared_ptr<ManagedImage>(image, BorrowDeleter{PyRef(array)});
}

}  // namespace

// The enumerations must be bound before this runs. Default arguments such as BayerTileFormat::None
// are converted to Python objects at the moment of definition, and EnumCaster::cast fails while
// the enumeration has no Python class.
void BindImage(py::module_& m) {
    py::class_<ManagedImage, std::shared_ptr<ManagedImage>> image(m, "ManagedImage",
                                                                  py::buffer_protocol(), R"(
An image: pixels, geometry, pixel format and attributes.

numpy.asarray(image) is a view of the pixels without a copy: shape (rows, cols) or
(rows, cols, channels), dtype uint8, uint16 or int16 by pixel format (packed formats such as
YUV 4:2:2 or Mono12 show the bytes of each row, shape (rows, row bytes)), strides from the image's
stride. The view holds the image's pixel storage, not the image: it stays valid after the image
is released or disposed (an image given to an image callback is released when the callback
returns) and then shows the pixels it was made over. An image over a caller's buffer (the
constructors taking `data`, or FromArray(copy=False)) borrows that buffer and keeps its exporter
alive, and its views hold that buffer.

Convert, Save and CalculateStatistics release the interpreter lock.)");
    // py::buffer_protocol() above is what gives the type its tp_as_buffer table. pybind11 installs
    // its own function there, which knows only def_buffer callbacks, so it is replaced by
    // ImageGetBuffer.
    auto* type = reinterpret_cast<PyTypeObject*>(image.ptr());
    type->tp_as_buffer->bf_getbuffer = &ImageGetBuffer;
    // pybind11's release function expects its own data in view->internal and has to go. No
    // replacement is needed: PyBuffer_Release looks at the type of view->obj, which is the
    // capsule, and dropping that reference frees everything.
    type->tp_as_buffer->bf_releasebuffer = nullptr;

    // The constructors are factories returning a shared_ptr, which pybind11 adopts as the holder
    // together with its deleter. With plain py::init<...> the holder would get the default
    // deleter, and borrowed buffers would have nothing to keep them alive.
    image.def(py::init([] { return MakeImage(); }), "An empty image.")
        .def(py::init([](ManagedImage& other) {
                 // Copying touches no Python object, so other threads may run meanwhile; the
                 // call's arguments keep `other` alive.
                 ReleaseGil release;
                 return MakeImage(other);
             }),
             py::arg("image"), "A deep copy of `image`; the two share nothing afterwards.")
        .def(py::init([](uint32_t rows, uint32_t cols, PixelFormat format) {
                 return MakeImage(rows, cols, format);
             }),
             py::arg("rows"), py::arg("cols"), py::arg("format"),
             "A new zeroed image of this geometry, owning its memory.")
        .def(py::init([](uint32_t rows, uint32_t cols, PixelFormat format, BayerTileFormat bayer) {
                 return MakeImage(rows, cols, format, bayer);
             }),
             py::arg("rows"), py::arg("cols"), py::arg("format"), py::arg("bayerFormat"))
        .def(py::init([](py::object data, uint32_t dataSize) {
                 uint8_t* p = nullptr;
                 size_t size = 0;
                 // Must come before the image is built, since it fills in `p` and `size`. `view`
                 // keeps the buffer exported until it is moved into the deleter.
                 py::object view = BorrowBuffer(data, p, size);
                 return std::shared_ptr<ManagedImage>(
                     new ManagedImage(p, CheckedSize(size, dataSize)),
                     BorrowDeleter{PyRef(std::move(view))});
             }),
             py::arg("data"), py::arg("dataSize"),
             "An image over the writable buffer `data` (borrowed, not copied) without geometry "
             "yet; SetDimensions gives it one.")
        .def(py::init([](uint32_t rows, uint32_t cols, uint32_t stride, py::object data,
                         uint32_t dataSize, PixelFormat format, BayerTileFormat bayer) {
                 uint8_t* p = nullptr;
                 size_t size = 0;
                 py::object view = BorrowBuffer(data, p, size);
                 // The size check runs before the constructor is entered. If either throws, `view`
                 // is destroyed on the way out and the caller's buffer is free again.
                 auto* raw = new ManagedImage(rows, cols, stride, p, CheckedSize(size, dataSize),
                                              format, bayer);
                 return std::shared_ptr<ManagedImage>(raw, BorrowDeleter{PyRef(std::move(view))});
             }),
             py::arg("rows"), py::arg("cols"), py::arg("stride"), py::arg("data"),
             py::arg("dataSize"), py::arg("format"), py::arg("bayerFormat") = BayerTileFormat::None,
             "An image over the writable buffer `data`, borrowed: the image keeps the buffer's "
             "exporter alive and writes into it.")
        .def(py::init([](uint32_t rows, uint32_t cols, uint32_t stride, py::object data,
                         uint32_t dataSize, uint32_t received, PixelFormat format,
                         BayerTileFormat bayer) {
                 // Seven positional arguments fit both this constructor and the one above. A plain
                 // int as the sixth, say 614400, is rejected as a PixelFormat in pybind11's first,
                 // non-converting pass, so this overload takes it as the received size when the
                 // seventh is a PixelFormat member. A PixelFormat member in sixth place selects
                 // the one above.
                 uint8_t* p = nullptr;
                 size_t size = 0;
                 py::object view = BorrowBuffer(data, p, size);
                 auto* raw = new ManagedImage(rows, cols, stride, p, CheckedSize(size, dataSize),
                                              received, format, bayer);
                 return std::shared_ptr<ManagedImage>(raw, BorrowDeleter{PyRef(std::move(view))});
             }),
             py::arg("rows"), py::arg("cols"), py::arg("stride"), py::arg("data"),
             py::arg("dataSize"), py::arg("receivedActualSize"), py::arg("format"),
             py::arg("bayerFormat") = BayerTileFormat::None,
             "As above, with the number of bytes received.")
        .def_static("FromArray", &FromArray, py::arg("array"), py::arg("pixelFormat") = py::none(),
                    py::arg("bayerFormat") = BayerTileFormat::None, py::arg("copy") = true,
                    R"(An image from a 2- or 3-dimensional numpy array.

The pixel format is guessed from dtype and channels when not given (uint8: Mono8, Rgb8, Rgbu;
uint16: Mono16, Rgb16, Bgru16; int16: SignedMono16, SignedRgb16). copy=True copies the pixels
into a new image. copy=False borrows the array's memory (its rows must be contiguous and it must
be writable): the image keeps the array alive and refers to it, so writes to either show in the
other; a camera filling the image needs it to be large enough.)")
        .def("Dispose", &ManagedImage::Dispose, Release(),
             "Deletes the native image; views already made stay valid.")
        .def_property_static(
            "defaultColorProcessingAlgorithm",
            [](py::object) { return ManagedImage::defaultColorProcessingAlgorithm(); },
            [](py::object, ColorProcessingAlgorithm a) {
                ManagedImage::defaultColorProcessingAlgorithm(a);
            },
            "The process-wide default colour processing.")
        .def_property_static(
            "defaultOutputPixelFormat",
            [](py::object) { return ManagedImage::defaultOutputPixelFormat(); },
            [](py::object, PixelFormat f) { ManagedImage::defaultOutputPixelFormat(f); },
            "The process-wide default output format of Convert(destImage).")
        .def_static("DetermineBitsPerPixel", &ManagedImage::DetermineBitsPerPixel,
                    py::arg("format"), "Bits per pixel of `format`; 0 for an unknown one.")
        .def_property_readonly("pixelFormat", &ManagedImage::pixelFormat)
        .def_property_readonly("bayerTileFormat", &ManagedImage::bayerTileFormat)
        .def_property(
            "colorProcessingAlgorithm",
            [](const ManagedImage& i) { return i.colorProcessingAlgorithm(); },
            [](ManagedImage& i, ColorProcessingAlgorithm a) { i.colorProcessingAlgorithm(a); })
        .def_property(
            "blockId", [](const ManagedImage& i) { return i.blockId(); },
            [](ManagedImage& i, uint32_t id) { i.blockId(id); })
        .def_property_readonly("cols", &ManagedImage::cols)
        .def_property_readonly("rows", &ManagedImage::rows)
        .def_property_readonly("stride", &ManagedImage::stride)
        .def_property_readonly("bitsPerPixel", &ManagedImage::bitsPerPixel)
        .def_property_readonly("dataSize", &ManagedImage::dataSize)
        .def_property_readonly("receivedDataSize", &ManagedImage::receivedDataSize)
        .def_property_readonly("imageMetadata", &ManagedImage::imageMetadata,
                               "A copy of the image's metadata.")
        .def_property_readonly("timeStamp", &ManagedImage::timeStamp,
                               "A copy of the image's time stamp.")
        .def_property_readonly(
            "data",
            [](py::object self) {
                // A memoryview asks for strides and format, so ImageGetBuffer accepts it, and
                // padded rows and 16-bit items come through correctly.
                return py::reinterpret_steal<py::object>(PyMemoryView_FromObject(self.ptr()));
            },
            "A memoryview of the pixels, as numpy.asarray(image) sees them.")
        .def_property_readonly("bitmap", &ManagedImage::bitmap,
                               "The bitmap sharing the pixel memory (None without one).")
        .def_property_readonly("bitmapsource", &ManagedImage::bitmapsource)
        .def_property_readonly("writeableBitmap", &ManagedImage::writeableBitmap)
        .def("SetDimensions", &ManagedImage::SetDimensions, py::arg("rows"), py::arg("cols"),
             py::arg("stride"), py::arg("pixelFormat"), py::arg("bayerFormat"),
             "Gives the image this geometry and pixel format over the memory it has; ValueError "
             "when the memory is too small.")
        .def(
            "GetDimensions",
            [](const ManagedImage& i) {
                uint32_t rows = 0, cols = 0, stride = 0;
                PixelFormat format{};
                BayerTileFormat bayer{};
                i.GetDimensions(rows, cols, stride, format, bayer);
                // The two enumerations go through their casters and arrive as members of the
                // Python classes, not as bare ints.
                return py::make_tuple(rows, cols, stride, format, bayer);
            },
            "Returns (rows, cols, stride, pixelFormat, bayerFormat).")
        .def(
            "SetData",
            [](ManagedImage& i, py::object data, py::object dataSize) {
                BufferSpan<const uint8_t> bytes(data, false, "SetData");
                auto span = bytes.span();
                // `dataSize` is a Python object, so it has to be converted here, before the lock
                // is given up.
                const uint32_t n = dataSize.is_none()
                                       ? static_cast<uint32_t>(span.size())
                                       : CheckedSize(span.size(), dataSize.cast<uint32_t>());
                // Declared after `bytes`, so the lock is back before the hold on the caller's
                // buffer is dropped.
                ReleaseGil release;
                i.SetData(span.data(), n);
            },
            py::arg("data"), py::arg("dataSize") = py::none(),
            "Copies `dataSize` bytes (all of `data` when not given) of a contiguous buffer into "
            "the image.")
        .def("Convert", py::overload_cast<PixelFormat, ManagedImage&>(&ManagedImage::Convert),
             py::arg("format"), py::arg("destImage"), Release(),
             "Converts into `destImage` in `format`. Releases the interpreter lock.")
        .def("Convert", py::overload_cast<ManagedImage&>(&ManagedImage::Convert),
             py::arg("destImage"), Release(),
             "Converts into the process-wide default output format.")
        .def("ConvertToBitmapSource", &ManagedImage::ConvertToBitmapSource, py::arg("destImage"),
             Release(),
             "Converts into `destImage` and returns its BitmapSource. Releases the lock.")
        .def("ConvertToWriteAbleBitmap", &ManagedImage::ConvertToWriteAbleBitmap,
             py::arg("destImage"), Release(),
             "Converts into `destImage` and returns its WriteableBitmap. Releases the lock.")
        .def("ReleaseBuffer", &ManagedImage::ReleaseBuffer, Release(),
             "Lets go of the pixel memory; views already made keep it.")
        .def("Save", py::overload_cast<const std::string&>(&ManagedImage::Save),
             py::arg("fileName"), Release(),
             "Saves in the format the file name's extension names. Releases the lock.")
        .def("Save", py::overload_cast<const std::string&, ImageFileFormat>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("format"), Release())
        .def("Save", py::overload_cast<const std::string&, const PngOption&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("Save", py::overload_cast<const std::string&, const PpmOption&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("Save", py::overload_cast<const std::string&, const PgmOption&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("Save", py::overload_cast<const std::string&, const TiffOption&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("Save", py::overload_cast<const std::string&, const JpegOption&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("Save", py::overload_cast<const std::string&, const Jpg2Option&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("Save", py::overload_cast<const std::string&, const BMPOption&>(&ManagedImage::Save),
             py::arg("fileName"), py::arg("option"), Release())
        .def("CalculateStatistics", &ManagedImage::CalculateStatistics, py::arg("statistics"),
             Release(), "Computes the enabled channels of `statistics`. Releases the lock.")
        .def(
            "GetRawNativeImagePointer",
            [](ManagedImage& i) {
                // Only a number: it keeps nothing alive, so the address is of use only while the
                // native image exists.
                return reinterpret_cast<uintptr_t>(i.GetRawNativeImagePointer());
            },
            "The native image's address, as an int.")
        .def("__repr__", [](ManagedImage& i) {
            // rows() and cols() throw once the image has been released, and repr has to work even
            // then, for instance in a debugger or a traceback.
            try {
                return "<ManagedImage " + std::to_string(i.rows()) + "x" +
                       std::to_string(i.cols()) + ">";
            } catch (const std::exception&) {
                // Spelled as std::string because both returns of the lambda must deduce the same
                // type.
                return std::string("<ManagedImage released>");
            }
        });

    // Made by py::init<>, so the holder has the default deleter; there is no foreign buffer to
    // keep here.
    py::class_<ManagedImageStatistics, std::shared_ptr<ManagedImageStatistics>>(
        m, "ManagedImageStatistics",
        "Per-channel statistics of an image: choose channels, call "
        "ManagedImage.CalculateStatistics, then read ranges, means and histograms.")
        .def(py::init<>(), "Every channel disabled, no results.")
        .def("Dispose", &ManagedImageStatistics::Dispose, "Deletes the native statistics.")
        .def("EnableAll", &ManagedImageStatistics::EnableAll, "Enables every channel.")
        .def("DisableAll", &ManagedImageStatistics::DisableAll, "Disables every channel.")
        .def("EnableGreyOnly", &ManagedImageStatistics::EnableGreyOnly,
             "Enables the grey channel alone.")
        .def("EnableRGBOnly", &ManagedImageStatistics::EnableRGBOnly,
             "Enables the red, green and blue channels alone.")
        .def("EnableHSLOnly", &ManagedImageStatistics::EnableHSLOnly,
             "Enables the hue, saturation and lightness channels alone.")
        .def("GetChannelStatus", &ManagedImageStatistics::GetChannelStatus, py::arg("channel"),
             "True when the channel is enabled.")
        .def("SetChannelStatus", &ManagedImageStatistics::SetChannelStatus, py::arg("channel"),
             py::arg("enabled"), "Enables or disables one channel.")
        .def(
            "GetRange",
            [](ManagedImageStatistics& s, StatisticsChannel c) {
                uint32_t lo = 0, hi = 0;
                s.GetRange(c, lo, hi);
                return py::make_tuple(lo, hi);
            },
            py::arg("channel"), "Returns (min, max): the values the channel can take.")
        .def(
            "GetPixelValueRange",
            [](ManagedImageStatistics& s, StatisticsChannel c) {
                uint32_t lo = 0, hi = 0;
                s.GetPixelValueRange(c, lo, hi);
                return py::make_tuple(lo, hi);
            },
            py::arg("channel"), "Returns (pixelValueMin, pixelValueMax): the values that occurred.")
        .def(
            "GetNumPixelValues",
            [](ManagedImageStatistics& s, StatisticsChannel c) {
                uint32_t n = 0;
                s.GetNumPixelValues(c, n);
                return n;
            },
            py::arg("channel"), "The number of histogram entries; 0 for a channel without results.")
        .def(
            "GetMean",
            [](ManagedImageStatistics& s, StatisticsChannel c) {
                float mean = 0;
                s.GetMean(c, mean);
                return mean;
            },
            py::arg("channel"), "The mean value of the channel in the last calculation.")
        .def(
            "GetHistogram",
            [](ManagedImageStatistics& s, StatisticsChannel c, py::object histogram) {
                // The two GetHistogram overloads take different numbers of arguments, so the order
                // in which they are registered does not matter. This one returns None; the result
                // is in the caller's buffer.
                BufferSpan<int32_t> out(histogram, true, "GetHistogram");
                s.GetHistogram(c, out.span());
            },
            py::arg("channel"), py::arg("histogram"),
            "Fills the writable int32 buffer `histogram` in place (IndexError when it is shorter "
            "than GetNumPixelValues).")
        .def(
            "GetHistogram",
            [](ManagedImageStatistics& s, StatisticsChannel c) {
                // The count has to be read first, because it sets the length of the new array.
                uint32_t n = 0;
                s.GetNumPixelValues(c, n);
                py::array_t<int32_t> histogram(n);
                // A channel without results has a count of 0 and gives an empty array, without
                // asking for a histogram at all.
                if (n)
                    s.GetHistogram(c, std::span<int32_t>(histogram.mutable_data(), n));
                return histogram;
            },
            py::arg("channel"), "A new int32 array of the channel's histogram.")
        .def(
            "GetStatistics",
            [](ManagedImageStatistics& s, StatisticsChannel c, py::object histogram) {
                uint32_t rangeMin = 0, rangeMax = 0, pvMin = 0, pvMax = 0, n = 0;
                float mean = 0;
                if (histogram.is_none()) {
                    s.GetNumPixelValues(c, n);
                    py::array_t<int32_t> h(n);
                    // `n` is passed as an output while also giving the span its length. The span
                    // is built before the call, so its length is the count read just above. Unlike
                    // GetHistogram, this call is made even for a count of 0, since the other
                    // values are wanted too.
                    s.GetStatistics(c, rangeMin, rangeMax, pvMin, pvMax, n, mean,
                                    std::span<int32_t>(h.mutable_data(), n));
                    return py::make_tuple(rangeMin, rangeMax, pvMin, pvMax, n, mean, h);
                }
                BufferSpan<int32_t> out(histogram, true, "GetStatistics");
                s.GetStatistics(c, rangeMin, rangeMax, pvMin, pvMax, n, mean, out.span());
                // The last element is the very object the caller passed in, now filled, not a
                // copy.
                return py::make_tuple(rangeMin, rangeMax, pvMin, pvMax, n, mean, histogram);
            },
            py::arg("channel"), py::arg("histogram") = py::none(),
            "Returns (rangeMin, rangeMax, pixelValueMin, pixelValueMax, numPixelValues, mean, "
            "histogram); the histogram is filled into the given int32 buffer, or a new array.");

    py::class_<ManagedAVIRecorder, std::shared_ptr<ManagedAVIRecorder>>(
        m, "ManagedAVIRecorder",
        "Records images into AVI files: uncompressed, Motion JPEG or H.264. AVIOpen, AVIAppend "
        "and AVIClose release the interpreter lock.")
        .def(py::init([] {
                 // Returned as a ready shared_ptr so that the recorder is deleted through
                 // DeleteWithoutLock, as images are, and not by the default deleter.
                 return std::shared_ptr<ManagedAVIRecorder>(
                     new ManagedAVIRecorder, [](ManagedAVIRecorder* r) { DeleteWithoutLock(r); });
             }),
             "A recorder with no file open.")
        .def("Dispose", &ManagedAVIRecorder::Dispose, Release(),
             "Deletes the native recorder, closing an open file.")
        .def("AVIOpen",
             py::overload_cast<const std::string&, const AviOption&>(&ManagedAVIRecorder::AVIOpen),
             py::arg("fileName"), py::arg("option"), Release())
        .def("AVIOpen",
             py::overload_cast<const std::string&, const MJPGOption&>(&ManagedAVIRecorder::AVIOpen),
             py::arg("fileName"), py::arg("option"), Release())
        .def("AVIOpen",
             py::overload_cast<const std::string&, const H264Option&>(&ManagedAVIRecorder::AVIOpen),
             py::arg("fileName"), py::arg("option"), Release())
        .def("AVIAppend", &ManagedAVIRecorder::AVIAppend, py::arg("image"), Release(),
             "Appends one image as the next frame. Releases the lock.")
        .def("AVIClose", &ManagedAVIRecorder::AVIClose, Release(),
             "Finishes and closes the file. Releases the lock.")
        .def("SetMaximumAVISize", &ManagedAVIRecorder::SetMaximumAVISize, py::arg("size"),
             "The largest size of one file in MB; 0 means no limit.");
}

}  // namespace orlex_py
