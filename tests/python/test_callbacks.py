"""Python functions called from the library's threads: image, bus and camera event callbacks,
command completion, and the interpreter lock around blocking calls."""

import sys
import threading
import time

import numpy as np
import pytest

import orlex
from orlex import sim


def wait_for(condition, seconds=5.0):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


@pytest.fixture
def on_error(monkeypatch):
    errors = []
    monkeypatch.setattr(orlex, "on_error", errors.append)
    return errors


def test_image_callback_gets_every_frame_on_the_stream_thread(connected):
    camera, guid = connected()
    frames, threads = [], set()

    def on_image(image):
        threads.add(threading.get_ident())
        frames.append((image.blockId, np.asarray(image), image))

    camera.StartCapture(on_image)
    assert sim.ProduceFrames(guid, 5) == 5
    camera.StopCapture()
    assert len(frames) == 5 and threading.get_ident() not in threads
    for block_id, pixels, image in frames:
        # The array outlives the callback; the image itself was released when it returned.
        assert pixels[3, 5] == sim.ExpectedPixel(guid, block_id, 3, 5)
        with pytest.raises(RuntimeError):
            image.rows


def test_exception_in_a_callback_is_reported_and_the_stream_goes_on(connected, on_error):
    camera, guid = connected()
    calls = []

    def on_image(image):
        calls.append(image.blockId)
        if len(calls) == 2:
            raise ValueError("bad frame")

    camera.StartCapture(on_image)
    assert sim.ProduceFrames(guid, 4) == 4
    camera.StopCapture()  # the callback's exception is not thrown here either
    assert len(calls) == 4
    assert len(on_error) == 1 and isinstance(on_error[0], ValueError)


def test_without_on_error_the_unraisable_hook_reports(connected, monkeypatch):
    camera, guid = connected()
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)

    def on_image(image):
        raise KeyError("lost")

    camera.StartCapture(on_image)
    sim.ProduceFrames(guid, 2)
    camera.StopCapture()
    assert [type(r.exc_value) for r in reported] == [KeyError, KeyError]


def test_stop_capture_inside_the_callback(connected):
    camera, guid = connected(pacing=sim.StreamPacing.AsFastAsPossible)
    calls = []

    def on_image(image):
        calls.append(image.blockId)
        if len(calls) == 3:
            camera.StopCapture()

    camera.StartCapture(on_image)
    assert wait_for(lambda: not sim.IsStreaming(guid))
    assert len(calls) == 3
    camera.StartCapture(on_image)  # the camera can start again
    assert wait_for(lambda: len(calls) > 3)
    camera.StopCapture()


def test_bus_events_for_arrival_removal_and_reset(bus):
    manager = orlex.ManagedBusManager()
    events = []
    token = object()
    arrival = manager.RegisterCallback(lambda p, s: events.append(("in", p, s)),
                                       orlex.ManagedCallbackType.Arrival, token)
    removal = manager.RegisterCallback(lambda p, s: events.append(("out", p, s)),
                                       orlex.ManagedCallbackType.Removal)
    reset = manager.RegisterCallback(lambda p, s: events.append(("reset", p, s)),
                                     orlex.ManagedCallbackType.BusReset, "bus")
    guid = sim.PlugCamera(sim.CameraSpec(serialNumber=4200, width=16, height=8))
    assert wait_for(lambda: ("in", token, 4200) in events)
    manager.FireBusReset(guid)
    assert wait_for(lambda: ("reset", "bus", 0) in events)
    manager.UnregisterCallback(reset)
    sim.Unplug(guid)
    assert wait_for(lambda: ("out", None, 4200) in events)
    manager.UnregisterCallback(arrival)
    manager.UnregisterCallback(removal)
    events.clear()
    sim.PlugCamera(sim.CameraSpec(serialNumber=4201, width=16, height=8))
    time.sleep(0.1)
    assert events == []


def test_camera_events_reach_their_callbacks(connected, on_error):
    camera, guid = connected()
    received = []
    options = orlex.ManagedEventOptions()
    options.EventName = "ExposureEnd"
    options.EventCallbackFcn = lambda data: received.append((data.EventName, data.EventID))
    camera.RegisterEvent(options)
    failing = orlex.ManagedEventOptions()
    failing.EventName = "TemperatureWarning"
    failing.EventCallbackFcn = lambda data: 1 / 0
    camera.RegisterEvent(failing)

    assert sim.RaiseTemperatureWarning(guid)
    assert sim.RaiseCameraEvent(guid, "ExposureEnd", 77)
    assert wait_for(lambda: received == [("ExposureEnd", 77)])
    assert wait_for(lambda: len(on_error) == 1)
    assert isinstance(on_error[0], ZeroDivisionError)
    camera.DeregisterEvent(options)
    sim.RaiseCameraEvent(guid, "ExposureEnd", 78)
    time.sleep(0.1)
    assert received == [("ExposureEnd", 77)]
    camera.DeregisterAllEvents()


@pytest.mark.parametrize("command,outcome", [("true", True), ("exit 3", False)])
def test_async_command_completion(command, outcome):
    done = threading.Event()
    results = []

    def completed(ok):
        results.append((ok, threading.get_ident()))
        done.set()

    orlex.ManagedUtilities.LaunchCommandAsync(command, completed)
    assert done.wait(10)
    assert results[0][0] is outcome
    assert results[0][1] != threading.get_ident()


def test_interpreter_lock_is_released_while_retrieve_buffer_waits(connected):
    camera, guid = connected()
    config = camera.GetConfiguration()
    config.grabTimeout = 1500
    camera.SetConfiguration(config)
    camera.StartCapture()
    outcome = []

    def retrieve():
        try:
            camera.RetrieveBuffer(orlex.ManagedImage())
            outcome.append("frame")
        except orlex.OrxException as error:
            outcome.append(error.Type)

    worker = threading.Thread(target=retrieve)
    worker.start()
    time.sleep(0.05)
    # Pure Python work on this thread while the other one waits for a frame.
    progress = 0
    start = time.monotonic()
    while time.monotonic() - start < 0.3:
        progress += 1
    assert worker.is_alive() and progress > 1000
    # A frame produced from here wakes the waiting thread.
    sim.ProduceFrames(guid, 1)
    worker.join(5)
    assert outcome == ["frame"]


def test_sync_capture_gives_each_camera_its_own_callback(connected):
    (first, first_guid), (second, second_guid) = connected(), connected()
    got = ([], [])
    orlex.ManagedCamera.StartSyncCapture(2, [first, second],
                                         [lambda image: got[0].append(image.blockId),
                                          lambda image: got[1].append(image.blockId)])
    assert sim.ProduceFrames(first_guid, 2) == 2
    assert sim.ProduceFrames(second_guid, 3) == 3
    first.StopCapture()
    second.StopCapture()
    assert (len(got[0]), len(got[1])) == (2, 3)
    with pytest.raises(ValueError):
        orlex.ManagedCamera.StartSyncCapture(3, [first, second])
