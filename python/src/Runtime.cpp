/*
 * Keeps library threads and the exiting interpreter apart. At exit the atexit hook closes a gate,
 * stops the tracked cameras and waits until the count of callbacks inside Python is zero. After
 * that, new callbacks are refused, references are no longer dropped and threads returning to
 * Python are parked. Error reporting and buffer checks for the bindings are here too.
 */
#include "Runtime.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <OrlexManaged/ManagedCameraBase.h>

#include "Bindings.h"
#include "Enums.h"

namespace orlex_py {

namespace {

std::atomic<bool> g_closed{false};
// The thread that closed the gate: it finalises the interpreter, and goes on using the lock.
std::atomic<std::thread::id> g_exitThread{};
std::atomic<int> g_inFlight{0};

std::mutex& CameraMutex() {
    static std::mutex mutex;
    return mutex;
}

// Raw pointers, not owned; access only with CameraMutex() held.
std::set<OrlexManaged::ManagedCameraBase*>& Cameras() {
    static std::set<OrlexManaged::ManagedCameraBase*> cameras;
    return cameras;
}

// The atexit hook: closes the gate, stops every capture and waits for the callbacks that are
// already inside Python (they get the lock while this waits without it).
void CloseGate() {
    py::gil_scoped_release release;
    // Stored before g_closed, so a thread that sees the gate closed also sees this id.
    g_exitThread = std::this_thread::get_id();
    g_closed = true;
    {
        // Held across the whole loop, so UntrackCamera() blocks until it ends; a camera untracked
        // before its destruction stays valid here.
        std::lock_guard lock(CameraMutex());
        for (OrlexManaged::ManagedCameraBase* camera : Cameras()) {
            try {
                camera->StopCapture();
            } catch (...) {
                // Not capturing, or not connected: nothing to stop.
            }
        }
    }
    while (g_inFlight.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// The last owner may be a thread without the lock, so the deleter takes it. Once the gate is
// closed the Python reference is left alone and just the heap cell is freed.
PyRef::PyRef(py::object object)
    : m_object(new PyObject*(object.release().ptr()), [](PyObject** p) {
          if (*p && !g_closed.load() && Py_IsInitialized()) {
              py::gil_scoped_acquire gil;
              Py_DECREF(*p);
          }
          delete p;
      }) {}

ReleaseGil::~ReleaseGil() {
    // Parks the thread for good, since taking the lock from a finalising interpreter can end the
    // thread in the middle of C++ frames.
    while (g_closed.load() && std::this_thread::get_id() != g_exitThread.load())
        std::this_thread::sleep_for(std::chrono::hours(1));
    PyEval_RestoreThread(m_state);
}

bool Closed() {
    return g_closed.load();
}

// Counts first, then reads the gate. In the reverse order a thread could see it open, CloseGate()
// could close it and read 0, and the thread would then enter Python.
InFlight::InFlight() {
    ++g_inFlight;
    entered = !g_closed.load();
    if (!entered)
        --g_inFlight;
}

InFlight::~InFlight() {
    if (entered)
        --g_inFlight;
}

void ReportCallbackError(py::error_already_set& error, py::handle where) {
    py::object hook = py::none();
    // Looks the module up without importing it; the result is a new reference, hence the steal.
    if (PyObject* package = PyImport_GetModule(py::str("orlex").ptr())) {
        py::object module = py::reinterpret_steal<py::object>(package);
        hook = py::getattr(module, "on_error", py::none());
    } else {
        PyErr_Clear();
    }
    if (!hook.is_none()) {
        try {
            hook(error.value());
            return;
        } catch (py::error_already_set& hookError) {
            hookError.restore();
            PyErr_WriteUnraisable(hook.ptr());
            return;
        }
    }
    error.restore();
    PyErr_WriteUnraisable(where ? where.ptr() : Py_None);
}

void TrackCamera(OrlexManaged::ManagedCameraBase* camera) {
    std::lock_guard lock(CameraMutex());
    Cameras().insert(camera);
}

void UntrackCamera(OrlexManaged::ManagedCameraBase* camera) {
    std::lock_guard lock(CameraMutex());
    Cameras().erase(camera);
}

// On success the caller owns `view` and must release it; on a throw nothing is held. Only the item
// size is compared, not the format: with itemSize 2, int16 and uint16 both pass, while bytes (size
// 1) raise ValueError.
void BufferSpanCheck(Py_buffer& view, py::handle object, bool writable, size_t itemSize,
                     const char* what) {
    int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT;
    if (writable)
        flags |= PyBUF_WRITABLE;
    if (PyObject_GetBuffer(object.ptr(), &view, flags) != 0) {
        PyErr_Clear();
        throw py::value_error(std::string(what) + ": expected a contiguous" +
                              (writable ? " writable" : "") + " buffer of " +
                              std::to_string(itemSize) + "-byte items");
    }
    if (static_cast<size_t>(view.itemsize) != itemSize) {
        PyBuffer_Release(&view);
        throw py::value_error(std::string(what) + ": expected items of " +
                              std::to_string(itemSize) + " bytes, got " +
                              std::to_string(view.itemsize));
    }
}

void BindRuntime(py::module_& m) {
    py::module_::import("atexit").attr("register")(py::cpp_function(&CloseGate));
    m.def("_gate_closed", &Closed,
          "True once the interpreter has begun to exit and library threads no longer call "
          "Python.");
}

}  // namespace orlex_py
