"""Fixtures for tests against the simulated bus: a clean bus and small simulated cameras."""

import pytest

import orlex
from orlex import sim


@pytest.fixture
def bus():
    """A bus with no simulated device, emptied again afterwards."""
    sim.UnplugAll()
    sim.ClearFaults()
    yield
    sim.ClearFaults()
    sim.UnplugAll()


@pytest.fixture
def plug(bus):
    """plug(**spec) plugs a small camera (64 x 48 mono, paced by hand unless told otherwise)."""

    def plug_camera(**fields):
        spec = dict(width=64, height=48, isColor=False, pacing=sim.StreamPacing.Manual)
        spec.update(fields)
        return sim.PlugCamera(sim.CameraSpec(**spec))

    return plug_camera


@pytest.fixture
def connected(plug):
    """connected(**spec) plugs a camera and returns (camera, guid), connected; disconnected
    after the test."""
    cameras = []

    def connect(**fields):
        guid = plug(**fields)
        camera = orlex.ManagedCamera()
        camera.Connect(guid)
        cameras.append(camera)
        return camera, guid

    yield connect
    for camera in cameras:
        try:
            camera.StopCapture()
        except (orlex.OrxException, RuntimeError):
            pass
        camera.Disconnect()
