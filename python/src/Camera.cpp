// ManagedCameraBase, ManagedCamera and ManagedGigECamera, with the image and camera event
// callbacks.

#include <memory>
#include <mutex>
#include <vector>

#include <pybind11/pybind11.h>

#include <OrlexManaged/OrlexManaged.h>

#include "Bindings.h"
#include "Enums.h"
#include "Runtime.h"

namespace orlex_py {

using namespace OrlexManaged;

namespace {

// What a Python camera object keeps besides the camera: the user buffers it was given.
struct CameraExtras {
    // Guards `userBuffers`. SetUserBuffers takes it while holding the interpreter lock, so code
    // that holds this mutex must not wait for the interpreter lock: the two threads would block
    // each other.
    std::mutex mutex;
    // SetUserBuffers adds one entry for each successful call and takes none out. A buffer replaced
    // by a later call therefore stays alive as long as the extras do.
    std::vector<PyRef> userBuffers;
};

// Deletes a camera made from Python without the interpreter lock, after exit stopped tracking
// it. Holds the camera's extras until then.
struct CameraDeleter {
    // Held through a shared_ptr because the deleter is copied or moved into the shared_ptr's
    // control block: every copy must lead to the same extras. The control block destroys the
    // deleter after calling it, so the user buffers outlive the camera that writes into them.
    std::shared_ptr<CameraExtras> extras = std::make_shared<CameraExtras>();
    void operator()(ManagedCameraBase* camera) const { UntrackCameraAndDelete(camera); }
    // Takes the camera out of exit tracking first and deletes it second. In the other order the
    // exit hook could meet a pointer to a camera that no longer exists.
    static void UntrackCameraAndDelete(ManagedCameraBase* camera) {
        // The last reference may be dropped by a thread with the lock or by one without it.
        // Releasing a lock that the thread does not hold is an error in Python, hence the two
        // branches. Where it is held it must go: deleting a camera can mean waiting for its stream
        // thread, whose callback may be waiting for the lock.
        if (PyGILState_Check()) {
            ReleaseGil release;
            UntrackCamera(camera);
            delete camera;
        } else {
            UntrackCamera(camera);
            delete camera;
        }
    }
};

// The constructor of both Python camera classes. Every camera made here carries a CameraDeleter,
// which is how ExtrasOf later finds its buffers, so a camera class bound with a plain constructor
// would not keep user buffers alive.
template <typename T>
std::shared_ptr<T> MakeCamera() {
    // Declared outside the scope so that the lock is held again when the pointer is returned or,
    // after an exception, destroyed; the deleter copes with both states of the lock.
    std::shared_ptr<T> camera;
    {
        ReleaseGil release;
        camera = std::shared_ptr<T>(new T, CameraDeleter{});
        // Tracked only once the shared_ptr owns the camera: if tracking throws, the camera is
        // still deleted. The tracker gets a bare pointer, which does not keep the camera alive, so
        // the deleter has to untrack it.
        TrackCamera(camera.get());
    }
    return camera;
}

// Turns a Python callable into the library's image callback. Call it with the interpreter lock
// held, because it inspects the object and takes a reference. None gives an empty function, which
// the callers use to mean no callback.
ImageEventCallback ImageBridge(const py::object& callback) {
    if (callback.is_none())
        return {};
    // Checked here so that a wrong argument raises TypeError in the caller. Otherwise the mistake
    // would only show at the first frame, on the stream thread, where no caller can catch it.
    if (!PyCallable_Check(callback.ptr()))
        throw py::type_error("the image callback must be callable or None");
    PyRef fn(callback);
    // Captures the reference by value because the function outlives this call. The image's
    // shared_ptr is moved into the Python object, so the bridge keeps no share of its own; the
    // cast creates a Python object and so belongs inside CallPython, not before it.
    return [fn](std::shared_ptr<ManagedImage> image) {
        CallPython(fn, [&] { py::handle(fn.get())(py::cast(std::move(image))); });
    };
}

// Finds the extras through the deleter stored with the camera. That works on a pointer to the base
// class because all shared_ptrs to one camera share one control block.
std::shared_ptr<CameraExtras> ExtrasOf(py::handle self) {
    auto holder = py::cast<std::shared_ptr<ManagedCameraBase>>(self);
    // std::get_deleter gives null when the pointer was made with another deleter type, so callers
    // must test the result. The extras are returned as a shared_ptr and stay valid even if the
    // camera goes away meanwhile.
    if (auto* deleter = std::get_deleter<CameraDeleter>(holder))
        return deleter->extras;
    return nullptr;
}

}  // namespace

// Binds the base class first, since pybind11 refuses a derived class whose base is not registered
// yet. Methods with only C++ arguments use the Release() guard. The lambdas follow one order:
// convert Python arguments with the lock, release it for the camera call, take it back before
// making Python results. Objects that own Python references or buffers are declared before
// `release`: C++ destroys locals in reverse, so the lock is back when they go.
void BindCamera(py::module_& m) {
    // No constructor is bound, so Python cannot create this class by itself; it serves isinstance
    // tests and hands its methods down to both camera classes. SetProperty, SetGPIOPinDirection,
    // SetTriggerDelay and WriteRegister are bound twice, with and without `broadcast`, because the
    // C++ methods are separate overloads rather than one with a default.
    py::class_<ManagedCameraBase, std::shared_ptr<ManagedCameraBase>>(m, "ManagedCameraBase", R"(
One camera: connection, description, acquisition configuration and capture by polling or by
callback, controls and camera events. Made as ManagedCamera or ManagedGigECamera.

Every call that talks to the camera releases the interpreter lock, so other Python threads run
while it waits (RetrieveBuffer blocks until a frame arrives). The image callback runs on the
camera's stream thread, holding the lock only while the Python function runs, with an image that
is released when it returns (numpy.asarray of it stays valid; copy the image to keep it). An
exception it raises goes to orlex.on_error or sys.unraisablehook and the stream goes on.
StopCapture may be called from inside the callback.)")
        .def("Connect", &ManagedCameraBase::Connect, py::arg("mgdVelGuid"), Release(),
             "Connects to the camera `mgdVelGuid` (a ManagedVelGuid), replacing an earlier "
             "connection. Releases the lock.")
        .def("Disconnect", &ManagedCameraBase::Disconnect, Release(),
             "Stops capture and disconnects. Releases the lock.")
        .def("IsConnected", &ManagedCameraBase::IsConnected, Release(), "True while connected.")
        .def(
            "SetCallback",
            [](ManagedCameraBase& c, py::object callback) {
                // Built before the lock is released, because ImageBridge looks at the Python
                // object and may raise TypeError. In that case the camera has not been touched and
                // its earlier callback stays.
                ImageEventCallback bridge = ImageBridge(callback);
                ReleaseGil release;
                // Runs without the lock: a frame being delivered at this moment may be waiting for
                // it inside the old callback. For None the bridge is empty, and the empty function
                // is what reaches the library.
                c.SetCallback(std::move(bridge));
            },
            py::arg("hCallbackDelegate"),
            "Binds callback(image) as the image callback; None removes the library's image "
            "callback. Releases the lock.")
        .def(
            "StartCapture",
            [](ManagedCameraBase& c, py::object callback) {
                // None selects the overload without an argument instead of passing an empty
                // function. The scope ends at the return, so the lock is back before pybind11
                // makes the result.
                if (callback.is_none()) {
                    ReleaseGil release;
                    c.StartCapture();
                    return;
                }
                ImageEventCallback bridge = ImageBridge(callback);
                ReleaseGil release;
                // The stream thread can deliver a first frame before this call returns. With the
                // lock released that frame's Python callback can run at once.
                c.StartCapture(std::move(bridge));
            },
            py::arg("hCallbackDelegate") = py::none(),
            "Starts capture; with a callback, callback(image) is called for each frame on the "
            "stream thread, otherwise frames are fetched with RetrieveBuffer. Releases the lock.")
        .def("StopCapture", &ManagedCameraBase::StopCapture, Release(),
             "Stops capture (also from inside the image callback). Releases the lock.")
        .def("RetrieveBuffer", &ManagedCameraBase::RetrieveBuffer, py::arg("image"), Release(),
             "Fills `image` in place with the next frame, waiting for it without the lock.")
        .def("WaitForBufferEvent", &ManagedCameraBase::WaitForBufferEvent, py::arg("image"),
             py::arg("eventNumber"), Release(),
             "Waits for the frame of event `eventNumber` and fills `image` with it. Releases the "
             "lock.")
        .def(
            "SetUserBuffers",
            [](py::object self, py::object buffers, int32_t size, int32_t numBuffers) {
                // `self` is taken as a Python object because two things are needed from it: the
                // camera itself here, and its holder in ExtrasOf below.
                auto& c = self.cast<ManagedCameraBase&>();
                // Asks for a writable buffer, since the library will store frames in it; the
                // inputs of the write methods below pass false instead.
                BufferSpan<uint8_t> span(buffers, true, "SetUserBuffers");
                // The signs are tested before the conversion, because -1 as a size_t would be a
                // huge number. Then the product must fit: size 1000 with 4 buffers needs 4000
                // bytes, so a buffer of 3999 raises ValueError and one of 4000 passes. A zero for
                // either needs no bytes and is passed on to the library.
                if (size < 0 || numBuffers < 0 ||
                    static_cast<size_t>(size) * static_cast<size_t>(numBuffers) >
                        span.span().size())
                    throw py::value_error(
                        "SetUserBuffers: the buffer holds fewer than size x "
                        "numBuffers bytes");
                // The address is handed over without a copy, so the frames land directly in the
                // caller's memory. The library goes on using it after this method has returned,
                // which is why the buffer is kept below.
                uint8_t* p = span.span().data();
                {
                    ReleaseGil release;
                    c.SetUserBuffers(p, size, numBuffers);
                }
                // Kept only after the call succeeded: if the library refuses the buffer, the
                // exception skips this step. Until then the `buffers` argument itself holds the
                // object, so there is no moment without an owner.
                if (auto extras = ExtrasOf(self)) {
                    std::lock_guard lock(extras->mutex);
                    extras->userBuffers.emplace_back(buffers);
                }
            },
            py::arg("pMemBuffers"), py::arg("size"), py::arg("numBuffers"),
            "The library writes frames into `pMemBuffers` (a writable contiguous buffer of at "
            "least size x numBuffers bytes), which the camera object keeps alive.")
        .def("GetConfiguration", &ManagedCameraBase::GetConfiguration, Release(),
             "The camera object's OrxConfig (a copy).")
        .def("SetConfiguration", &ManagedCameraBase::SetConfiguration, py::arg("config"), Release(),
             "Applies an OrxConfig; Unspecified members keep their values.")
        .def("GetCameraInfo", &ManagedCameraBase::GetCameraInfo, Release(),
             "The camera's CameraInfo.")
        .def("GetPropertyInfo", &ManagedCameraBase::GetPropertyInfo, py::arg("type"), Release(),
             "The PropertyInfo of the PropertyType `type`.")
        .def("GetProperty", &ManagedCameraBase::GetProperty, py::arg("type"), Release(),
             "The CameraProperty of the PropertyType `type`.")
        .def("SetProperty",
             py::overload_cast<const CameraProperty&, bool>(&ManagedCameraBase::SetProperty),
             py::arg("camProperty"), py::arg("broadcast"), Release())
        .def("SetProperty",
             py::overload_cast<const CameraProperty&>(&ManagedCameraBase::SetProperty),
             py::arg("camProperty"), Release())
        .def("GetGPIOPinDirection", &ManagedCameraBase::GetGPIOPinDirection, py::arg("pin"),
             Release(), "The direction of GPIO pin `pin`: 0 input, 1 output.")
        .def("SetGPIOPinDirection",
             py::overload_cast<uint32_t, uint32_t, bool>(&ManagedCameraBase::SetGPIOPinDirection),
             py::arg("pin"), py::arg("direction"), py::arg("broadcast"), Release())
        .def("SetGPIOPinDirection",
             py::overload_cast<uint32_t, uint32_t>(&ManagedCameraBase::SetGPIOPinDirection),
             py::arg("pin"), py::arg("direction"), Release())
        .def("GetTriggerModeInfo", &ManagedCameraBase::GetTriggerModeInfo, Release(),
             "The camera's TriggerModeInfo.")
        .def("GetTriggerMode", &ManagedCameraBase::GetTriggerMode, Release(),
             "The current TriggerMode.")
        .def("SetTriggerMode", &ManagedCameraBase::SetTriggerMode, py::arg("triggerMode"),
             Release(), "Applies a TriggerMode.")
        .def("FireSoftwareTrigger", &ManagedCameraBase::FireSoftwareTrigger,
             py::arg("broadcast") = false, Release(),
             "Fires the software trigger (on every camera of the bus with broadcast=True).")
        .def("GetTriggerDelayInfo", &ManagedCameraBase::GetTriggerDelayInfo, Release(),
             "The TriggerDelayInfo.")
        .def("GetTriggerDelay", &ManagedCameraBase::GetTriggerDelay, Release(), "The TriggerDelay.")
        .def("SetTriggerDelay",
             py::overload_cast<const CameraProperty&, bool>(&ManagedCameraBase::SetTriggerDelay),
             py::arg("triggerDelay"), py::arg("broadcast"), Release())
        .def("SetTriggerDelay",
             py::overload_cast<const CameraProperty&>(&ManagedCameraBase::SetTriggerDelay),
             py::arg("triggerDelay"), Release())
        .def("GetStrobeInfo", &ManagedCameraBase::GetStrobeInfo, py::arg("source"), Release(),
             "The StrobeInfo of strobe output `source`.")
        .def("GetStrobe", &ManagedCameraBase::GetStrobe, py::arg("source"), Release(),
             "The StrobeControl of strobe output `source`.")
        .def("SetStrobe", &ManagedCameraBase::SetStrobe, py::arg("strobeControl"), Release(),
             "Applies a StrobeControl.")
        .def("GetLUTInfo", &ManagedCameraBase::GetLUTInfo, Release(),
             "The camera's LUTData: banks, channels, entries and input and output bits.")
        .def(
            "GetLUTBankInfo",
            [](ManagedCameraBase& c, uint32_t bank) {
                // C++ returns these through references and Python cannot, so they come back as a
                // tuple. It is made after the scope because creating it needs the lock. If the
                // call throws, no tuple is returned and the false values are never seen.
                bool readSupported = false, writeSupported = false;
                {
                    ReleaseGil release;
                    c.GetLUTBankInfo(bank, readSupported, writeSupported);
                }
                return py::make_tuple(readSupported, writeSupported);
            },
            py::arg("bank"), "Returns (readSupported, writeSupported).")
        .def("GetActiveLUTBank", &ManagedCameraBase::GetActiveLUTBank, Release(),
             "The active LUT bank.")
        .def("SetActiveLUTBank", &ManagedCameraBase::SetActiveLUTBank, py::arg("activeBank"),
             Release(), "Makes `activeBank` the active LUT bank.")
        .def("EnableLUT", &ManagedCameraBase::EnableLUT, py::arg("on"), Release(),
             "Switches the LUT on or off.")
        .def(
            "GetLUTChannel",
            [](ManagedCameraBase& c, uint32_t bank, uint32_t channel, uint32_t sizeEntries,
               py::object entries) {
                // Declared before `release` so that it is destroyed after the lock is back: giving
                // up a Python buffer needs the lock. Swapping these two lines would compile and
                // break that.
                BufferSpan<uint32_t> out(entries, true, "GetLUTChannel");
                ReleaseGil release;
                // Other Python threads run during this call and can see the array partly filled.
                // `sizeEntries` and the length of the span are passed separately, so the library
                // receives both the requested count and the room there is.
                c.GetLUTChannel(bank, channel, sizeEntries, out.span());
            },
            py::arg("bank"), py::arg("channel"), py::arg("sizeEntries"), py::arg("entries"),
            "Fills the writable uint32 buffer `entries` (as many entries as it holds) in place.")
        .def(
            "SetLUTChannel",
            [](ManagedCameraBase& c, uint32_t bank, uint32_t channel, uint32_t sizeEntries,
               py::object entries) {
                // The const element type and the false go together: the table is only read.
                BufferSpan<const uint32_t> in(entries, false, "SetLUTChannel");
                ReleaseGil release;
                // The camera reads straight from the caller's array while other Python threads
                // run, so a script must not change the entries until the method returns.
                c.SetLUTChannel(bank, channel, sizeEntries, in.span());
            },
            py::arg("bank"), py::arg("channel"), py::arg("sizeEntries"), py::arg("entries"),
            "Sends the first `sizeEntries` entries of the uint32 buffer `entries`.")
        .def("GetMemoryChannel", &ManagedCameraBase::GetMemoryChannel, Release(),
             "The memory channel the camera last saved to or restored from.")
        .def("SaveToMemoryChannel", &ManagedCameraBase::SaveToMemoryChannel, py::arg("channel"),
             Release(), "Saves the current settings into memory channel `channel`.")
        .def("RestoreFromMemoryChannel", &ManagedCameraBase::RestoreFromMemoryChannel,
             py::arg("channel"), Release(), "Restores the settings of memory channel `channel`.")
        .def("GetMemoryChannelInfo", &ManagedCameraBase::GetMemoryChannelInfo, Release(),
             "The number of memory channels.")
        .def("GetEmbeddedImageInfo", &ManagedCameraBase::GetEmbeddedImageInfo, Release(),
             "The EmbeddedImageInfo: what the camera can embed in its images and what it embeds.")
        .def("SetEmbeddedImageInfo", &ManagedCameraBase::SetEmbeddedImageInfo, py::arg("info"),
             Release(), "Switches embedded values on or off.")
        .def("WriteRegister",
             py::overload_cast<uint32_t, uint32_t, bool>(&ManagedCameraBase::WriteRegister),
             py::arg("address"), py::arg("value"), py::arg("broadcast"), Release())
        .def("WriteRegister",
             py::overload_cast<uint32_t, uint32_t>(&ManagedCameraBase::WriteRegister),
             py::arg("address"), py::arg("value"), Release())
        .def("ReadRegister", &ManagedCameraBase::ReadRegister, py::arg("address"), Release(),
             "Reads the 32-bit camera register at `address`.")
        .def(
            "WriteRegisterBlock",
            [](ManagedCameraBase& c, uint16_t high, uint32_t low, py::object buffer) {
                // The length of the buffer decides how much is written: 16 bytes of uint32 are 4
                // quadlets. There is no separate count to keep in step.
                BufferSpan<const uint32_t> in(buffer, false, "WriteRegisterBlock");
                ReleaseGil release;
                // The address is given in two parts, upper 16 bits and lower 32: 0xFFFF and
                // 0xF0F00000 together stand for 0xFFFFF0F00000. pybind11 refuses an upper part
                // above 65535 with a TypeError instead of cutting it off.
                c.WriteRegisterBlock(high, low, in.span());
            },
            py::arg("addressHigh"), py::arg("addressLow"), py::arg("buffer"),
            "Writes the quadlets of the uint32 buffer `buffer`.")
        .def(
            "ReadRegisterBlock",
            [](ManagedCameraBase& c, uint16_t high, uint32_t low, py::object buffer) {
                // Writable this time, and its length is the request: to read 8 quadlets, pass an
                // array of 8 uint32 entries.
                BufferSpan<uint32_t> out(buffer, true, "ReadRegisterBlock");
                ReleaseGil release;
                c.ReadRegisterBlock(high, low, out.span());
            },
            py::arg("addressHigh"), py::arg("addressLow"), py::arg("buffer"),
            "Reads as many quadlets as the writable uint32 buffer `buffer` holds, in place.")
        .def("GetCycleTime", &ManagedCameraBase::GetCycleTime, Release(),
             "The bus cycle time as a TimeStamp.")
        .def("GetStats", &ManagedCameraBase::GetStats, Release(),
             "The CameraStats: frames, errors, temperature, voltages and currents.")
        .def("ResetStats", &ManagedCameraBase::ResetStats, Release(),
             "Resets the counters of GetStats.")
        .def_static("GetRegisterString", &ManagedCameraBase::GetRegisterString,
                    py::arg("registerVal"),
                    "The name of the register at `registerVal`; needs no camera.")
        .def("Dispose", py::overload_cast<>(&ManagedCameraBase::Dispose), Release(),
             "Releases the owned native camera.")
        .def("RegisterEvent", &ManagedCameraBase::RegisterEvent, py::arg("hOpts"), Release(),
             "Registers the options' EventCallbackFcn for the events named EventName; it runs "
             "on the event thread with the lock held only while it runs.")
        .def("DeregisterEvent", &ManagedCameraBase::DeregisterEvent, py::arg("hOpts"), Release(),
             "Ends the registration of these options. Releases the lock.")
        .def("RegisterAllEvents", &ManagedCameraBase::RegisterAllEvents, py::arg("hOpts"),
             Release(), "Registers the options' callback for every event of the camera.")
        .def("DeregisterAllEvents", &ManagedCameraBase::DeregisterAllEvents, Release(),
             "Ends every event registration of this camera. Releases the lock.");

    // Adds the video mode, Format7 and synchronous capture calls to the base class.
    // SetFormat7Configuration is bound twice and the Python type of the second argument picks the
    // meaning: 50 is a packet size, 50.0 a percentage of the bus speed. pybind11 does not turn a
    // Python float into an integer, so a float cannot land in the packet size overload.
    py::class_<ManagedCamera, ManagedCameraBase, std::shared_ptr<ManagedCamera>>(
        m, "ManagedCamera", "A camera of any interface type.")
        .def(py::init(&MakeCamera<ManagedCamera>), "A camera object, not yet connected.")
        .def("GetVideoModeAndFrameRateInfo", &ManagedCamera::GetVideoModeAndFrameRateInfo,
             py::arg("videoMode"), py::arg("frameRate"), Release(),
             "True when the camera supports this VideoMode at this FrameRate.")
        .def(
            "GetVideoModeAndFrameRate",
            [](ManagedCamera& c) {
                // Start values only: the call overwrites both through references, and when it
                // throws they are not returned.
                VideoMode mode{};
                FrameRate rate{};
                {
                    ReleaseGil release;
                    c.GetVideoModeAndFrameRate(mode, rate);
                }
                // The enum values become Python objects here, so the lock must be held again; this
                // is why the release has its own block.
                return py::make_tuple(mode, rate);
            },
            "Returns (videoMode, frameRate).")
        .def("SetVideoModeAndFrameRate", &ManagedCamera::SetVideoModeAndFrameRate,
             py::arg("videoMode"), py::arg("frameRate"), Release(),
             "Selects a fixed VideoMode and FrameRate.")
        .def(
            "GetFormat7Info",
            [](ManagedCamera& c, Mode mode) {
                // Whether the mode is supported comes back as the second item of the tuple and
                // raises nothing by itself. Callers should test it before they rely on the info.
                bool supported = false;
                Format7Info info;
                {
                    ReleaseGil release;
                    info = c.GetFormat7Info(mode, supported);
                }
                // The record is moved, not copied, into the tuple; `info` is not used afterwards.
                return py::make_tuple(std::move(info), supported);
            },
            py::arg("mode"), "Returns (info, supported).")
        .def(
            "ValidateFormat7Settings",
            [](ManagedCamera& c, const Format7ImageSettings& settings) {
                // Settings that do not fit are an answer here, not an error: the flag carries it.
                // An exception means that the question itself could not be put to the camera.
                bool valid = false;
                Format7PacketInfo info;
                {
                    ReleaseGil release;
                    // `settings` refers to the object inside the caller's Python argument.
                    // pybind11 keeps that argument alive for the length of the call, so the
                    // reference holds while the lock is away.
                    info = c.ValidateFormat7Settings(settings, valid);
                }
                return py::make_tuple(std::move(info), valid);
            },
            py::arg("imageSettings"), "Returns (packetInfo, settingsAreValid).")
        .def(
            "GetFormat7Configuration",
            [](ManagedCamera& c, py::object settings) {
                // Without an argument a fresh settings object is made as a Python object right
                // away, so both cases go through the same code below and return the same kind of
                // object.
                if (settings.is_none())
                    settings = py::cast(Format7ImageSettings());
                // A reference into the Python object, not a copy: whatever the library stores in
                // `s` shows in the caller's object. An argument of another type throws here,
                // before the camera is asked.
                auto& s = settings.cast<Format7ImageSettings&>();
                uint32_t packetSize = 0;
                float percentSpeed = 0;
                {
                    ReleaseGil release;
                    // Two further results come back through references. The local `settings` holds
                    // the Python object, so `s` stays valid even if other threads drop their
                    // references meanwhile.
                    c.GetFormat7Configuration(s, packetSize, percentSpeed);
                }
                // Returns the very object that was passed in, so result[0] is imageSettings holds
                // in Python.
                return py::make_tuple(settings, packetSize, percentSpeed);
            },
            py::arg("imageSettings") = py::none(),
            "Returns (imageSettings, packetSize, percentSpeed); a given imageSettings is filled "
            "in place (only when the call succeeds) and returned.")
        .def("SetFormat7Configuration",
             py::overload_cast<const Format7ImageSettings&, uint32_t>(
                 &ManagedCamera::SetFormat7Configuration),
             py::arg("imageSettings"), py::arg("recommendedPacketSize"), Release(),
             "With an int: the packet size.")
        .def("SetFormat7Configuration",
             py::overload_cast<const Format7ImageSettings&, float>(
                 &ManagedCamera::SetFormat7Configuration),
             py::arg("imageSettings"), py::arg("recommendedPercentSpeed"), Release(),
             "With a float: the percentage of the bus speed.")
        .def_static(
            "StartSyncCapture",
            [](uint32_t numCameras, py::sequence cameraList, py::object callbacks, py::object) {
                // Holds a share of every camera for the whole call. The list belongs to Python,
                // and once the lock is released another thread could empty it; bare pointers alone
                // could then point to deleted cameras.
                std::vector<std::shared_ptr<ManagedCamera>> cameras;
                // Converts the whole list, also the entries past numCameras, so one object that is
                // not a ManagedCamera fails the call even if it would not have been started.
                for (py::handle c : cameraList)
                    cameras.push_back(c.cast<std::shared_ptr<ManagedCamera>>());
                // The library gets a bare array and a count and cannot see where the array ends,
                // so the count is checked here: 3 with two cameras raises ValueError, while 2 with
                // three starts the first two.
                if (numCameras > cameras.size())
                    throw py::value_error("StartSyncCapture: numCameras exceeds the cameras given");
                // The same cameras in the same order as bare pointers, the form the C++ call
                // takes. They are valid only as long as `cameras` exists.
                std::vector<ManagedCamera*> pointers;
                for (auto& c : cameras)
                    pointers.push_back(c.get());
                // Without callbacks, the overload without callback arrays is used. Here `release`
                // is the newest local, so the lock is back before the vectors go.
                if (callbacks.is_none()) {
                    ReleaseGil release;
                    ManagedCamera::StartSyncCapture(numCameras, pointers.data());
                    return;
                }
                // Matched to the cameras by position. A None inside the sequence gives an empty
                // function and still takes its place, so the callbacks after it keep their
                // cameras.
                std::vector<ImageEventCallback> bridges;
                for (py::handle cb : callbacks)
                    bridges.push_back(ImageBridge(py::reinterpret_borrow<py::object>(cb)));
                // Again a bound for a bare array: with numCameras 3 and two callbacks the library
                // would read past the end. Extra callbacks are accepted and lie beyond the count.
                if (bridges.size() < numCameras)
                    throw py::value_error("StartSyncCapture: fewer callbacks than numCameras");
                // One null for each callback, so this array is at least as long as numCameras too.
                // The callbacks find what they need in their closures, and the fourth Python
                // argument has no name because nothing reads it.
                std::vector<const void*> data(bridges.size(), nullptr);
                // Declared last on purpose: it is destroyed first, so the bridges with their
                // references to Python functions are destroyed with the lock held again.
                ReleaseGil release;
                ManagedCamera::StartSyncCapture(numCameras, pointers.data(), bridges.data(),
                                                data.data());
            },
            py::arg("numCameras"), py::arg("ppCameras"), py::arg("pCallbackFns") = py::none(),
            py::arg("pCallbackDataArray") = py::none(),
            "Starts capture on the first numCameras cameras at once, on one clock; camera i "
            "gets callback pCallbackFns[i] (None: none). pCallbackDataArray is not used. "
            "Releases the lock.");

    // Derives from ManagedCameraBase and not from ManagedCamera, so the video mode and Format7
    // methods are absent here and an object of this class cannot be given to StartSyncCapture. It
    // is built by the same MakeCamera and so has the same deleter, exit tracking and user buffers.
    py::class_<ManagedGigECamera, ManagedCameraBase, std::shared_ptr<ManagedGigECamera>>(
        m, "ManagedGigECamera",
        "A GigE Vision camera: GVCP registers and memory, GigE properties, stream channels, "
        "imaging modes and binning besides everything of ManagedCameraBase.")
        .def(py::init(&MakeCamera<ManagedGigECamera>), "A GigE camera object, not yet connected.")
        .def("WriteGVCPRegister",
             py::overload_cast<uint32_t, uint32_t, bool>(&ManagedGigECamera::WriteGVCPRegister),
             py::arg("address"), py::arg("value"), py::arg("broadcast"), Release())
        .def("WriteGVCPRegister",
             py::overload_cast<uint32_t, uint32_t>(&ManagedGigECamera::WriteGVCPRegister),
             py::arg("address"), py::arg("value"), Release())
        .def("ReadGVCPRegister", &ManagedGigECamera::ReadGVCPRegister, py::arg("address"),
             Release(), "Reads the GVCP register at `address`.")
        .def(
            "WriteGVCPRegisterBlock",
            [](ManagedGigECamera& c, uint32_t address, py::object buffer) {
                // One start address and a span: the number of registers follows from the buffer's
                // length, as with WriteRegisterBlock, but the address is a single 32-bit value.
                BufferSpan<const uint32_t> in(buffer, false, "WriteGVCPRegisterBlock");
                ReleaseGil release;
                c.WriteGVCPRegisterBlock(address, in.span());
            },
            py::arg("address"), py::arg("buffer"),
            "Writes the quadlets of the uint32 buffer `buffer` from `address` on.")
        .def(
            "ReadGVCPRegisterBlock",
            [](ManagedGigECamera& c, uint32_t address, py::object buffer) {
                // The caller sizes the array to the number of registers wanted. If the read
                // throws, the array may already hold some new values, since it is filled directly.
                BufferSpan<uint32_t> out(buffer, true, "ReadGVCPRegisterBlock");
                ReleaseGil release;
                c.ReadGVCPRegisterBlock(address, out.span());
            },
            py::arg("address"), py::arg("buffer"), "Fills the writable uint32 buffer in place.")
        .def(
            "WriteGVCPMemory",
            [](ManagedGigECamera& c, uint32_t address, py::object buffer) {
                // Elements are bytes here, not 32-bit words, so the span's length is a byte count
                // and a bytes-like object can be passed as it is.
                BufferSpan<const uint8_t> in(buffer, false, "WriteGVCPMemory");
                ReleaseGil release;
                c.WriteGVCPMemory(address, in.span());
            },
            py::arg("address"), py::arg("buffer"), "Writes the whole 32-bit words of the bytes.")
        .def(
            "ReadGVCPMemory",
            [](ManagedGigECamera& c, uint32_t address, py::object buffer) {
                // Needs write access, so a bytearray serves but an immutable bytes object does
                // not. The memory is filled in place and the method returns None.
                BufferSpan<uint8_t> out(buffer, true, "ReadGVCPMemory");
                ReleaseGil release;
                c.ReadGVCPMemory(address, out.span());
            },
            py::arg("address"), py::arg("buffer"),
            "Fills the writable byte buffer (bytearray, uint8 array) in place.")
        .def("GetGigEProperty", &ManagedGigECamera::GetGigEProperty, py::arg("propType"), Release(),
             "The GigEProperty of the GigEPropertyType `propType`.")
        .def("SetGigEProperty", &ManagedGigECamera::SetGigEProperty, py::arg("prop"), Release(),
             "Applies a GigEProperty.")
        .def("GetNumStreamChannels", &ManagedGigECamera::GetNumStreamChannels, Release(),
             "The number of stream channels.")
        .def("GetGigEStreamChannelInfo", &ManagedGigECamera::GetGigEStreamChannelInfo,
             py::arg("channel"), Release(),
             "The GigEStreamChannel record of stream channel `channel`.")
        .def("SetGigEStreamChannelInfo", &ManagedGigECamera::SetGigEStreamChannelInfo,
             py::arg("channel"), py::arg("channelInfo"), Release(),
             "Applies a GigEStreamChannel record to stream channel `channel`.")
        .def("DiscoverGigEPacketSize", &ManagedGigECamera::DiscoverGigEPacketSize, Release(),
             "The largest stream packet size that reaches the host, found with test packets.")
        .def("QueryGigEImagingMode", &ManagedGigECamera::QueryGigEImagingMode, py::arg("mode"),
             Release(), "True when the camera supports imaging mode `mode`.")
        .def("GetGigEImagingMode", &ManagedGigECamera::GetGigEImagingMode, Release(),
             "The current imaging mode.")
        .def("SetGigEImagingMode", &ManagedGigECamera::SetGigEImagingMode, py::arg("mode"),
             Release(), "Selects an imaging mode.")
        .def("GetGigEImageSettingsInfo", &ManagedGigECamera::GetGigEImageSettingsInfo, Release(),
             "The GigEImageSettingsInfo: sensor size, steps and formats.")
        .def("GetGigEImageSettings", &ManagedGigECamera::GetGigEImageSettings, Release(),
             "The current GigEImageSettings: region and pixel format.")
        .def("SetGigEImageSettings", &ManagedGigECamera::SetGigEImageSettings, py::arg("settings"),
             Release(), "Applies GigEImageSettings; refused while streaming.")
        .def(
            "GetGigEImageBinningSettings",
            [](ManagedGigECamera& c) {
                // Horizontal first, vertical second, in the library call and in the tuple alike.
                // SetGigEImageBinningSettings takes them in the same order, so a returned pair can
                // be passed back unchanged.
                uint32_t h = 0, v = 0;
                {
                    ReleaseGil release;
                    c.GetGigEImageBinningSettings(h, v);
                }
                return py::make_tuple(h, v);
            },
            "Returns (horzBinningValue, vertBinningValue).")
        .def("SetGigEImageBinningSettings", &ManagedGigECamera::SetGigEImageBinningSettings,
             py::arg("horzBinnningValue"), py::arg("vertBinnningValue"), Release(),
             "Bins horzBinnningValue x vertBinnningValue sites.")
        .def("GetGigEConfig", &ManagedGigECamera::GetGigEConfig, Release(),
             "The GigEConfig record: whether lost stream packets are asked again.")
        .def("SetGigEConfig", &ManagedGigECamera::SetGigEConfig, py::arg("config"), Release(),
             "Applies a GigEConfig record (packet resend on or off).");
}

}  // namespace orlex_py
