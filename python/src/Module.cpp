/*
 * Builds the _orlex extension module: each Bind function adds its part to the one module object m,
 * with enums and errors ahead of the rest.
 */
#include <OrlexManaged/OrlexManaged.h>

#include "Bindings.h"
#include "Enums.h"

PYBIND11_MODULE(_orlex, m) {
    m.doc() = "The compiled part of the orlex package; import orlex instead.";
    m.attr("__version__") = ORLEX_VERSION_TEXT;
    orlex_py::BindEnums(m);
    orlex_py::BindErrors(m);
    orlex_py::BindRecords(m);
    orlex_py::BindImageViews(m);
    orlex_py::BindRuntime(m);
    orlex_py::BindImage(m);
    orlex_py::BindBus(m);
    orlex_py::BindCamera(m);
    orlex_py::BindUtilities(m);
    orlex_py::BindSimulation(m);
}
