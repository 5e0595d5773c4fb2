"""Records, addresses, identifiers and options: properties, sharing, copies and bad input."""

import copy
import enum

import numpy
import pytest

import orlex

RECORDS = [
    orlex.ConfigROM, orlex.CameraInfo, orlex.CameraPropertyInfo, orlex.CameraProperty,
    orlex.TriggerModeInfo, orlex.TriggerMode, orlex.StrobeInfo, orlex.StrobeControl,
    orlex.LutData, orlex.Format7ImageSettings, orlex.Format7Info, orlex.Format7PacketInfo,
    orlex.OrxConfig, orlex.EmbeddedImageInfoProperty, orlex.EmbeddedImageInfo,
    orlex.ImageMetadata, orlex.TimeStamp, orlex.CameraStats, orlex.GigEProperty,
    orlex.GigEStreamChannel, orlex.GigEConfig, orlex.GigEImageSettingsInfo,
    orlex.GigEImageSettings, orlex.SystemInfo, orlex.OrxVersion, orlex.PngOption,
    orlex.PpmOption, orlex.PgmOption, orlex.TiffOption, orlex.JpegOption, orlex.Jpg2Option,
    orlex.BMPOption, orlex.AviOption, orlex.MJPGOption, orlex.H264Option,
]


def plain_properties(cls):
    """The properties of cls whose values are numbers, flags, texts or enumerations."""
    record = cls()
    names = []
    for name, member in vars(cls).items():
        if isinstance(member, property) and member.fset is not None:
            if isinstance(getattr(record, name), (bool, int, float, str)):
                names.append(name)
    return names


def distinct_value(current, k):
    """A value of current's type that differs for each k (flags alternate)."""
    if isinstance(current, bool):
        return k % 2 == 0
    if isinstance(current, enum.IntEnum):
        return type(current)(k + 1)
    if isinstance(current, int):
        return k + 1
    if isinstance(current, float):
        return k + 0.5
    return "text %d é" % k


@pytest.mark.parametrize("cls", RECORDS, ids=lambda c: c.__name__)
def test_every_property_keeps_its_own_value_and_copies_are_independent(cls):
    names = plain_properties(cls)
    assert names or cls in (orlex.EmbeddedImageInfo,)
    record = cls()
    values = {}
    # All set first, then all read: a getter wired to another member's storage shows.
    for k, name in enumerate(names):
        values[name] = distinct_value(getattr(record, name), k)
        setattr(record, name, values[name])
    for name in names:
        got = getattr(record, name)
        assert got == values[name], name
        assert type(got) is type(values[name]), name
    for duplicate in (copy.copy(record), copy.deepcopy(record)):
        assert type(duplicate) is cls
        for name in names:
            assert getattr(duplicate, name) == values[name]
            setattr(duplicate, name, distinct_value(values[name], 7 + names.index(name)))
        for name in names:
            assert getattr(record, name) == values[name]


def test_enumeration_members_come_back_as_their_classes_and_keep_unnamed_values():
    settings = orlex.Format7ImageSettings()
    settings.pixelFormat = orlex.PixelFormat.PixelFormatMono16
    assert settings.pixelFormat is orlex.PixelFormat.PixelFormatMono16
    settings.pixelFormat = 0x80000000
    assert settings.pixelFormat is orlex.PixelFormat.PixelFormatMono8
    settings.mode = 77
    assert settings.mode == 77 and isinstance(settings.mode, orlex.Mode)
    tiff = orlex.TiffOption()
    tiff.compression = orlex.TiffOption.CompressionMethod.Deflate
    assert tiff.compression is orlex.TiffOption.CompressionMethod.Deflate


@pytest.mark.parametrize("name,value,error", [
    ("serialNumber", -1, TypeError),
    ("serialNumber", 1 << 32, TypeError),
    ("busNumber", 1 << 16, TypeError),
    ("modelName", 5, TypeError),
    ("interfaceType", "GigE", TypeError),
    ("ipAddress", "192.0.2.1", TypeError),
])
def test_bad_values_are_refused_and_the_record_keeps_its_value(name, value, error):
    info = orlex.CameraInfo()
    info.serialNumber = 1234
    info.busNumber = 3
    info.modelName = "Sim"
    info.ipAddress = orlex.IPAddress.Parse("192.0.2.7")
    before = getattr(info, name)
    with pytest.raises(error):
        setattr(info, name, value)
    assert getattr(info, name) == before


def test_nested_records_are_shared_with_their_record():
    stats = orlex.CameraStats()
    stats.timeStamp.seconds = 1
    assert stats.timeStamp.seconds == 1
    stamp = stats.timeStamp
    stamp.microSeconds = 250
    assert stats.timeStamp.microSeconds == 250
    # Assigning copies the value in; the assigned object stays separate.
    other = orlex.TimeStamp()
    other.seconds = 9
    stats.timeStamp = other
    other.seconds = 10
    assert stats.timeStamp.seconds == 9 and stamp.seconds == 9
    assert repr(stamp) == \
        "TimeStamp(seconds=9, microSeconds=0, cycleSeconds=0, cycleCount=0, cycleOffset=0)"
    # The nested record keeps its owner alive.
    del stats
    assert stamp.seconds == 9 and stamp.microSeconds == 0

    info = orlex.CameraInfo()
    info.configROM.keyword = "IIDC"
    info.configROM.chipIdLo = 0xDEADBEEF
    assert info.configROM.keyword == "IIDC" and info.configROM.chipIdLo == 0xDEADBEEF
    with pytest.raises(AttributeError):
        info.configROM = orlex.ConfigROM()
    twin = copy.copy(info)
    twin.configROM.keyword = "other"
    assert info.configROM.keyword == "IIDC"


def test_the_ten_embedded_image_members_are_separate_and_shared():
    names = ["timestamp", "gain", "shutter", "brightness", "exposure", "whiteBalance",
             "frameCounter", "strobePattern", "GPIOPinState", "ROIPosition"]
    info = orlex.EmbeddedImageInfo()
    for k, name in enumerate(names):
        getattr(info, name).available = k % 2 == 0
        getattr(info, name).onOff = k % 3 == 0
    for k, name in enumerate(names):
        assert getattr(info, name).available == (k % 2 == 0), name
        assert getattr(info, name).onOff == (k % 3 == 0), name
    copied = copy.deepcopy(info)
    copied.timestamp.onOff = False
    assert info.timestamp.onOff is True and copied.timestamp.onOff is False


def test_reading_lists_are_live_views_of_the_record():
    stats = orlex.CameraStats()
    volts = stats.cameraVoltages
    assert len(volts) == 0 and volts == []
    volts.append(3.5)
    volts.extend([5.0, 12.0])
    assert stats.cameraVoltages == [3.5, 5.0, 12.0]
    assert stats.numVoltages == 0  # the count member is separate
    volts[-1] = 11.5
    volts.insert(0, 1.0)
    assert list(stats.cameraVoltages) == [1.0, 3.5, 5.0, 11.5]
    assert volts[1:3] == [3.5, 5.0] and volts[::-2] == [11.5, 3.5]
    assert volts.pop() == 11.5 and volts.pop(0) == 1.0
    del volts[0]
    assert stats.cameraVoltages == [5.0]
    for bad in (1, -2):
        with pytest.raises(IndexError):
            volts[bad]
        with pytest.raises(IndexError):
            volts[bad] = 0.0
    with pytest.raises(TypeError):
        volts.append("volt")
    assert stats.cameraVoltages == [5.0]
    # Assigning a sequence replaces the list; the view sees the new contents.
    stats.cameraCurrents = (0.25, 0.5)
    currents = stats.cameraCurrents
    stats.cameraCurrents = [2.0]
    assert currents == [2.0]
    twin = copy.copy(stats)
    twin.cameraVoltages.append(7.0)
    assert stats.cameraVoltages == [5.0] and twin.cameraVoltages == [5.0, 7.0]
    del stats, twin
    assert volts == [5.0] and currents == [2.0]
    volts.clear()
    assert len(volts) == 0


@pytest.mark.parametrize("source", [
    bytes([192, 0, 2, 10]), bytearray([192, 0, 2, 10]), [192, 0, 2, 10],
    numpy.array([192, 0, 2, 10], numpy.uint8), numpy.array([192, 0, 2, 10], numpy.int64),
    memoryview(bytes([192, 0, 2, 10])),
])
def test_ip_addresses_from_any_byte_source(source):
    address = orlex.IPAddress(source)
    assert address.IsIPv4() and not address.IsIPv6()
    assert address.GetAddressBytes() == b"\xc0\x00\x02\x0a"
    assert str(address) == "192.0.2.10"
    assert address == orlex.IPAddress.Parse("192.0.2.10")
    assert hash(address) == hash(orlex.IPAddress.Parse("192.0.2.10"))


def test_ip_addresses_parse_both_forms_and_refuse_bad_input():
    v6 = orlex.IPAddress.Parse("fe80::1")
    assert v6.IsIPv6() and len(v6.GetAddressBytes()) == 16 and str(v6) == "fe80::1"
    assert v6 != orlex.IPAddress.Parse("fe80::2")
    assert orlex.IPAddress() == orlex.IPAddress.Parse("0.0.0.0")
    assert orlex.IPAddress.TryParse("198.51.100.3") == (True, orlex.IPAddress([198, 51, 100, 3]))
    assert orlex.IPAddress.TryParse("198.51.100") == (False, None)
    for text in ("198.51.100", "256.0.0.1", "host", ""):
        with pytest.raises(ValueError):
            orlex.IPAddress.Parse(text)
    for length in (0, 3, 5, 15, 17):
        with pytest.raises(ValueError):
            orlex.IPAddress(bytes(length))
    for bad in ([192, 0, 2, 256], [192, 0, -1, 1], [192, 0, 2, 1 << 70]):
        with pytest.raises(ValueError):
            orlex.IPAddress(bad)
    with pytest.raises(TypeError):
        orlex.IPAddress("192.0.2.1")
    for bad in ([192, 0, 2, 1.0], [192, 0, 2, True], 5):
        with pytest.raises(TypeError):
            orlex.IPAddress(bad)
    assert {orlex.IPAddress.Parse("192.0.2.1"): 1}[orlex.IPAddress([192, 0, 2, 1])] == 1


def test_physical_addresses():
    for text in ("00:11:22:aa:bb:cc", "00-11-22-AA-BB-CC", "001122AABBCC"):
        mac = orlex.PhysicalAddress.Parse(text)
        assert mac.GetAddressBytes() == bytes([0, 0x11, 0x22, 0xAA, 0xBB, 0xCC])
        assert str(mac) == "00:11:22:aa:bb:cc"
        assert mac == orlex.PhysicalAddress(b"\x00\x11\x22\xaa\xbb\xcc")
    assert orlex.PhysicalAddress().GetAddressBytes() == b""
    assert orlex.PhysicalAddress.Parse("") == orlex.PhysicalAddress()
    assert orlex.PhysicalAddress.TryParse("00:11:2") == (False, None)
    with pytest.raises(ValueError):
        orlex.PhysicalAddress.Parse("00:11:zz")


def test_optional_addresses_of_records():
    info = orlex.CameraInfo()
    assert info.ipAddress is None and info.macAddress is None and info.subnetMask is None
    info.ipAddress = orlex.IPAddress.Parse("169.254.3.4")
    info.macAddress = orlex.PhysicalAddress.Parse("02:00:00:00:00:01")
    info.defaultGateway = orlex.IPAddress.Parse("169.254.0.1")
    assert str(info.ipAddress) == "169.254.3.4"
    assert str(info.macAddress) == "02:00:00:00:00:01"
    assert copy.copy(info).defaultGateway == orlex.IPAddress.Parse("169.254.0.1")
    info.ipAddress = None
    assert info.ipAddress is None and info.defaultGateway is not None
    channel = orlex.GigEStreamChannel()
    assert channel.destinationIpAddress is None
    channel.destinationIpAddress = orlex.IPAddress.Parse("192.0.2.9")
    assert channel.destinationIpAddress == orlex.IPAddress.Parse("192.0.2.9")


def test_identifiers_compare_hash_and_copy_by_their_words():
    a = orlex.ManagedVelGuid()
    a.value0, a.value1, a.value2, a.value3 = 1, 2, 4, 0xFFFFFFF0
    b = copy.copy(a)
    assert a == b and a.Equals(b) and b is not a
    assert not a.Equals(None)
    assert a.GetHashCode() == 1 ^ 2 ^ 4 ^ 0xFFFFFFF0 - (1 << 32)
    assert hash(a) == hash(b) and {a: "camera"}[b] == "camera"
    b.value2 = 5
    assert a != b and not a.Equals(b)
    with pytest.raises(TypeError):
        a.value1 = -1
    assert a.value1 == 2
    assert repr(orlex.ManagedVelGuid()) == \
        "ManagedVelGuid(0x00000000, 0x00000000, 0x00000000, 0x00000000)"


def test_event_options_hold_the_callback_and_name():
    options = orlex.ManagedEventOptions()
    assert options.EventCallbackFcn is None and options.EventName is None

    def on_event(data):
        pass

    options.EventCallbackFcn = on_event
    options.EventName = "EventExposureEnd"
    assert options.EventCallbackFcn is on_event and options.EventName == "EventExposureEnd"
    with pytest.raises(TypeError):
        options.EventCallbackFcn = 5
    assert options.EventCallbackFcn is on_event
    options.EventCallbackFcn = None
    options.EventName = None
    assert options.EventCallbackFcn is None and options.EventName is None

    data = orlex.ManagedEventCallbackData()
    assert data.EventName is None and data.EventID == 0 and data.EventTimestamp == 0
    data.EventTimestamp = (1 << 64) - 1
    assert data.EventTimestamp == (1 << 64) - 1
