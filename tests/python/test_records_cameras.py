"""Records, identifiers and options as cameras on the simulated bus and images use them."""

import copy
import struct
import threading

import numpy

import pytest

import orlex
from orlex import sim


@pytest.fixture
def plugged():
    guids = []

    def plug(**fields):
        fields.setdefault("width", 64)
        fields.setdefault("height", 32)
        fields.setdefault("pacing", sim.StreamPacing.Manual)
        guid = sim.PlugCamera(sim.CameraSpec(**fields))
        guids.append(guid)
        return guid

    yield plug
    for guid in guids:
        sim.Unplug(guid)


def connect(cls, guid):
    camera = cls()
    camera.Connect(guid)
    return camera


def test_identifiers_from_the_bus_name_the_plugged_cameras(plugged):
    first = plugged(serialNumber=71001)
    second = plugged(serialNumber=71002)
    bus = orlex.ManagedBusManager()
    found = bus.GetCameraFromSerialNumber(71002)
    assert found == second and found != first and found is not second
    assert {first: "a", second: "b"}[found] == "b"
    camera = connect(orlex.ManagedCamera, copy.copy(found))
    assert camera.GetCameraInfo().serialNumber == 71002
    camera.Disconnect()


def test_camera_info_of_a_gige_camera_carries_its_addresses(plugged):
    guid = plugged(serialNumber=71010, interfaceType=orlex.InterfaceType.GigE,
                   ipAddress=(192, 0, 2, 44), subnetMask=(255, 255, 255, 0),
                   defaultGateway=(192, 0, 2, 1), macAddress=(2, 0, 0, 0, 0x11, 0x22))
    camera = connect(orlex.ManagedGigECamera, guid)
    info = camera.GetCameraInfo()
    assert info.serialNumber == 71010 and info.interfaceType is orlex.InterfaceType.GigE
    assert info.ipAddress == orlex.IPAddress.Parse("192.0.2.44")
    assert info.subnetMask == orlex.IPAddress.Parse("255.255.255.0")
    assert info.defaultGateway == orlex.IPAddress.Parse("192.0.2.1")
    assert str(info.macAddress) == "02:00:00:00:11:22"
    # A new record each call: changing one leaves the next one alone.
    info.modelName = "changed"
    assert camera.GetCameraInfo().modelName != "changed"
    camera.Disconnect()

    usb = connect(orlex.ManagedCamera, plugged(serialNumber=71011))
    assert usb.GetCameraInfo().ipAddress == orlex.IPAddress()  # all zero off GigE
    usb.Disconnect()


def test_records_changed_in_place_reach_the_camera(plugged):
    camera = connect(orlex.ManagedCamera, plugged(serialNumber=71020))
    info = camera.GetEmbeddedImageInfo()
    assert info.timestamp.available and not info.timestamp.onOff
    info.timestamp.onOff = True
    info.frameCounter.onOff = True
    camera.SetEmbeddedImageInfo(info)
    again = camera.GetEmbeddedImageInfo()
    assert again.timestamp.onOff and again.frameCounter.onOff and not again.gain.onOff

    prop = camera.GetProperty(orlex.PropertyType.Brightness)
    assert prop.type is orlex.PropertyType.Brightness and prop.present
    prop.absControl = False
    prop.valueA = prop.valueA + 1 if prop.valueA < 100 else prop.valueA - 1
    camera.SetProperty(prop)
    assert camera.GetProperty(orlex.PropertyType.Brightness).valueA == prop.valueA

    stats = camera.GetStats()
    stamp = stats.timeStamp
    stamp.seconds = 5
    assert stats.timeStamp.seconds == 5
    assert len(stats.cameraVoltages) == len(list(stats.cameraVoltages))
    camera.Disconnect()


def test_gige_stream_channel_and_image_settings_records(plugged):
    guid = plugged(serialNumber=71030, interfaceType=orlex.InterfaceType.GigE,
                   ipAddress=(192, 0, 2, 45))
    camera = connect(orlex.ManagedGigECamera, guid)
    channel = camera.GetGigEStreamChannelInfo(0)
    channel.destinationIpAddress = orlex.IPAddress.Parse("192.0.2.200")
    channel.hostPort = 50000
    camera.SetGigEStreamChannelInfo(0, channel)
    again = camera.GetGigEStreamChannelInfo(0)
    assert again.destinationIpAddress == orlex.IPAddress.Parse("192.0.2.200")
    assert again.hostPort == 50000

    settings = camera.GetGigEImageSettings()
    limits = camera.GetGigEImageSettingsInfo()
    assert settings.width == limits.maxWidth == 64
    settings.width = 32
    camera.SetGigEImageSettings(settings)
    assert camera.GetGigEImageSettings().width == 32
    camera.Disconnect()


def test_event_options_deliver_event_records_and_survive_a_raising_callback(plugged):
    guid = plugged(serialNumber=71040)
    camera = connect(orlex.ManagedCamera, guid)
    seen = []
    arrived = threading.Event()

    def on_event(data):
        seen.append((data.EventName, data.EventID, threading.get_ident()))
        if data.EventID == 1:
            raise RuntimeError("callback failure")
        arrived.set()

    options = orlex.ManagedEventOptions()
    options.EventName = "ExposureStart"
    options.EventCallbackFcn = on_event
    camera.RegisterEvent(options)
    assert options.EventCallbackFcn is on_event  # registering does not replace it
    errors = []
    previous, orlex.on_error = getattr(orlex, "on_error", None), errors.append
    try:
        assert sim.RaiseCameraEvent(guid, "ExposureStart", 1)
        assert sim.RaiseCameraEvent(guid, "ExposureEnd", 3)  # another name: not delivered
        assert sim.RaiseCameraEvent(guid, "ExposureStart", 2)
        assert arrived.wait(10)
    finally:
        camera.DeregisterEvent(options)
        orlex.on_error = previous
    assert [(name, eid) for name, eid, _ in seen] == [("ExposureStart", 1), ("ExposureStart", 2)]
    assert seen[0][2] != threading.get_ident()  # the library's event thread
    assert len(errors) == 1 and "callback failure" in str(errors[0])
    camera.Disconnect()


def test_a_topology_node_hands_out_its_own_identifier(plugged):
    guid = plugged(serialNumber=71050)

    def nodes(node):
        yield node
        for k in range(node.GetNumChildren()):
            yield from nodes(node.GetChild(k))

    root = orlex.ManagedBusManager().GetTopology()
    camera_node = next(n for n in nodes(root) if n.GetGuid() == guid)
    identifier = camera_node.GetGuid()
    identifier.value3 ^= 0xFFFF
    del identifier
    assert camera_node.GetGuid() != guid
    assert camera_node.GetGuid().value3 == guid.value3 ^ 0xFFFF


def with_fields(cls, **fields):
    option = cls()
    for name, value in fields.items():
        setattr(option, name, value)
    return option


def encoded_feature(kind, data):
    """The part of a file that each option changes."""
    if kind in ("pgm", "ppm"):
        return data[:2]
    if kind == "bmp":
        return data[28]  # bits per pixel
    if kind == "png":
        return data[28]  # the interlace method of IHDR
    return b"\xff\xc2" in data  # jpg: a progressive frame header


@pytest.mark.parametrize("kind,option,expected", [
    ("pgm", orlex.PgmOption(), b"P5"),
    ("pgm", with_fields(orlex.PgmOption, binaryFile=False), b"P2"),
    ("ppm", orlex.PpmOption(), b"P6"),
    ("ppm", with_fields(orlex.PpmOption, binaryFile=False), b"P3"),
    ("bmp", orlex.BMPOption(), 24),
    ("bmp", with_fields(orlex.BMPOption, indexedColor_8bit=True), 8),
    ("png", orlex.PngOption(), 0),
    ("png", with_fields(orlex.PngOption, interlaced=True), 1),
    ("jpg", orlex.JpegOption(), False),
    ("jpg", with_fields(orlex.JpegOption, progressive=True, quality=90), True),
])
def test_file_options_reach_the_encoder(tmp_path, kind, option, expected):
    grey = orlex.ManagedImage.FromArray(
        (numpy.arange(16 * 24) % 256).astype(numpy.uint8).reshape(16, 24))
    image = orlex.ManagedImage()
    if kind == "pgm":
        image = grey
    else:
        grey.Convert(orlex.PixelFormat.PixelFormatBgr, image)
    path = tmp_path / ("out." + kind)
    image.Save(str(path), option)
    assert encoded_feature(kind, path.read_bytes()) == expected


@pytest.mark.parametrize("cls,rate,handler", [
    (orlex.AviOption, 25.0, b"\0\0\0\0"), (orlex.MJPGOption, 10.0, b"MJPG"),
    (orlex.H264Option, 50.0, b"H264"),
])
def test_video_options_choose_the_codec_and_frame_rate(tmp_path, cls, rate, handler):
    option = cls()
    option.frameRate = rate
    image = orlex.ManagedImage.FromArray(numpy.zeros((16, 24), numpy.uint8))
    recorder = orlex.ManagedAVIRecorder()
    path = str(tmp_path / "clip")
    recorder.AVIOpen(path, option)
    recorder.AVIAppend(image)
    recorder.AVIClose()
    data = open(path, "rb").read()
    assert struct.unpack("<I", data[32:36])[0] == round(1e6 / rate)  # microseconds per frame
    stream = data.index(b"strh")
    assert data[stream + 8:stream + 16] == b"vids" + handler


@pytest.mark.parametrize("get,put,changes", [
    (lambda c: c.GetTriggerMode(), lambda c, r: c.SetTriggerMode(r),
     {"onOff": True, "polarity": 1}),
    (lambda c: c.GetStrobe(0), lambda c, r: c.SetStrobe(r), {"onOff": True, "duration": 1.5}),
    (lambda c: c.GetConfiguration(), lambda c, r: c.SetConfiguration(r),
     {"numBuffers": 4, "grabMode": orlex.GrabMode.BufferFrames, "grabTimeout": 500}),
    (lambda c: c.GetFormat7Configuration()[0], lambda c, r: c.SetFormat7Configuration(r, 100.0),
     {"width": 32, "offsetX": 8}),
], ids=["trigger", "strobe", "configuration", "format7"])
def test_a_record_read_changed_and_written_back_changes_the_camera(plugged, get, put, changes):
    camera = connect(orlex.ManagedCamera, plugged())
    record = get(camera)
    assert all(getattr(record, name) != value for name, value in changes.items())
    for name, value in changes.items():
        setattr(record, name, value)
    put(camera, record)
    again = get(camera)
    assert again is not record
    for name, value in changes.items():
        assert getattr(again, name) == pytest.approx(value), name
    camera.Disconnect()
