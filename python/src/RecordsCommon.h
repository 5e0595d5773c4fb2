#pragma once

// Helpers of the record and view bindings: get/set pairs as properties, copying, and live views
// of the lists a record owns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Enums.h"

namespace orlex_py {

namespace py = pybind11;

// The value type of a record's getter `name`, without reference and const: what its setter
// takes. The parentheses around member names keep function-like macros (glibc's major and
// minor) out.
#define ORLEX_PY_VALUE_TYPE(C, name) \
    std::remove_cvref_t<decltype((std::declval<const C&>().name)())>

// A get/set pair `name()` / `name(value)` of record class C as the property `name`.
#define ORLEX_PY_PROPERTY(cls, C, name, doc)                                                \
    (cls).def_property(                                                                     \
        #name, [](const C& self) -> ORLEX_PY_VALUE_TYPE(C, name) { return (self.name)(); }, \
        [](C& self, ORLEX_PY_VALUE_TYPE(C, name) value) { (self.name)(std::move(value)); }, doc)

// A record member that the record owns and hands out by reference (`C::name()` non-const): the
// property returns the member itself, so that changing it changes the record; the setter copies
// a whole value in.
#define ORLEX_PY_NESTED_PROPERTY(cls, C, name, doc)                                      \
    (cls).def_property(                                                                  \
        #name, [](C& self) -> ORLEX_PY_VALUE_TYPE(C, name) & { return (self.name)(); },  \
        [](C& self, const ORLEX_PY_VALUE_TYPE(C, name) & value) { (self.name)(value); }, \
        py::return_value_policy::reference_internal, doc)

// copy.copy and copy.deepcopy of a record that C++ copies by value.
template <typename C, typename Cls>
void DefCopy(Cls& cls) {
    cls.def(
        "__copy__", [](const C& self) { return C(self); }, "A copy of this record.");
    cls.def(
        "__deepcopy__", [](const C& self, py::dict) { return C(self); }, py::arg("memo"),
        "A copy of this record (it holds values only).");
}

// A repr of a record that lists its properties and their values: "TimeStamp(seconds=1, ...)".
void DefRecordRepr(py::handle cls);

// The bytes of a bytes-like object or of a sequence of ints 0 .. 255 (ValueError for others).
std::vector<uint8_t> BytesOf(py::handle source);

// A live view of a list that a record owns (CameraStats.cameraVoltages, ColorPalette.Entries(),
// WriteableBitmap.DirtyRects): reading and writing it reads and writes the record's list. The
// Python object keeps the record alive. Elements are handed out as copies.
template <typename T>
struct ListView {
    std::vector<T>* list = nullptr;
    bool readOnly = false;
};

std::size_t ListIndex(std::ptrdiff_t index, std::size_t size, bool forInsert = false);

template <typename T>
void BindListView(py::module_& m, const char* name, const char* doc) {
    using V = ListView<T>;
    auto check = [](const V& v) {
        if (v.readOnly)
            throw py::type_error("this list is read-only");
    };
    py::class_<V> cls(m, name, doc);
    cls.def("__len__", [](const V& v) { return v.list->size(); })
        .def(
            "__getitem__",
            [](const V& v, std::ptrdiff_t i) { return (*v.list)[ListIndex(i, v.list->size())]; },
            py::arg("index"))
        .def(
            "__getitem__",
            [](const V& v, const py::slice& s) {
                std::size_t start = 0, stop = 0, step = 0, count = 0;
                if (!s.compute(v.list->size(), &start, &stop, &step, &count))
                    throw py::error_already_set();
                std::vector<T> out;
                for (std::size_t k = 0; k < count; ++k, start += step)
                    out.push_back((*v.list)[start]);
                return out;
            },
            py::arg("slice"), "The elements of a slice, as a Python list of copies.")
        .def(
            "__setitem__",
            [check](V& v, std::ptrdiff_t i, T value) {
                check(v);
                (*v.list)[ListIndex(i, v.list->size())] = std::move(value);
            },
            py::arg("index"), py::arg("value"))
        .def(
            "__delitem__",
            [check](V& v, std::ptrdiff_t i) {
                check(v);
                v.list->erase(v.list->begin() +
                              static_cast<std::ptrdiff_t>(ListIndex(i, v.list->size())));
            },
            py::arg("index"))
        .def(
            "append",
            [check](V& v, T value) {
                check(v);
                v.list->push_back(std::move(value));
            },
            py::arg("value"), "Appends a value to the record's list.")
        .def(
            "extend",
            [check](V& v, std::vector<T> values) {
                check(v);
                v.list->insert(v.list->end(), values.begin(), values.end());
            },
            py::arg("values"), "Appends the values to the record's list.")
        .def(
            "insert",
            [check](V& v, std::ptrdiff_t i, T value) {
                check(v);
                v.list->insert(v.list->begin() +
                                   static_cast<std::ptrdiff_t>(ListIndex(i, v.list->size(), true)),
                               std::move(value));
            },
            py::arg("index"), py::arg("value"), "Inserts a value before `index`.")
        .def(
            "pop",
            [check](V& v, std::ptrdiff_t i) {
                check(v);
                const std::size_t k = ListIndex(i, v.list->size());
                T value = (*v.list)[k];
                v.list->erase(v.list->begin() + static_cast<std::ptrdiff_t>(k));
                return value;
            },
            py::arg("index") = -1, "Removes and returns the value at `index` (the last one).")
        .def(
            "clear",
            [check](V& v) {
                check(v);
                v.list->clear();
            },
            "Empties the record's list.")
        .def(
            "__iter__",
            [](const V& v) {
                return py::make_iterator<py::return_value_policy::copy>(v.list->begin(),
                                                                        v.list->end());
            },
            py::keep_alive<0, 1>())
        .def(
            "__eq__",
            [](const V& v, const py::sequence& other) {
                if (py::len(other) != v.list->size())
                    return false;
                for (std::size_t k = 0; k < v.list->size(); ++k)
                    if (!py::cast((*v.list)[k]).equal(other[k]))
                        return false;
                return true;
            },
            py::is_operator())
        .def("__repr__",
             [](const V& v) { return py::repr(py::cast(*v.list)).template cast<std::string>(); });
    cls.attr("__hash__") = py::none();
}

// Makes the live view of `list`, owned by the record object `owner`.
template <typename T>
py::object MakeListView(std::vector<T>& list, py::handle owner, bool readOnly = false) {
    py::object view = py::cast(ListView<T>{&list, readOnly});
    py::detail::keep_alive_impl(view, owner);
    return view;
}

}  // namespace orlex_py
