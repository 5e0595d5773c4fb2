#pragma once

// The parts of the module, each binding one area of the public surface. Module.cpp calls them
// in the order they are declared: later parts use the classes of earlier ones in signatures.

#include <pybind11/pybind11.h>

namespace orlex_py {

namespace py = pybind11;

// OrxException and the translation of the library's C++ exceptions.
void BindErrors(py::module_& m);
// The records, the addresses and identifiers, the image file and video options and the event
// options.
void BindRecords(py::module_& m);
// Color, ColorPalette, Int32Rect, Bitmap, BitmapSource and WriteableBitmap.
void BindImageViews(py::module_& m);

// The exit hook that stops captures and closes Python to the library's threads.
void BindRuntime(py::module_& m);
// ManagedImage (buffer protocol), ManagedImageStatistics, ManagedAVIRecorder.
void BindImage(py::module_& m);
// ManagedTopologyNode and ManagedBusManager with its bus events.
void BindBus(py::module_& m);
// ManagedCameraBase, ManagedCamera, ManagedGigECamera, image and camera event callbacks.
void BindCamera(py::module_& m);
// ManagedUtilities.
void BindUtilities(py::module_& m);
// The submodule sim: the simulated bus.
void BindSimulation(py::module_& m);

}  // namespace orlex_py
