"""Cameras on the simulated bus, images as numpy arrays, and the mapping of errors."""

import numpy as np
import pytest

import orlex
from orlex import sim

P = orlex.PixelFormat


def expected_frame(guid, block_id, rows, cols):
    return np.array([[sim.ExpectedPixel(guid, block_id, r, c) for c in range(cols)]
                     for r in range(rows)], dtype=np.uint8)


def configure(camera, mode=orlex.GrabMode.BufferFrames, buffers=8, timeout=5000):
    config = camera.GetConfiguration()
    config.grabMode = mode
    config.numBuffers = buffers
    config.grabTimeout = timeout
    camera.SetConfiguration(config)


def test_typical_road_from_discovery_to_pixels(plug):
    guids = [plug(serialNumber=4100), plug(serialNumber=4101)]
    bus = orlex.ManagedBusManager()
    assert bus.GetNumOfCameras() == 2
    guid = bus.GetCameraFromIndex(1)
    assert guid == guids[1]
    assert bus.GetCameraSerialNumberFromIndex(1) == 4101
    assert bus.GetCameraFromSerialNumber(4100) == guids[0]

    camera = orlex.ManagedCamera()
    camera.Connect(guid)
    assert camera.IsConnected()
    assert camera.GetCameraInfo().serialNumber == 4101
    configure(camera)
    camera.StartCapture()
    assert sim.ProduceFrames(guid, 3) == 3
    image = orlex.ManagedImage()
    seen = []
    for _ in range(3):
        camera.RetrieveBuffer(image)
        pixels = np.asarray(image)
        assert (image.rows, image.cols, image.pixelFormat) == (48, 64, P.PixelFormatMono8)
        assert pixels.shape == (48, 64) and pixels.dtype == np.uint8
        np.testing.assert_array_equal(pixels, expected_frame(guid, image.blockId, 48, 64))
        seen.append(image.blockId)
    assert len(set(seen)) == 3
    camera.StopCapture()
    camera.Disconnect()
    assert not camera.IsConnected()


def test_colour_camera_delivers_the_scene_mosaic(connected):
    camera, guid = connected(isColor=True, bayerTileFormat=orlex.BayerTileFormat.RGGB)
    configure(camera)
    camera.StartCapture()
    sim.ProduceFrames(guid, 1)
    image = orlex.ManagedImage()
    camera.RetrieveBuffer(image)
    assert image.bayerTileFormat == orlex.BayerTileFormat.RGGB
    np.testing.assert_array_equal(
        np.asarray(image), sim.ScenePixels(orlex.BayerTileFormat.RGGB, image.blockId, 48, 64))
    # Converted to RGB the view has three channels.
    rgb = orlex.ManagedImage()
    image.Convert(P.PixelFormatRgb8, rgb)
    assert np.asarray(rgb).shape == (48, 64, 3)


@pytest.mark.parametrize("fmt,dtype,channels", [
    (P.PixelFormatMono8, np.uint8, None),
    (P.PixelFormatRaw8, np.uint8, None),
    (P.PixelFormatMono16, np.uint16, None),
    (P.PixelFormatSignedMono16, np.int16, None),
    (P.PixelFormatRgb8, np.uint8, 3),
    (P.PixelFormatBgru, np.uint8, 4),
    (P.PixelFormatRgb16, np.uint16, 3),
    (P.PixelFormatSignedRgb16, np.int16, 3),
])
def test_array_layout_follows_the_pixel_format(fmt, dtype, channels):
    image = orlex.ManagedImage(5, 7, fmt)
    view = np.asarray(image)
    assert view.dtype == dtype
    assert view.shape == ((5, 7) if channels is None else (5, 7, channels))
    assert view.strides[0] == image.stride
    view[...] = np.arange(view.size, dtype=dtype).reshape(view.shape)
    # The view is the image's memory: a second view sees the values.
    assert np.shares_memory(view, np.asarray(image))
    np.testing.assert_array_equal(np.asarray(image), view)


def test_padded_rows_and_packed_formats():
    storage = bytearray(3 * 16)
    storage[16:16 + 10] = bytes(range(1, 11))
    image = orlex.ManagedImage(3, 10, 16, storage, len(storage), P.PixelFormatMono8)
    view = np.asarray(image)
    assert view.shape == (3, 10) and view.strides == (16, 1)
    assert list(view[1]) == list(range(1, 11))
    # A packed format shows the bytes of each row.
    packed = orlex.ManagedImage(4, 8, P.PixelFormatMono12)
    assert np.asarray(packed).shape == (4, 12)


def test_view_keeps_the_pixels_after_the_image_goes():
    image = orlex.ManagedImage.FromArray(np.full((4, 6), 7, np.uint8))
    view = np.asarray(image)
    image.Dispose()
    with pytest.raises(RuntimeError):
        image.rows
    del image
    assert view.sum() == 7 * 24
    view[0, 0] = 9  # still writable memory


def test_from_array_copies_or_borrows():
    source = np.arange(24, dtype=np.uint16).reshape(4, 6)
    copied = orlex.ManagedImage.FromArray(source)
    assert copied.pixelFormat == P.PixelFormatMono16
    source[0, 0] = 999
    assert np.asarray(copied)[0, 0] == 0

    borrowed = orlex.ManagedImage.FromArray(source, copy=False)
    del source
    view = np.asarray(borrowed)
    assert view[0, 0] == 999  # the image kept the array alive
    view[1, 1] = 5
    assert np.asarray(borrowed)[1, 1] == 5

    rgb = orlex.ManagedImage.FromArray(np.zeros((2, 3, 3), np.uint8))
    assert rgb.pixelFormat == P.PixelFormatRgb8
    explicit = orlex.ManagedImage.FromArray(np.zeros((2, 3), np.uint8), P.PixelFormatRaw8,
                                            orlex.BayerTileFormat.GBRG)
    assert (explicit.pixelFormat, explicit.bayerTileFormat) == (P.PixelFormatRaw8,
                                                               orlex.BayerTileFormat.GBRG)


@pytest.mark.parametrize("array,kwargs", [
    (np.zeros((2, 3, 4, 1), np.uint8), {}),                   # too many dimensions
    (np.zeros((2, 3), np.float32), {}),                      # no pixel format for floats
    (np.zeros((2, 3), np.uint8), {"pixelFormat": P.PixelFormatMono16}),  # wrong row size
    (np.zeros((4, 6), np.uint8)[:, ::2], {"copy": False}),   # not contiguous
])
def test_from_array_refuses_what_it_cannot_show(array, kwargs):
    with pytest.raises(ValueError):
        orlex.ManagedImage.FromArray(array, **kwargs)
    readonly = np.zeros((2, 3), np.uint8)
    readonly.flags.writeable = False
    with pytest.raises(ValueError):
        orlex.ManagedImage.FromArray(readonly, copy=False)


def test_statistics_of_an_array_image():
    image = orlex.ManagedImage.FromArray(np.array([[0, 10], [20, 30]], np.uint8))
    stats = orlex.ManagedImageStatistics()
    stats.EnableGreyOnly()
    image.CalculateStatistics(stats)
    grey = orlex.StatisticsChannel.Grey
    assert stats.GetPixelValueRange(grey) == (0, 30)
    assert stats.GetMean(grey) == pytest.approx(15.0)
    histogram = stats.GetHistogram(grey)
    assert histogram.dtype == np.int32 and histogram[10] == 1 and histogram.sum() == 4
    into = np.zeros(stats.GetNumPixelValues(grey), np.int32)
    stats.GetHistogram(grey, into)
    np.testing.assert_array_equal(into, histogram)
    with pytest.raises(IndexError):
        stats.GetHistogram(grey, np.zeros(3, np.int32))


def test_native_failures_arrive_as_orx_exception_with_type_and_trace(plug):
    guid = plug()
    sim.InjectFault(sim.Operation.CameraConnect,
                    error=sim.Error(orlex.ErrorType.BusMasterFailed, "bus master gone"))
    camera = orlex.ManagedCamera()
    with pytest.raises(orlex.OrxException) as caught:
        camera.Connect(guid)
    error = caught.value
    assert isinstance(error, RuntimeError)
    assert error.Type is orlex.ErrorType.BusMasterFailed
    assert str(error) == "bus master gone"
    assert "bus master gone" in error.NativeErrorTrace
    camera.Connect(guid)  # the fault was used up
    with pytest.raises(orlex.OrxException) as caught:
        camera.RetrieveBuffer(orlex.ManagedImage())
    assert caught.value.Type == orlex.ErrorType.IsochNotStarted
    camera.Disconnect()
    with pytest.raises(orlex.OrxException) as caught:
        camera.GetCameraInfo()
    assert caught.value.Type == orlex.ErrorType.NotConnected


def test_argument_range_and_lifetime_errors(bus):
    with pytest.raises(ValueError):
        sim.PlugCamera(sim.CameraSpec(width=0))
    root = orlex.ManagedBusManager().GetTopology()
    with pytest.raises(IndexError):
        root.GetChild(root.GetNumChildren())
    bus_manager = orlex.ManagedBusManager()
    bus_manager.Dispose()
    with pytest.raises(RuntimeError):
        bus_manager.GetNumOfCameras()
    with pytest.raises(TypeError):
        orlex.ManagedCamera().StartCapture(42)


def test_in_place_outputs_fill_writable_buffers_and_tuples_return_out_values(plug):
    camera = orlex.ManagedCamera()
    camera.Connect(plug())
    lut = camera.GetLUTInfo()
    assert camera.GetLUTBankInfo(1) == (True, True)
    ramp = (np.arange(lut.numEntries, dtype=np.uint32) * 7) % 256
    camera.SetLUTChannel(1, 2, lut.numEntries, ramp)
    back = np.zeros(lut.numEntries, np.uint32)
    camera.GetLUTChannel(1, 2, lut.numEntries, back)
    np.testing.assert_array_equal(back, ramp)
    settings, packet_size, percent = camera.GetFormat7Configuration()
    assert (settings.width, settings.height) == (64, 48) and packet_size > 0
    # Buffers of the wrong item size, or read-only where written, are refused before any call.
    with pytest.raises(ValueError):
        camera.GetLUTChannel(1, 2, lut.numEntries, np.zeros(lut.numEntries, np.uint16))
    with pytest.raises(ValueError):
        camera.GetLUTChannel(1, 2, lut.numEntries, bytes(4 * lut.numEntries))
    camera.Disconnect()

    gige = orlex.ManagedGigECamera()
    gige.Connect(plug(interfaceType=orlex.InterfaceType.GigE))
    vendor = bytearray(16)
    gige.ReadGVCPMemory(0x48, vendor)
    assert vendor.startswith(b"Orlex Imaging")
    words = np.zeros(2, np.uint32)
    gige.ReadGVCPRegisterBlock(0x0, words)
    assert words[0] == gige.ReadGVCPRegister(0x0)
    assert gige.GetGigEImageBinningSettings() == (1, 1)
    gige.Disconnect()
