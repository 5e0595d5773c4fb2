#pragma once

// Calling Python from the library's threads, and leaving it cleanly at interpreter exit.
//
// A callback from a library thread goes through CallPython: it takes the interpreter lock only
// while the Python function runs, reports an exception the function raises (orlex.on_error when
// set, otherwise sys.unraisablehook) and never lets one reach the library. When the interpreter
// begins to exit (an atexit hook, which runs before finalisation), the gate closes: every
// capture a Python camera object runs is stopped, the callbacks already running are waited for,
// and from then on no library thread enters Python again.

#include <memory>
#include <span>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace OrlexManaged {
class ManagedCameraBase;
}

namespace orlex_py {

namespace py = pybind11;

// A strong reference to a Python object that any thread may copy and drop: the last holder takes
// the interpreter lock to release it (and leaks it once the interpreter is exiting, when taking
// the lock is no longer safe on a library thread).
class PyRef {
  public:
    PyRef() = default;
    explicit PyRef(py::object object);
    py::handle get() const { return m_object ? py::handle(*m_object) : py::handle(); }
    explicit operator bool() const { return m_object && *m_object; }

  private:
    std::shared_ptr<PyObject*> m_object;
};

// True once the interpreter has begun to exit: library threads no longer enter Python.
bool Closed();

// Runs `body` (which calls Python) on the calling library thread with the interpreter lock held,
// unless the gate is closed. A Python exception is reported against `where`.
template <typename Body>
void CallPython(const PyRef& where, Body&& body);

// Reports the Python error being handled in a callback `where`: to orlex.on_error(exc) when the
// package sets one, otherwise to sys.unraisablehook. The lock is held.
void ReportCallbackError(py::error_already_set& error, py::handle where);

// Releases the interpreter lock around a call that may wait on a library thread (the call guard
// of every such binding). A thread whose call returns after the interpreter began to exit never
// takes the lock again: it is parked until the process ends, since taking the lock during
// finalisation would end the thread from inside a destructor.
class ReleaseGil {
  public:
    ReleaseGil() : m_state(PyEval_SaveThread()) {}
    ~ReleaseGil();
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;

  private:
    PyThreadState* m_state;
};

using Release = py::call_guard<ReleaseGil>;

// Counts library threads inside Python, so that exit can wait for them.
struct InFlight {
    InFlight();
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool entered;  // false when the gate was closed
};

template <typename Body>
void CallPython(const PyRef& where, Body&& body) {
    InFlight inFlight;
    if (!inFlight.entered)
        return;
    py::gil_scoped_acquire gil;
    try {
        body();
    } catch (py::error_already_set& error) {
        ReportCallbackError(error, where.get());
    } catch (const std::exception& error) {
        // A C++ exception while converting arguments: report it as a Python one.
        PyErr_SetString(PyExc_RuntimeError, error.what());
        py::error_already_set pyError;
        ReportCallbackError(pyError, where.get());
    }
}

// Camera objects made from Python, so that exit can stop their captures.
void TrackCamera(OrlexManaged::ManagedCameraBase* camera);
void UntrackCamera(OrlexManaged::ManagedCameraBase* camera);

// Deletes a library object from Python: without the interpreter lock, since a destructor may wait
// for a library thread that is about to call Python.
template <typename T>
void DeleteWithoutLock(T* object) {
    if (PyGILState_Check()) {
        ReleaseGil release;
        delete object;
    } else {
        delete object;
    }
}

// A contiguous buffer of T from a Python object (numpy array, bytearray, array.array ...), held
// for as long as this object lives. Throws ValueError for the wrong item size or a buffer that is
// not contiguous, and asks for a writable one when `writable`.
template <typename T>
class BufferSpan {
  public:
    BufferSpan(py::handle object, bool writable, const char* what);
    ~BufferSpan() { PyBuffer_Release(&m_view); }
    BufferSpan(const BufferSpan&) = delete;
    BufferSpan& operator=(const BufferSpan&) = delete;
    std::span<T> span() const {
        return {static_cast<T*>(m_view.buf), static_cast<size_t>(m_view.len) / sizeof(T)};
    }

  private:
    Py_buffer m_view{};
};

void BufferSpanCheck(Py_buffer& view, py::handle object, bool writable, size_t itemSize,
                     const char* what);

template <typename T>
BufferSpan<T>::BufferSpan(py::handle object, bool writable, const char* what) {
    BufferSpanCheck(m_view, object, writable, sizeof(T), what);
}

}  // namespace orlex_py
