#include <exception>
#include <stdexcept>

#include "Bindings.h"
#include "Enums.h"

namespace orlex_py {

void BindErrors(py::module_& m) {
    py::object cls = py::module_::import("orlex._enumbase").attr("OrxException");
    m.attr("OrxException") = cls;
    static PyObject* orxException = cls.inc_ref().ptr();

    // pybind11's own translator already gives ValueError for std::invalid_argument, IndexError
    // for std::out_of_range and RuntimeError for every other std::exception (use after release
    // is a std::logic_error); OrxException gets its own class.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const OrlexManaged::OrxException& e) {
            py::object error = py::reinterpret_borrow<py::object>(orxException)(
                e.what(), e.Type(), e.CauseType(), e.NativeErrorTrace());
            PyErr_SetObject(orxException, error.ptr());
        }
    });
}

}  // namespace orlex_py
