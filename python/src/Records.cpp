/*
 * Exposes the C++ value types to Python: network addresses, camera identifiers, settings and
 * information records, file-saving options and event subscriptions. BindRecords drives it and
 * registers address types and the float list before the records that hand them out, and nested
 * records before the records that contain them. A record is bound as its properties plus two
 * helpers, one of which derives a readable repr from whatever properties the class has. Python
 * input for an address goes through one byte converter, while event callbacks travel the other
 * way, from a C++ thread into a Python callable that is stored inside a std::function.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/operators.h>

#include "Bindings.h"
#include "Enums.h"
#include "RecordsCommon.h"
#include "Runtime.h"

namespace orlex_py {

using namespace OrlexManaged;

// Turns a Python-style index into a C++ position. With size 5, a lookup of -2 gives 3, while 5 and
// -6 raise IndexError. With forInsert nothing is refused: -2 gives 3, -9 becomes -4 and is raised
// to 0, and 9 is lowered to 5.
std::size_t ListIndex(std::ptrdiff_t index, std::size_t size, bool forInsert) {
    // The size is made signed before it meets the index. In unsigned arithmetic -1 would turn into
    // a huge positive number, and the tests for negative positions below could not work.
    const auto n = static_cast<std::ptrdiff_t>(size);
    if (forInsert) {
        // As list.insert: positions beyond either end clamp to it.
        if (index < 0)
            index = std::max<std::ptrdiff_t>(0, index + n);
        // The result may equal the size, one past the last element. That is a valid place to
        // insert before but not an element to read, so a caller must not use an insert position
        // for access. An empty list gives 0 for every index.
        return static_cast<std::size_t>(std::min(index, n));
    }
    // The size is added once only, so an index further back than the start stays negative and is
    // caught by the next test: with size 3, -3 becomes 0 but -4 becomes -1.
    if (index < 0)
        index += n;
    // Both ends are tested after the shift, so one test covers positive and negative input. For an
    // empty list n is 0 and every index fails here.
    if (index < 0 || index >= n)
        throw py::index_error("list index out of range");
    // The cast back to unsigned loses nothing, because the value is now known to lie in 0 .. n -
    // 1.
    return static_cast<std::size_t>(index);
}

// Gives a bound class a __repr__ that lists its properties, such as PpmOption(binaryFile=True).
// The list is worked out each time repr runs, so a property added to a record shows up without a
// change here. The py::is_method mark makes Python bind the function to the instance when it is
// found through the class; without it self would not be passed in.
void DefRecordRepr(py::handle cls) {
    cls.attr("__repr__") = py::cpp_function(
        [](py::handle self) {
            // The type is taken from the object at call time, so the printed name and the property
            // list belong to the object's own class, and one function body serves all the records.
            py::handle type = py::type::handle_of(self);
            std::string text = type.attr("__name__").cast<std::string>() + "(";
            bool first = true;
            // A class's __dict__ is a read-only mapping proxy, so the cast builds a real dict from
            // it. That dict keeps insertion order, which is why the fields print in the order they
            // were bound; moving a property line in BindRecords moves it in the repr too.
            for (auto item : type.attr("__dict__").cast<py::dict>()) {
                // Constructors, methods and nested types such as TiffOption.CompressionMethod sit
                // in the same dict. Only property objects hold record data, so the rest is passed
                // over.
                if (!py::isinstance(item.second, py::module_::import("builtins").attr("property")))
                    continue;
                const auto name = item.first.cast<std::string>();
                // Values are read through the Python property and printed with Python's own repr.
                // Strings therefore come out quoted, and a nested record prints its whole repr in
                // place. If a getter raises, the exception leaves the repr as well.
                text += (first ? "" : ", ") + name + "=" +
                        py::repr(self.attr(name.c_str())).cast<std::string>();
                first = false;
            }
            return text + ")";
        },
        py::is_method(cls));
}

// Collects the bytes of an address from a Python object, for the constructors of both address
// types. One-byte buffers are copied directly; other objects are walked as an iterable of
// integers. The length is not judged here: b"" gives an empty vector, and it is up to the address
// type to accept or refuse the count.
std::vector<uint8_t> BytesOf(py::handle source) {
    std::vector<uint8_t> bytes;
    if (PyObject_CheckBuffer(source.ptr())) {
        // The buffer_info keeps the exporter's memory locked until it goes out of scope. The bytes
        // are copied into the vector before that, so the result does not depend on the source
        // object afterwards.
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(source).request();
        // Only flat buffers of single bytes take this path. A numpy int32 array holding 10, 0, 0,
        // 1 is also a buffer, but reading its memory would give 16 bytes; it drops through to the
        // element loop below and yields the intended 4. Items of format "b" are taken by their bit
        // pattern, so a signed -1 arrives as 255.
        if (info.itemsize == 1 && info.ndim <= 1 &&
            (info.format == "B" || info.format == "b" || info.format == "c")) {
            const auto* data = static_cast<const uint8_t*>(info.ptr);
            // The stride has to be honoured because a slice of a buffer need not be contiguous:
            // memoryview(b"\x01\x02\x03\x04")[::2] has size 2 and stride 2, so data[0] and data[2]
            // are read, giving 1 and 3. A reversed view has stride -1 and a pointer to its last
            // byte in memory. A zero-dimensional buffer has no strides entry but holds one item,
            // so any step will do.
            const py::ssize_t step = info.ndim == 1 ? info.strides[0] : 1;
            for (py::ssize_t k = 0; k < info.size; ++k)
                bytes.push_back(data[k * step]);
            return bytes;
        }
    }
    // A str is iterable too. Without this test, text would fail in the loop with a message about
    // its elements, and an empty str would pass as an address with no bytes. Text belongs to Parse
    // and TryParse.
    if (py::isinstance<py::str>(source))
        throw py::type_error("address bytes: expected bytes or a sequence of ints, not str");
    // The borrow itself does not check that the object is iterable. Starting the loop asks Python
    // for an iterator, and an object that has none, such as 5 or None, raises TypeError at that
    // point.
    for (py::handle item : py::reinterpret_borrow<py::iterable>(source)) {
        // Any integer (numpy's too), but not a bool.
        if (!PyIndex_Check(item.ptr()) || PyBool_Check(item.ptr()))
            throw py::type_error("address bytes: every element must be an int");
        // PyNumber_Index returns a new reference, so it is stolen rather than borrowed; borrowing
        // would leak one integer per element. It calls __index__, which refuses floats instead of
        // rounding them.
        const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(item.ptr()));
        // A null result means that the object's own __index__ raised. The Python error is already
        // set and is passed on as it is.
        if (!number)
            throw py::error_already_set();
        int overflow = 0;
        // -1 is both a legal result and the error mark, so the error state has to be asked for as
        // well. An integer too large for long long sets no Python error; it only makes overflow
        // non-zero.
        const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (value == -1 && PyErr_Occurred())
            throw py::error_already_set();
        // This must come before the range test. For 2**70 the returned value is -1, and the
        // message below would report -1, a number the caller never passed.
        if (overflow)
            throw py::value_error("address bytes: every byte is in 0 .. 255");
        // Checked before the narrowing cast, which would otherwise wrap silently: 256 would become
        // 0 and -1 would become 255.
        if (value < 0 || value > 255)
            throw py::value_error("address bytes: every byte is in 0 .. 255, not " +
                                  std::to_string(value));
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

namespace {

// Copies the bytes into a new Python bytes object, so the vector may be a temporary, as it is in
// the callers. An empty vector gives b"". The same conversion feeds GetAddressBytes and __hash__
// of both address types.
py::bytes ToBytes(const std::vector<uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Registers the two address types. Neither gets a setter, and that is what allows them to be
// hashed: the hash is taken from the bytes, so equal addresses agree and the value cannot change
// while the object is a dict key. pybind11, like Python, makes a class with its own equality
// unhashable unless __hash__ is defined too, so the two have to stay together.
void BindAddresses(py::module_& m) {
    py::class_<IPAddress> ip(m, "IPAddress",
                             "An IPv4 or IPv6 address, held as its bytes in network order: 4 "
                             "bytes for IPv4, 16 for IPv6. Immutable; equal addresses hash "
                             "alike.");
    ip.def(py::init<>(), "0.0.0.0.")
        .def(py::init([](py::object address) {
                 // The vector needs a name because the span made from it is only a view. It has to
                 // live until the constructor has finished with the bytes.
                 const std::vector<uint8_t> bytes = BytesOf(address);
                 return IPAddress(std::span<const uint8_t>(bytes));
             }),
             py::arg("address"),
             "From 4 (IPv4) or 16 (IPv6) bytes in network order (bytes, bytearray or a sequence "
             "of ints); any other length raises ValueError.")
        .def(py::init<const IPAddress&>(), py::arg("other"), "A copy of `other`.")
        .def_readonly_static("kIPv4Length", &IPAddress::kIPv4Length, "4: bytes of an IPv4 address.")
        .def_readonly_static("kIPv6Length", &IPAddress::kIPv6Length,
                             "16: bytes of an IPv6 address.")
        .def_static("Parse", &IPAddress::Parse, py::arg("text"),
                    "The dotted IPv4 form (\"192.0.2.10\") or the colon IPv6 form (\"fe80::1\"); "
                    "anything else raises ValueError.")
        .def_static(
            "TryParse",
            [](std::string_view text) -> py::tuple {
                // Python has no output parameters, so the C++ result flag and the address become a
                // tuple. The local address is filled by TryParse and copied into the tuple, so it
                // may go out of scope afterwards.
                IPAddress address;
                if (IPAddress::TryParse(text, address))
                    return py::make_tuple(true, address);
                // None takes the place of the address on failure. Returning the local object would
                // hand out a default address that looks like a parsed one.
                return py::make_tuple(false, py::none());
            },
            py::arg("text"),
            "As Parse without raising: returns the tuple (ok, address), address None when the "
            "text is no address.")
        .def(
            "GetAddressBytes",
            [](const IPAddress& self) { return ToBytes(self.GetAddressBytes()); },
            "The address's bytes in network order (bytes): 4 for IPv4, 16 for IPv6.")
        .def("IsIPv4", &IPAddress::IsIPv4, "True for a 4-byte address.")
        .def("IsIPv6", &IPAddress::IsIPv6, "True for a 16-byte address.")
        .def("ToString", &IPAddress::ToString,
             "Dotted form for IPv4, the shortest colon form for IPv6.")
        .def("__str__", &IPAddress::ToString)
        .def("__repr__",
             [](const IPAddress& self) { return "IPAddress('" + self.ToString() + "')"; })
        .def(py::self == py::self)
        .def(py::self != py::self)
        .def("__hash__",
             [](const IPAddress& self) { return py::hash(ToBytes(self.GetAddressBytes())); });
    DefCopy<IPAddress>(ip);

    py::class_<PhysicalAddress> mac(m, "PhysicalAddress",
                                    "A hardware (MAC) address: its bytes in written order, any "
                                    "number of them (a MAC address has six). The default value "
                                    "has no bytes. Immutable; equal addresses hash alike.");
    mac.def(py::init<>(), "The address with no bytes.")
        .def(py::init([](py::object address) {
                 // Unlike an IP address, a hardware address may have any number of bytes. An empty
                 // sequence therefore gives an empty span, which stands for the same value as the
                 // default constructor's.
                 const std::vector<uint8_t> bytes = BytesOf(address);
                 return PhysicalAddress(std::span<const uint8_t>(bytes));
             }),
             py::arg("address"), "From its bytes (bytes, bytearray or a sequence of ints).")
        .def(py::init<const PhysicalAddress&>(), py::arg("other"), "A copy of `other`.")
        .def_static("Parse", &PhysicalAddress::Parse, py::arg("text"),
                    "Two hexadecimal digits per byte, the bytes separated by ':' or '-' or not "
                    "at all; the empty text gives an address with no bytes. Anything else raises "
                    "ValueError.")
        .def_static(
            "TryParse",
            [](std::string_view text) -> py::tuple {
                // Callers have to look at the flag and not at the number of bytes, because an
                // address with no bytes is a proper value of this type.
                PhysicalAddress address;
                if (PhysicalAddress::TryParse(text, address))
                    return py::make_tuple(true, address);
                return py::make_tuple(false, py::none());
            },
            py::arg("text"),
            "As Parse without raising: returns the tuple (ok, address), address None when the "
            "text is no address.")
        .def(
            "GetAddressBytes",
            [](const PhysicalAddress& self) { return ToBytes(self.GetAddressBytes()); },
            "The address's bytes (bytes).")
        .def("ToString", &PhysicalAddress::ToString,
             "Colon form with lower-case digits: \"00:11:22:aa:bb:cc\".")
        .def("__str__", &PhysicalAddress::ToString)
        .def("__repr__",
             [](const PhysicalAddress& self) {
                 // The quoted text is in the form that Parse reads. The constructor takes bytes or
                 // integers, and BytesOf refuses a str.
                 return "PhysicalAddress('" + self.ToString() + "')";
             })
        .def(py::self == py::self)
        .def(py::self != py::self)
        .def("__hash__",
             [](const PhysicalAddress& self) { return py::hash(ToBytes(self.GetAddressBytes())); });
    DefCopy<PhysicalAddress>(mac);

    // The shared_ptr holder lets C++ code and Python refer to the same identifier: passing the
    // object as a shared_ptr shares it, and a word changed on one side is seen on the other. The
    // hash is computed from the current words, so an object changed while in a set would be looked
    // for under a different hash than the one it was stored with.
    py::class_<ManagedVelGuid, std::shared_ptr<ManagedVelGuid>> guid(
        m, "ManagedVelGuid",
        "Identifier of one camera or device: four 32-bit words. A "
        "plain value holder: nothing checks that the words name an "
        "existing device. Its words can be changed, which changes "
        "its hash: do not change one held in a set or dict key.");
    // Equals takes a pointer so that None can arrive, as a null pointer. The == operator takes two
    // references; for an operand of another type pybind11 answers NotImplemented, and Python then
    // yields False instead of raising. A word assigned from Python has to fit its C++ type:
    // pybind11 raises TypeError for -1 or 2**32 on an unsigned 32-bit member and does not wrap it.
    guid.def(py::init<>(), "The identifier with four zero words.")
        .def(py::init<const ManagedVelGuid&>(), py::arg("other"), "A copy of `other`.")
        .def_readwrite("value0", &ManagedVelGuid::value0, "int (uint32).")
        .def_readwrite("value1", &ManagedVelGuid::value1, "int (uint32).")
        .def_readwrite("value2", &ManagedVelGuid::value2, "int (uint32).")
        .def_readwrite("value3", &ManagedVelGuid::value3, "int (uint32).")
        .def(
            "Equals",
            [](const ManagedVelGuid& self, const ManagedVelGuid* obj) { return self.Equals(obj); },
            py::arg("obj").none(true),
            "False for None; otherwise True when all four words are equal.")
        .def("GetHashCode", &ManagedVelGuid::GetHashCode,
             "value3 ^ value2 ^ value1 ^ value0 as a signed 32-bit number.")
        .def(py::self == py::self)
        .def(py::self != py::self)
        .def("__hash__", &ManagedVelGuid::GetHashCode)
        .def("__repr__", [](const ManagedVelGuid& self) {
            // The text has a fixed length: 15 characters up to the bracket, four words of 10,
            // three separators of 2 and the closing bracket make 62, or 63 with the terminator. A
            // 32-bit word never needs more than the 8 digits it is padded to, so 96 is ample; a
            // longer class name or a fifth word has to be counted again.
            char text[96];
            std::snprintf(text, sizeof text, "ManagedVelGuid(0x%08x, 0x%08x, 0x%08x, 0x%08x)",
                          self.value0, self.value1, self.value2, self.value3);
            return std::string(text);
        });
    DefCopy<ManagedVelGuid>(guid);
}

// The application's event callback as a Python callable: runs on the device library's event
// thread, holding the interpreter lock only while the function runs; an exception it raises is
// reported (orlex.on_error or sys.unraisablehook) and the event thread carries on.
struct PythonEventCallback {
    // The callable is held through PyRef and not as a plain py::object. Copying or destroying a
    // py::object changes a reference count, which needs the interpreter lock, and std::function
    // copies and destroys its target along with itself, on whatever thread that happens.
    PyRef function;

    void operator()(std::shared_ptr<ManagedEventCallbackData> data) const {
        // The conversion to a Python object happens inside the lambda, because creating or looking
        // up a Python object needs the interpreter lock, just as the call does. The lambda moves
        // data out, so it is good for one run only. Whatever the Python function returns is
        // dropped.
        CallPython(function, [&] { function.get()(py::cast(std::move(data))); });
    }
};

// Registers the event record and the subscription. Both use a shared_ptr holder, so that an object
// crossing between C++ and Python stays the same object and is not copied.
void BindEventOptions(py::module_& m) {
    // The fields are writable and the object is shared, so a change that one callback makes to the
    // record is visible to others that receive it.
    py::class_<ManagedEventCallbackData, std::shared_ptr<ManagedEventCallbackData>>(
        m, "ManagedEventCallbackData",
        "One reported camera event, as the event callbacks receive it. Every callback of one "
        "event receives the same object.")
        .def(py::init<>(), "An event record with no name and zero identifier and time.")
        .def_readwrite("EventName", &ManagedEventCallbackData::EventName,
                       "str, or None for an event reported without a name.")
        .def_readwrite("EventID", &ManagedEventCallbackData::EventID, "int (uint64).")
        .def_readwrite("EventTimestamp", &ManagedEventCallbackData::EventTimestamp,
                       "int (uint64): nanoseconds on the camera's clock.");

    // Since registrations are keyed by identity, two subscriptions with equal contents are still
    // two different keys. A script has to keep the object it registered with; building an equal
    // one later does not find the registration. Holding the type by value would break this, as C++
    // would then see a copy.
    py::class_<ManagedEventOptions, std::shared_ptr<ManagedEventOptions>>(
        m, "ManagedEventOptions",
        "One event subscription: the callback and the event name (None: the events without a "
        "name). The camera uses the object itself, by identity, as the key of a registration.")
        .def(py::init<>(), "A subscription with no callback and no name.")
        .def_readwrite("EventName", &ManagedEventOptions::EventName, "str or None.")
        .def_property(
            "EventCallbackFcn",
            [](const ManagedEventOptions& self) -> py::object {
                // The getter tells three cases apart: an empty function reads as None, one set
                // from Python gives back the original callable, and one set by C++ code is wrapped
                // so that Python can call it.
                if (!self.EventCallbackFcn)
                    return py::none();
                // target returns null when the function holds some other type, which is how a
                // native callback is recognised. For a Python one the very object that was
                // assigned comes back, so options.EventCallbackFcn is f holds after assigning f.
                // The borrow adds a reference of its own and leaves the stored one untouched.
                if (const auto* callback = self.EventCallbackFcn.target<PythonEventCallback>())
                    return py::reinterpret_borrow<py::object>(callback->function.get());
                // A new wrapper around a copy of the function is made on each read, so two reads
                // of a native callback give objects that are not identical.
                return py::cpp_function(self.EventCallbackFcn);
            },
            [](ManagedEventOptions& self, py::object function) {
                // None has to be handled before the callable test, since None is not callable and
                // would be refused there.
                if (function.is_none()) {
                    // Assigning nullptr empties the std::function, which is the state the getter
                    // reports as None.
                    self.EventCallbackFcn = nullptr;
                    return;
                }
                // The test comes before the assignment, so a refused value leaves the earlier
                // callback in place. Only callability is checked: a function that takes the wrong
                // number of arguments is accepted here and fails when an event arrives.
                if (!PyCallable_Check(function.ptr()))
                    throw py::type_error("EventCallbackFcn: expected a callable or None");
                // Storing the PythonEventCallback type directly, with no lambda around it, is what
                // lets the getter find it again through target.
                self.EventCallbackFcn = PythonEventCallback{PyRef(std::move(function))};
            },
            "The callable taking one ManagedEventCallbackData, or None. It runs on the device "
            "library's event thread, holding the interpreter lock only while it runs; an "
            "exception it raises goes to orlex.on_error or sys.unraisablehook.");
}

}  // namespace

// Registers the types of this group. A record gets its own block, so that each can call its class
// object cls; the module keeps the registered type after that local is gone. Within a block the
// pattern is the class, its constructors, one line per field, then DefCopy and DefRecordRepr. To
// expose a further field, add its property line where it should appear in the repr.
void BindRecords(py::module_& m) {
    // Addresses come first because CameraInfo and GigEStreamChannel have fields of these types.
    BindAddresses(m);
    // The view type is registered once and serves both reading lists of CameraStats further down,
    // whose getters return objects made by MakeListView.
    BindListView<float>(m, "FloatList",
                        "A list of floats that a record owns (CameraStats.cameraVoltages, "
                        "cameraCurrents): reading and writing it reads and writes the record.");
    {
        // Bound before CameraInfo, whose configROM property hands out a reference to an object of
        // this type.
        py::class_<ConfigROM> cls(m, "ConfigROM",
                                  "The camera's IEEE 1394 configuration ROM entries.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, ConfigROM, nodeVendorId, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, chipIdHi, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, chipIdLo, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, unitSpecId, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, unitSWVer, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, unitSubSWVer, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, vendorUniqueInfo0, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, vendorUniqueInfo1, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, vendorUniqueInfo2, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, vendorUniqueInfo3, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ConfigROM, keyword, "str.");
        DefCopy<ConfigROM>(cls);
        // The repr looks at the class only when it is called, so its place after the properties is
        // a convention and not a need.
        DefRecordRepr(cls);
    }
    {
        py::class_<CameraInfo> cls(m, "CameraInfo", "A camera's description.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, serialNumber, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraInfo, interfaceType, "InterfaceType.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, driverType, "DriverType.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, isColorCamera, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, modelName, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, vendorName, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, sensorInfo, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, sensorResolution, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, driverName, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, firmwareVersion, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, firmwareBuildTime, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, maximumBusSpeed, "BusSpeed.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, pcieBusSpeed, "PCIeBusSpeed.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, bayerTileFormat, "BayerTileFormat.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, busNumber, "int (uint16).");
        ORLEX_PY_PROPERTY(cls, CameraInfo, nodeNumber, "int (uint16).");
        ORLEX_PY_PROPERTY(cls, CameraInfo, iidcVersion, "int (uint32).");
        // The lambda spells out ConfigROM& as its return type, as plain deduction would return a
        // copy. The reference_internal policy then points the Python object into the CameraInfo
        // and keeps that CameraInfo alive as long as the ConfigROM object is in use. So
        // info.configROM.keyword = "x" writes into the record, while assigning info.configROM
        // itself raises AttributeError.
        cls.def_property_readonly(
            "configROM", [](CameraInfo& self) -> ConfigROM& { return self.configROM(); },
            py::return_value_policy::reference_internal,
            "ConfigROM, read only and shared with the record: changing its members changes the "
            "record.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, gigEMajorVersion, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraInfo, gigEMinorVersion, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraInfo, userDefinedName, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, xmlURL1, "str.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, xmlURL2, "str.");
        // None means that no address is present, which is not the same as an address with no bytes
        // or 0.0.0.0. The address types cannot be changed in place, so these fields are updated by
        // assigning a new object, unlike configROM above.
        ORLEX_PY_PROPERTY(cls, CameraInfo, macAddress, "PhysicalAddress or None.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, ipAddress, "IPAddress or None.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, subnetMask, "IPAddress or None.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, defaultGateway, "IPAddress or None.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, ccpStatus,
                          "int (uint32). Control channel privilege status, as reported.");
        // This one is a plain integer although ipAddress and its neighbours are IPAddress objects,
        // so it has neither ToString nor GetAddressBytes and cannot be compared with them
        // directly.
        ORLEX_PY_PROPERTY(
            cls, CameraInfo, applicationIPAddress,
            "int (uint32). IP address of the controlling application as a plain number.");
        ORLEX_PY_PROPERTY(cls, CameraInfo, applicationPort, "int (uint32).");
        DefCopy<CameraInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<CameraPropertyInfo> cls(m, "CameraPropertyInfo",
                                           "What one camera property supports.");
        cls.def(py::init<>(), "A record with default values.");
        // The two constructors differ in their number of arguments, so pybind11 can always tell
        // them apart: no argument picks the one above, one argument picks this one.
        cls.def(py::init<PropertyType>(), py::arg("type"),
                "A record with default values for the property `type`.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, type, "PropertyType.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, present, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, autoSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, manualSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, onOffSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, onePushSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, absValSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, readOutSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, min, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, max, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, absMin, "float.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, absMax, "float.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, units, "str.");
        ORLEX_PY_PROPERTY(cls, CameraPropertyInfo, unitAbbr, "str.");
        DefCopy<CameraPropertyInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<CameraProperty> cls(m, "CameraProperty", "The state of one camera property.");
        cls.def(py::init<>(), "A record with default values.");
        // As with CameraPropertyInfo, giving the type up front saves a separate assignment to the
        // type field; the rest keeps its defaults.
        cls.def(py::init<PropertyType>(), py::arg("type"),
                "A record with default values for the property `type`.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, type, "PropertyType.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, present, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, absControl, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, onePush, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, onOff, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, autoManualMode, "bool.");
        ORLEX_PY_PROPERTY(cls, CameraProperty, valueA, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraProperty, valueB, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraProperty, absValue, "float.");
        DefCopy<CameraProperty>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<TriggerModeInfo> cls(m, "TriggerModeInfo",
                                        "What the trigger supports. The masks are bit sets of "
                                        "trigger sources and modes, as reported.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, present, "bool.");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, readOutSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, onOffSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, polaritySupported, "bool.");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, valueReadable, "bool.");
        // The masks are plain integers, to be tested with the & operator, because a combination of
        // several bits has no single name that an enum could show.
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, sourceMask, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, softwareTriggerSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, TriggerModeInfo, modeMask, "int (uint32).");
        DefCopy<TriggerModeInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<TriggerMode> cls(m, "TriggerMode", "The trigger setting.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, TriggerMode, onOff, "bool.");
        ORLEX_PY_PROPERTY(cls, TriggerMode, polarity, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TriggerMode, source, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TriggerMode, mode, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TriggerMode, parameter, "int (uint32).");
        DefCopy<TriggerMode>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<StrobeInfo> cls(m, "StrobeInfo", "What one strobe output supports.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, source, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, present, "bool.");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, readOutSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, onOffSupported, "bool.");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, polaritySupported, "bool.");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, minValue, "float.");
        ORLEX_PY_PROPERTY(cls, StrobeInfo, maxValue, "float.");
        DefCopy<StrobeInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<StrobeControl> cls(m, "StrobeControl", "The setting of one strobe output.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, StrobeControl, source, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, StrobeControl, onOff, "bool.");
        ORLEX_PY_PROPERTY(cls, StrobeControl, polarity, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, StrobeControl, delay, "float.");
        ORLEX_PY_PROPERTY(cls, StrobeControl, duration, "float.");
        DefCopy<StrobeControl>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<LutData> cls(m, "LutData", "The geometry of the camera's look-up table.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, LutData, supported, "bool.");
        ORLEX_PY_PROPERTY(cls, LutData, enabled, "bool.");
        ORLEX_PY_PROPERTY(cls, LutData, numBanks, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, LutData, numChannels, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, LutData, inputBitDepth, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, LutData, outputBitDepth, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, LutData, numEntries, "int (uint32).");
        DefCopy<LutData>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<Format7ImageSettings> cls(
            m, "Format7ImageSettings",
            "A Format7 (custom image) mode with its region of interest and pixel format. A new "
            "record's pixelFormat holds 0, which names no PixelFormat member.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, Format7ImageSettings, mode, "Mode.");
        ORLEX_PY_PROPERTY(cls, Format7ImageSettings, offsetX, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7ImageSettings, offsetY, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7ImageSettings, width, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7ImageSettings, height, "int (uint32).");
        // The repr reads every property, this one included, also on a record that was just
        // created. The conversion to Python therefore has to accept the starting value 0; one that
        // rejected values without a name would make repr(Format7ImageSettings()) raise.
        ORLEX_PY_PROPERTY(cls, Format7ImageSettings, pixelFormat, "PixelFormat.");
        DefCopy<Format7ImageSettings>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<Format7Info> cls(m, "Format7Info", "What one Format7 mode supports.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, Format7Info, mode, "Mode.");
        ORLEX_PY_PROPERTY(cls, Format7Info, maxWidth, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, maxHeight, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, offsetHStepSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, offsetVStepSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, imageHStepSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, imageVStepSize, "int (uint32).");
        // Exposed as an integer and not as PixelFormat, since several formats can be set at once.
        // A script checks one format by testing its bit in this field with &.
        ORLEX_PY_PROPERTY(
            cls, Format7Info, pixelFormatBitField,
            "int (uint32). The supported pixel formats as a set of PixelFormat bits.");
        ORLEX_PY_PROPERTY(cls, Format7Info, vendorPixelFormatBitField,
                          "int (uint32). Vendor-specific pixel formats, as reported.");
        ORLEX_PY_PROPERTY(cls, Format7Info, packetSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, minPacketSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, maxPacketSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7Info, percentage, "float.");
        DefCopy<Format7Info>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<Format7PacketInfo> cls(
            m, "Format7PacketInfo", "Packet sizes the camera accepts for given Format7 settings.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, Format7PacketInfo, recommendedBytesPerPacket, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7PacketInfo, maxBytesPerPacket, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, Format7PacketInfo, unitBytesPerPacket, "int (uint32).");
        DefCopy<Format7PacketInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<OrxConfig> cls(m, "OrxConfig",
                                  "The camera object's acquisition and bus configuration.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, OrxConfig, numBuffers, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, OrxConfig, numImageNotifications, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, OrxConfig, minNumImageNotifications, "int (uint32).");
        // A signed integer and not an enum, because the field carries two kinds of value: 250
        // means a quarter of a second, while 0, -1 and -2 are the special GrabTimeout values.
        ORLEX_PY_PROPERTY(cls, OrxConfig, grabTimeout,
                          "int (int32). Time-out of an image retrieval in milliseconds, or a "
                          "GrabTimeout value (0, -1, -2).");
        ORLEX_PY_PROPERTY(cls, OrxConfig, grabMode, "GrabMode.");
        ORLEX_PY_PROPERTY(cls, OrxConfig, highPerformanceRetrieveBuffer, "bool.");
        ORLEX_PY_PROPERTY(cls, OrxConfig, isochBusSpeed, "BusSpeed.");
        ORLEX_PY_PROPERTY(cls, OrxConfig, asyncBusSpeed, "BusSpeed.");
        ORLEX_PY_PROPERTY(cls, OrxConfig, bandwidthAllocation, "BandwidthAllocation.");
        ORLEX_PY_PROPERTY(cls, OrxConfig, registerTimeoutRetries, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, OrxConfig, registerTimeout, "int (uint32).");
        DefCopy<OrxConfig>(cls);
        DefRecordRepr(cls);
    }
    {
        // Bound before EmbeddedImageInfo, which consists of ten objects of this type.
        py::class_<EmbeddedImageInfoProperty> cls(
            m, "EmbeddedImageInfoProperty",
            "Availability and state of one value a camera can embed in its images.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, EmbeddedImageInfoProperty, available,
                          "bool. The camera can embed this value.");
        ORLEX_PY_PROPERTY(cls, EmbeddedImageInfoProperty, onOff,
                          "bool. Embedding of this value is switched on.");
        DefCopy<EmbeddedImageInfoProperty>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<EmbeddedImageInfo> cls(
            m, "EmbeddedImageInfo",
            "The ten values a camera can embed in its images; each member is filled in place.");
        cls.def(py::init<>(), "A record with default values.");
        // The nested form is needed because scripts write through the member: info.timestamp.onOff
        // = True has to reach the record, and with a copy it would change a temporary that is
        // dropped at once. Assignment works the other way: after info.timestamp = p, later changes
        // to p do not show in the record.
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, timestamp,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, gain,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, shutter,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, brightness,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, exposure,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, whiteBalance,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, frameCounter,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, strobePattern,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, GPIOPinState,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        ORLEX_PY_NESTED_PROPERTY(cls, EmbeddedImageInfo, ROIPosition,
                                 "EmbeddedImageInfoProperty, shared with the record: changing its "
                                 "members changes the record; assigning one copies it in.");
        DefCopy<EmbeddedImageInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        // Holds the same ten quantities as EmbeddedImageInfo, in the same order. That record says
        // whether a value is embedded; this one carries the values themselves, as undecoded words.
        py::class_<ImageMetadata> cls(m, "ImageMetadata",
                                      "Values a camera embeds in an image, as the raw 32-bit words "
                                      "the device library reports.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedTimeStamp, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedGain, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedShutter, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedBrightness, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedExposure, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedWhiteBalance, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedFrameCounter, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedStrobePattern, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedGPIOPinState, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, ImageMetadata, embeddedROIPosition, "int (uint32).");
        DefCopy<ImageMetadata>(cls);
        DefRecordRepr(cls);
    }
    {
        // Bound before CameraStats, which contains one. The two leading fields belong together:
        // seconds 5 with microSeconds 250000 is 5.25 seconds.
        py::class_<TimeStamp> cls(
            m, "TimeStamp",
            "A point in time in seconds and microseconds, with the IEEE 1394 cycle time.");
        cls.def(py::init<>(), "A record with default values.");
        // Signed and 64 bits wide, so it goes past the 2147483647 seconds at which a signed 32-bit
        // count ends. Its neighbours are 32-bit and unsigned.
        ORLEX_PY_PROPERTY(cls, TimeStamp, seconds, "int (int64).");
        ORLEX_PY_PROPERTY(cls, TimeStamp, microSeconds, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TimeStamp, cycleSeconds, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TimeStamp, cycleCount, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, TimeStamp, cycleOffset, "int (uint32).");
        DefCopy<TimeStamp>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<CameraStats> cls(
            m, "CameraStats",
            "A camera's error counters, power and temperature readings and the time of the "
            "reading. The reading lists and their count members are independent: changing one "
            "leaves the other alone.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, CameraStats, imageDropped, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, imageCorrupt, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, imageXmitFailed, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, imageDriverDropped, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, regReadFailed, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, regWriteFailed, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, portErrors, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, cameraPowerUp, "bool.");
        // The getter takes self as a Python object because MakeListView is given the owner
        // together with the list. The list lies inside the record, so a reference to it is good
        // only while that record exists.
        cls.def_property(
            "cameraVoltages",
            [](py::object self) {
                // The cast asks for a reference, which leads to the record behind the Python
                // object. A cast to a value would make the view refer to the list of a temporary
                // copy.
                return MakeListView(self.cast<CameraStats&>().cameraVoltages(), self);
            },
            [](CameraStats& self, std::vector<float> value) {
                // The whole sequence is converted before this runs, so one unsuitable element
                // raises TypeError and leaves the old list as it was. Elements are stored as
                // 32-bit floats: 0.1 reads back as 0.10000000149011612. Called with an argument
                // the C++ member replaces the list; without one it returns it.
                self.cameraVoltages(std::move(value));
            },
            "A list of floats shared with the record (FloatList): changing it changes the record; "
            "assigning a sequence replaces the record's list.");
        // Assigning [3.3, 5.0] to cameraVoltages does not turn this into 2. A script that fills in
        // a record by hand has to set the count itself.
        ORLEX_PY_PROPERTY(cls, CameraStats, numVoltages, "int (uint32).");
        cls.def_property(
            "cameraCurrents",
            [](py::object self) {
                // Works as for the voltages: a reference to the record's own list, passed on
                // together with its owner.
                return MakeListView(self.cast<CameraStats&>().cameraCurrents(), self);
            },
            [](CameraStats& self, std::vector<float> value) {
                // The parameter is already a private copy of the Python sequence, so it can be
                // moved into the record without a second copy.
                self.cameraCurrents(std::move(value));
            },
            "A list of floats shared with the record (FloatList): changing it changes the record; "
            "assigning a sequence replaces the record's list.");
        ORLEX_PY_PROPERTY(cls, CameraStats, numCurrents, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, temperature,
                          "int (uint32), in the device library's units.");
        ORLEX_PY_PROPERTY(cls, CameraStats, timeSinceInitialization,
                          "int (uint32), in the device library's units.");
        ORLEX_PY_PROPERTY(cls, CameraStats, timeSinceBusReset,
                          "int (uint32), in the device library's units.");
        // Reached through a reference, as the members of EmbeddedImageInfo are, so
        // stats.timeStamp.seconds = 5 changes the record itself.
        ORLEX_PY_NESTED_PROPERTY(cls, CameraStats, timeStamp,
                                 "TimeStamp, shared with the record: changing its members changes "
                                 "the record; assigning one copies it in.");
        ORLEX_PY_PROPERTY(cls, CameraStats, numResendPacketsRequested, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, CameraStats, numResendPacketsReceived, "int (uint32).");
        DefCopy<CameraStats>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<GigEProperty> cls(
            m, "GigEProperty",
            "One GigE-specific camera property with its access rights, range and value.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, GigEProperty, propType, "GigEPropertyType.");
        ORLEX_PY_PROPERTY(cls, GigEProperty, isReadable, "bool.");
        ORLEX_PY_PROPERTY(cls, GigEProperty, isWritable, "bool.");
        ORLEX_PY_PROPERTY(cls, GigEProperty, min, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEProperty, max, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEProperty, value, "int (uint32).");
        DefCopy<GigEProperty>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<GigEStreamChannel> cls(
            m, "GigEStreamChannel",
            "The setting of one image stream channel. A new record has no destination address; one "
            "is needed to send the record.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, networkInterfaceIndex, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, hostPort, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, doNotFragment, "bool.");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, packetSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, interPacketDelay, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, destinationIpAddress, "IPAddress or None.");
        ORLEX_PY_PROPERTY(cls, GigEStreamChannel, sourcePort, "int (uint32).");
        DefCopy<GigEStreamChannel>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<GigEConfig> cls(m, "GigEConfig", "The GigE camera object's configuration.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, GigEConfig, enablePacketResend, "bool.");
        DefCopy<GigEConfig>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<GigEImageSettingsInfo> cls(m, "GigEImageSettingsInfo",
                                              "What a GigE camera's image settings support.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, maxWidth, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, maxHeight, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, offsetHStepSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, offsetVStepSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, imageHStepSize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, imageVStepSize, "int (uint32).");
        // Has the same layout of PixelFormat bits as the field of this name in Format7Info, and is
        // tested in the same way.
        ORLEX_PY_PROPERTY(
            cls, GigEImageSettingsInfo, pixelFormatBitField,
            "int (uint32). The supported pixel formats as a set of PixelFormat bits.");
        ORLEX_PY_PROPERTY(cls, GigEImageSettingsInfo, vendorPixelFormatBitField,
                          "int (uint32). Vendor-specific pixel formats, as reported.");
        DefCopy<GigEImageSettingsInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<GigEImageSettings> cls(
            m, "GigEImageSettings",
            "A GigE camera's image region and pixel format. A new record's pixelFormat holds 0, "
            "which names no PixelFormat member.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, GigEImageSettings, offsetX, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettings, offsetY, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettings, width, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, GigEImageSettings, height, "int (uint32).");
        // Starts at 0 like the field in Format7ImageSettings, so a script that fills in the record
        // by hand has to choose a format as well as a region.
        ORLEX_PY_PROPERTY(cls, GigEImageSettings, pixelFormat, "PixelFormat.");
        DefCopy<GigEImageSettings>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<SystemInfo> cls(m, "SystemInfo",
                                   "The host: operating system, byte order, memory, processor, "
                                   "drivers, libraries, graphics adapter and screen size.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, osType, "OSType.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, osDescription, "str.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, byteOrder, "ByteOrder.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, systemMemorySize, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, SystemInfo, cpuDescription, "str.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, numCpuCores, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, SystemInfo, driverList, "str.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, libraryList, "str.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, gpuDescription, "str.");
        ORLEX_PY_PROPERTY(cls, SystemInfo, screenWidth, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, SystemInfo, screenHeight, "int (uint32).");
        DefCopy<SystemInfo>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<OrxVersion> cls(m, "OrxVersion", "The version of the device library.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, OrxVersion, major, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, OrxVersion, minor, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, OrxVersion, type, "int (uint32).");
        ORLEX_PY_PROPERTY(cls, OrxVersion, build, "int (uint32).");
        DefCopy<OrxVersion>(cls);
        DefRecordRepr(cls);
    }
    {
        // The first of the file-saving option records. The defaults and ranges named in these
        // class texts are plain strings and do not follow the C++ records, so a changed default
        // there has to be repeated here.
        py::class_<PngOption> cls(m, "PngOption",
                                  "PNG: Adam7 interlacing (default off) and the zlib compression "
                                  "level 0 .. 9 (default 6).");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, PngOption, interlaced, "bool.");
        ORLEX_PY_PROPERTY(cls, PngOption, compressionLevel, "int (uint32).");
        DefCopy<PngOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<PpmOption> cls(m, "PpmOption",
                                  "PPM: binary (P6, default) or ASCII (P3) samples.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, PpmOption, binaryFile, "bool.");
        DefCopy<PpmOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<PgmOption> cls(m, "PgmOption",
                                  "PGM: binary (P5, default) or ASCII (P2) samples.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, PgmOption, binaryFile, "bool.");
        DefCopy<PgmOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<TiffOption> cls(m, "TiffOption",
                                   "TIFF: the compression method (default Lzw). CcittFax3 and "
                                   "CcittFax4 hold bilevel images only (8-bit grey with every "
                                   "pixel 0 or 255); other images are refused with them.");
        // The class object is passed in so that the enum is nested inside it, as
        // TiffOption.CompressionMethod. This runs before the compression property that uses the
        // enum is defined. The nested type is no property, so it does not show up in the repr.
        BindTiffOptionEnums(cls);
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, TiffOption, compression, "TiffOption.CompressionMethod.");
        DefCopy<TiffOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<JpegOption> cls(
            m, "JpegOption", "JPEG: progressive (default off) and quality 0 .. 100 (default 75).");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, JpegOption, progressive, "bool.");
        ORLEX_PY_PROPERTY(cls, JpegOption, quality, "int (uint32).");
        DefCopy<JpegOption>(cls);
        DefRecordRepr(cls);
    }
    {
        // The number runs opposite to JpegOption.quality: a larger value means a smaller file and
        // more loss. At the default of 16, 1,600,000 bytes of pixels come to about 100,000 bytes.
        py::class_<Jpg2Option> cls(m, "Jpg2Option",
                                   "JPEG 2000: `quality` is the compression ratio (default 16, "
                                   "i.e. 16:1); 0 and 1 are lossless.");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, Jpg2Option, quality, "int (uint32).");
        DefCopy<Jpg2Option>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<BMPOption> cls(
            m, "BMPOption",
            "BMP: 24-bit colour (default), or 8-bit indexed (a grey palette for grey images, a "
            "reduced 256-colour palette for colour images).");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, BMPOption, indexedColor_8bit, "bool.");
        DefCopy<BMPOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<AviOption> cls(
            m, "AviOption", "Uncompressed AVI at `frameRate` frames per second (default 15).");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, AviOption, frameRate, "float.");
        DefCopy<AviOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<MJPGOption> cls(
            m, "MJPGOption",
            "Motion-JPEG AVI: frame rate (default 15) and JPEG quality 0 .. 100 (default 75).");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, MJPGOption, frameRate, "float.");
        // The scale is that of JpegOption.quality, but the field is signed here and unsigned
        // there.
        ORLEX_PY_PROPERTY(cls, MJPGOption, quality, "int (int32).");
        DefCopy<MJPGOption>(cls);
        DefRecordRepr(cls);
    }
    {
        py::class_<H264Option> cls(
            m, "H264Option",
            "H.264 in AVI: frame rate (default 15), frame size (0 x 0, the default, takes the "
            "first frame's size) and bit rate in bits per second (default 1000000).");
        cls.def(py::init<>(), "A record with default values.");
        ORLEX_PY_PROPERTY(cls, H264Option, frameRate, "float.");
        // The default of 0 for width and height is not a size but a request to take the size from
        // the first frame.
        ORLEX_PY_PROPERTY(cls, H264Option, width, "int (int32).");
        ORLEX_PY_PROPERTY(cls, H264Option, height, "int (int32).");
        // Counts bits and not bytes, for a second and not for a frame. The default of 1000000 at
        // 15 frames per second leaves about 66,667 bits, or some 8,300 bytes, for an average
        // frame, so raising the frame rate alone lowers the share of each frame.
        ORLEX_PY_PROPERTY(cls, H264Option, bitrate, "int (int32).");
        DefCopy<H264Option>(cls);
        DefRecordRepr(cls);
    }
    // The event types use none of the records above, so their place at the end is free. Inside the
    // call, the event record is registered ahead of the subscription whose callbacks receive it.
    BindEventOptions(m);
}

}  // namespace orlex_py
