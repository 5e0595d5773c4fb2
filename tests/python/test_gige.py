"""GigE stream packets from Python: loss without and with resend, the path's counters."""

import numpy as np
import pytest

import orlex
from orlex import sim


@pytest.fixture
def gige(plug):
    guid = plug(interfaceType=orlex.InterfaceType.GigE)
    camera = orlex.ManagedGigECamera()
    camera.Connect(guid)
    yield camera, guid
    camera.Disconnect()


def grab(camera, guid, count):
    images = []
    camera.StartCapture()
    for _ in range(count):
        assert sim.ProduceFrames(guid, 1) == 1
        image = orlex.ManagedImage()
        camera.RetrieveBuffer(image)
        images.append((image.dataSize, image.receivedDataSize, np.array(image)))
    camera.StopCapture()
    return images


@pytest.mark.parametrize("resend", [False, True])
def test_lost_packets_short_frames_or_resent(gige, resend):
    camera, guid = gige
    config = orlex.GigEConfig()
    config.enablePacketResend = resend
    camera.SetGigEConfig(config)
    assert camera.GetGigEConfig().enablePacketResend is resend
    faults = sim.GigEPacketFaults()
    faults.lostPacketIds = [1]  # the first payload packet of every frame
    assert sim.SetGigEPacketFaults(guid, faults)

    frames = grab(camera, guid, 2)
    stats = camera.GetStats()
    sent = sim.GetGigEPacketCounters(guid)
    assert sent.blocks == 2 and sent.lost == 2
    for size, received, pixels in frames:
        if resend:
            assert received == size
        else:
            assert 0 < received < size
            assert not pixels.reshape(-1)[: size - received].any()  # the lost bytes stay zero
    if resend:
        assert (stats.numResendPacketsRequested, stats.numResendPacketsReceived) == (2, 2)
        assert stats.imageCorrupt == 0 and sent.resent == 2
    else:
        assert stats.imageCorrupt == 2 and stats.numResendPacketsRequested == 0


def test_path_operations_refuse_other_cameras(plug):
    usb = plug(interfaceType=orlex.InterfaceType.Usb3)
    assert not sim.SetGigEPathMtu(usb, 1500)
    assert not sim.SetGigEPacketFaults(usb, sim.GigEPacketFaults())
    assert sim.GetGigEPacketCounters(usb) is None


def test_injected_fault_reaches_python(gige):
    camera, guid = gige
    sim.InjectFault(sim.Fault(sim.Operation.CameraSetGigEConfig))
    with pytest.raises(orlex.OrxException):
        camera.SetGigEConfig(orlex.GigEConfig())
    assert camera.GetGigEConfig().enablePacketResend is False


def test_enable_transports_refuses_unknown_names(bus):
    with pytest.raises(orlex.OrxException) as error:
        orlex.ManagedBusManager.EnableTransports("sim,bogus")
    assert error.value.Type is orlex.ErrorType.InvalidParameter
    orlex.ManagedBusManager.EnableTransports("sim")  # the simulated bus alone: no socket opened
    assert orlex.ManagedBusManager().GetNumOfCameras() == 0
