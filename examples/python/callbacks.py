"""Images through a Python callback on the camera's stream thread, a camera event, an
exception in a callback reported without stopping the stream, and asynchronous command
completion."""

import threading

import numpy as np

import orlex
from orlex import sim


def main():
    guid = sim.PlugCamera(sim.CameraSpec(width=640, height=480, frameRate=60))
    camera = orlex.ManagedCamera()
    camera.Connect(guid)

    means = []
    done = threading.Event()

    def on_image(image):
        # The image is released when this returns; the array keeps its pixels.
        means.append(np.asarray(image).mean())
        if len(means) == 3:
            raise RuntimeError("a bad frame")  # reported through orlex.on_error
        if len(means) == 30:
            camera.StopCapture()  # allowed from inside the callback
            done.set()

    orlex.on_error = lambda error: print("callback failed:", error)
    camera.StartCapture(on_image)
    done.wait(10)
    print(f"{len(means)} frames, mean of the last {means[-1]:.1f}")

    options = orlex.ManagedEventOptions()
    options.EventName = "TemperatureWarning"
    got_event = threading.Event()
    options.EventCallbackFcn = lambda data: (print("event", data.EventName), got_event.set())
    camera.RegisterEvent(options)
    sim.RaiseTemperatureWarning(guid)
    got_event.wait(5)
    camera.DeregisterAllEvents()
    camera.Disconnect()

    finished = threading.Event()
    orlex.ManagedUtilities.LaunchCommandAsync(
        "true", lambda ok: (print("command finished:", "ok" if ok else "failed"), finished.set()))
    finished.wait(10)


if __name__ == "__main__":
    main()
