#pragma once

// Enumerations in Python: each C++ enumeration of the public surface is a subclass of
// orlex._enumbase.OpenIntEnum, an enum.IntEnum that keeps values no member names (as the C++
// enumerations do) by making pseudo-members. The type casters below convert between the C++
// enumeration and its Python class; a plain int is accepted where an enumeration is expected.

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include <OrlexManaged/OrlexManaged.h>

namespace orlex_py {

namespace py = pybind11;

// The Python class of E, set once by BindEnum; a strong reference kept for the process's life
// (never released, so that no reference is dropped after the interpreter is gone).
template <typename E>
struct EnumClass {
    static inline PyObject* type = nullptr;
};

// The integer type of E's values as Python sees them: the C++ underlying type, except where the
// values are written as unsigned numbers (pixel formats: Mono8 is 0x80000000).
template <typename E>
struct EnumPythonValue {
    using type = std::underlying_type_t<E>;
};
template <>
struct EnumPythonValue<OrlexManaged::PixelFormat> {
    using type = uint32_t;
};

// Makes E's Python class named `name` with the given members, stores it in `scope` (a module or
// a class) and remembers it for the casters. Names that are Python keywords ("None") also get an
// alias with a trailing underscore ("None_"), so that `GrabTimeout.None_` can be written.
py::object MakeEnumClass(py::handle scope, const char* name,
                         const std::vector<std::pair<std::string, long long>>& members);

template <typename E>
py::object BindEnum(py::handle scope, const char* name,
                    std::initializer_list<std::pair<const char*, E>> members) {
    using P = typename EnumPythonValue<E>::type;
    std::vector<std::pair<std::string, long long>> list;
    for (const auto& [memberName, value] : members)
        list.emplace_back(
            memberName,
            static_cast<long long>(static_cast<P>(static_cast<std::underlying_type_t<E>>(value))));
    py::object cls = MakeEnumClass(scope, name, list);
    EnumClass<E>::type = cls.inc_ref().ptr();
    return cls;
}

// The enumerations at module level.
void BindEnums(py::module_& m);
// The enumerations nested in classes, bound after those classes.
void BindTopologyNodeEnums(py::handle managedTopologyNodeClass);
void BindTiffOptionEnums(py::handle tiffOptionClass);

template <typename E>
struct EnumCaster {
    using P = typename EnumPythonValue<E>::type;
    using U = std::underlying_type_t<E>;

    E value{};

    bool load(py::handle src, bool convert) {
        PyObject* cls = EnumClass<E>::type;
        if (!cls || !src)
            return false;
        const int isMember = PyObject_IsInstance(src.ptr(), cls);
        if (isMember < 0) {
            PyErr_Clear();
            return false;
        }
        // Plain ints only in the converting pass, so that an overload taking an int wins
        // for them.
        if (!isMember && !(convert && PyLong_Check(src.ptr()) && !PyBool_Check(src.ptr())))
            return false;
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(src.ptr(), &overflow);
        if (overflow || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        if (v < static_cast<long long>(std::numeric_limits<P>::min()) ||
            v > static_cast<long long>(std::numeric_limits<P>::max()))
            return false;
        value = static_cast<E>(static_cast<U>(static_cast<P>(v)));
        return true;
    }

    static py::handle cast(E src, py::return_value_policy, py::handle) {
        PyObject* cls = EnumClass<E>::type;
        if (!cls) {
            PyErr_SetString(PyExc_RuntimeError, "orlex: enumeration class not bound");
            return nullptr;
        }
        const long long v = static_cast<long long>(static_cast<P>(static_cast<U>(src)));
        return PyObject_CallFunction(cls, "L", v);
    }

    operator E&() { return value; }
    // Arguments taken by value are passed on as rvalues.
    operator E&&() && { return std::move(value); }
    operator E*() { return &value; }
    template <typename T>
    using cast_op_type = py::detail::movable_cast_op_type<T>;
};

}  // namespace orlex_py

#define ORLEX_PY_ENUM(Type, PyName)                         \
    namespace pybind11::detail {                            \
    template <>                                             \
    struct type_caster<Type> : orlex_py::EnumCaster<Type> { \
        static constexpr auto name = const_name(PyName);    \
    };                                                      \
    }

ORLEX_PY_ENUM(OrlexManaged::ManagedCallbackType, "ManagedCallbackType")
ORLEX_PY_ENUM(OrlexManaged::GrabMode, "GrabMode")
ORLEX_PY_ENUM(OrlexManaged::GrabTimeout, "GrabTimeout")
ORLEX_PY_ENUM(OrlexManaged::BandwidthAllocation, "BandwidthAllocation")
ORLEX_PY_ENUM(OrlexManaged::InterfaceType, "InterfaceType")
ORLEX_PY_ENUM(OrlexManaged::PropertyType, "PropertyType")
ORLEX_PY_ENUM(OrlexManaged::FrameRate, "FrameRate")
ORLEX_PY_ENUM(OrlexManaged::VideoMode, "VideoMode")
ORLEX_PY_ENUM(OrlexManaged::Mode, "Mode")
ORLEX_PY_ENUM(OrlexManaged::PixelFormat, "PixelFormat")
ORLEX_PY_ENUM(OrlexManaged::BusSpeed, "BusSpeed")
ORLEX_PY_ENUM(OrlexManaged::PCIeBusSpeed, "PCIeBusSpeed")
ORLEX_PY_ENUM(OrlexManaged::DriverType, "DriverType")
ORLEX_PY_ENUM(OrlexManaged::ColorProcessingAlgorithm, "ColorProcessingAlgorithm")
ORLEX_PY_ENUM(OrlexManaged::BayerTileFormat, "BayerTileFormat")
ORLEX_PY_ENUM(OrlexManaged::ImageFileFormat, "ImageFileFormat")
ORLEX_PY_ENUM(OrlexManaged::GigEPropertyType, "GigEPropertyType")
ORLEX_PY_ENUM(OrlexManaged::StatisticsChannel, "StatisticsChannel")
ORLEX_PY_ENUM(OrlexManaged::OSType, "OSType")
ORLEX_PY_ENUM(OrlexManaged::ByteOrder, "ByteOrder")
ORLEX_PY_ENUM(OrlexManaged::ErrorType, "ErrorType")
ORLEX_PY_ENUM(OrlexManaged::ManagedTopologyNode::NodeType, "ManagedTopologyNode.NodeType")
ORLEX_PY_ENUM(OrlexManaged::ManagedTopologyNode::PortType, "ManagedTopologyNode.PortType")
ORLEX_PY_ENUM(OrlexManaged::BitmapPixelFormat, "BitmapPixelFormat")
ORLEX_PY_ENUM(OrlexManaged::MediaPixelFormat, "MediaPixelFormat")
ORLEX_PY_ENUM(OrlexManaged::TiffOption::CompressionMethod, "TiffOption.CompressionMethod")
