// orlex-fake-gige: Aravis's GigE Vision fake camera on 127.0.0.1, for the tests and benchmarks
// of the Aravis transport. Run it only inside a private network namespace (unshare -n, then
// ip link set lo up): the camera answers discovery on the loopback interface.
//
//   orlex-fake-gige [SERIAL [LOSS [EXTRAS]]]
//
// SERIAL is the camera's serial text (default GV01); LOSS, from 0 to 1, the share of stream
// packets the camera drops on the way out (resent packets included); EXTRAS, a comma-separated
// list of "lut", "chunks" and "events", adds a look-up table, chunk data controls or the standard
// event features to the camera's description (below). With "events" the camera also declares one
// message channel and has the MAC address 02:4f:52:4c:45:56. Prints "ready" once the camera
// answers, then serves until it is killed.

#include <arv.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// SFNC look-up table features over the fake camera's plain memory, which keeps what is written:
// LUTSelector Luminance 0, Red 1, Green 2, Blue 3; per selector a LUTEnable word at 0x8010 + 4 *
// selector and 256 entries of 12 bits (big-endian words) at 0x9000 + 1024 * selector, reached by
// LUTIndex / LUTValue and, all at once, by LUTValueAll.
const char kLutFeatures[] = R"(
	<Enumeration Name="LUTSelector" NameSpace="Standard">
		<EnumEntry Name="Luminance" NameSpace="Standard"><Value>0</Value></EnumEntry>
		<EnumEntry Name="Red" NameSpace="Standard"><Value>1</Value></EnumEntry>
		<EnumEntry Name="Green" NameSpace="Standard"><Value>2</Value></EnumEntry>
		<EnumEntry Name="Blue" NameSpace="Standard"><Value>3</Value></EnumEntry>
		<pValue>LUTSelectorRegister</pValue>
	</Enumeration>
	<IntReg Name="LUTSelectorRegister" NameSpace="Custom">
		<Address>0x8000</Address><Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
	<Boolean Name="LUTEnable" NameSpace="Standard">
		<pValue>LUTEnableRegister</pValue><OnValue>1</OnValue><OffValue>0</OffValue>
	</Boolean>
	<IntReg Name="LUTEnableRegister" NameSpace="Custom">
		<Address>0x8010</Address><pIndex Offset="4">LUTSelectorRegister</pIndex>
		<Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
	<Integer Name="LUTIndex" NameSpace="Standard">
		<pValue>LUTIndexRegister</pValue><Min>0</Min><Max>255</Max>
	</Integer>
	<IntReg Name="LUTIndexRegister" NameSpace="Custom">
		<Address>0x8004</Address><Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
	<IntSwissKnife Name="LUTChannelBase" NameSpace="Custom">
		<pVariable Name="SEL">LUTSelectorRegister</pVariable><Formula>SEL * 1024</Formula>
	</IntSwissKnife>
	<Integer Name="LUTValue" NameSpace="Standard">
		<pValue>LUTValueRegister</pValue><Min>0</Min><Max>4095</Max>
	</Integer>
	<IntReg Name="LUTValueRegister" NameSpace="Custom">
		<Address>0x9000</Address><pAddress>LUTChannelBase</pAddress>
		<pIndex Offset="4">LUTIndexRegister</pIndex>
		<Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
	<Register Name="LUTValueAll" NameSpace="Standard">
		<Address>0x9000</Address><pAddress>LUTChannelBase</pAddress>
		<Length>1024</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
	</Register>
)";

// SFNC chunk data controls over the fake camera's memory: ChunkModeActive at 0x8100, and per
// ChunkSelector entry a ChunkEnable word at 0x8110 + 4 * entry. The selector offers Timestamp,
// Gain, ExposureTime, FrameID and OffsetX, but not OffsetY or BlackLevel. The fake camera sends
// no chunks with its frames whatever these say.
const char kChunkFeatures[] = R"(
	<Boolean Name="ChunkModeActive" NameSpace="Standard">
		<pValue>ChunkModeActiveRegister</pValue><OnValue>1</OnValue><OffValue>0</OffValue>
	</Boolean>
	<IntReg Name="ChunkModeActiveRegister" NameSpace="Custom">
		<Address>0x8100</Address><Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
	<Enumeration Name="ChunkSelector" NameSpace="Standard">
		<EnumEntry Name="Timestamp" NameSpace="Standard"><Value>0</Value></EnumEntry>
		<EnumEntry Name="Gain" NameSpace="Standard"><Value>1</Value></EnumEntry>
		<EnumEntry Name="ExposureTime" NameSpace="Standard"><Value>2</Value></EnumEntry>
		<EnumEntry Name="FrameID" NameSpace="Standard"><Value>3</Value></EnumEntry>
		<EnumEntry Name="OffsetX" NameSpace="Standard"><Value>4</Value></EnumEntry>
		<pValue>ChunkSelectorRegister</pValue>
	</Enumeration>
	<IntReg Name="ChunkSelectorRegister" NameSpace="Custom">
		<Address>0x8104</Address><Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
	<Boolean Name="ChunkEnable" NameSpace="Standard">
		<pValue>ChunkEnableRegister</pValue><OnValue>1</OnValue><OffValue>0</OffValue>
	</Boolean>
	<IntReg Name="ChunkEnableRegister" NameSpace="Custom">
		<Address>0x8110</Address><pIndex Offset="4">ChunkSelectorRegister</pIndex>
		<Length>4</Length><AccessMode>RW</AccessMode>
		<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
	</IntReg>
)";

// EventSelector (ExposureEnd, FrameTrigger) and EventNotification, whose register is selected
// by it (0xA100 + 4 x selector); ExposureEnd's id (0x9002) as the standard feature
// EventExposureEnd, FrameTrigger's (0x9004) as the id of its event port.
constexpr const char* kEventFeatures = R"(
	<Enumeration Name="EventSelector" NameSpace="Standard">
		<EnumEntry Name="ExposureEnd" NameSpace="Standard"><Value>0</Value></EnumEntry>
		<EnumEntry Name="FrameTrigger" NameSpace="Standard"><Value>1</Value></EnumEntry>
		<pValue>EventSelectorRegister</pValue>
	</Enumeration>
	<IntReg Name="EventSelectorRegister" NameSpace="Custom">
		<Address>0xA000</Address>
		<Length>4</Length>
		<AccessMode>RW</AccessMode>
		<pPort>Device</pPort>
		<Sign>Unsigned</Sign>
		<Endianess>BigEndian</Endianess>
	</IntReg>
	<Enumeration Name="EventNotification" NameSpace="Standard">
		<EnumEntry Name="Off" NameSpace="Standard"><Value>0</Value></EnumEntry>
		<EnumEntry Name="On" NameSpace="Standard"><Value>1</Value></EnumEntry>
		<pValue>EventNotificationRegister</pValue>
	</Enumeration>
	<IntReg Name="EventNotificationRegister" NameSpace="Custom">
		<Address>0xA100</Address>
		<pIndex Offset="4">EventSelectorRegister</pIndex>
		<Length>4</Length>
		<AccessMode>RW</AccessMode>
		<pPort>Device</pPort>
		<Sign>Unsigned</Sign>
		<Endianess>BigEndian</Endianess>
	</IntReg>
	<Integer Name="EventExposureEnd" NameSpace="Standard">
		<Value>36866</Value>
		<AccessMode>RO</AccessMode>
	</Integer>
	<Port Name="EventFrameTriggerPort" NameSpace="Custom">
		<EventID>9004</EventID>
	</Port>
)";

// The fake camera's own description with the features `extras` names added, in a temporary
// file; empty when `extras` names something else or the file cannot be written.
std::string DescriptionWith(const std::string& extras) {
    std::string features;
    size_t at = 0;
    while (at <= extras.size()) {
        const size_t comma = std::min(extras.find(',', at), extras.size());
        const std::string word = extras.substr(at, comma - at);
        if (word == "lut") {
            features += kLutFeatures;
        } else if (word == "chunks") {
            features += kChunkFeatures;
        } else if (word == "events") {
            features += kEventFeatures;
        } else {
            return {};
        }
        at = comma + 1;
    }
    ArvFakeCamera* plain = arv_fake_camera_new("plain");
    size_t size = 0;
    const char* xml = plain != nullptr ? arv_fake_camera_get_genicam_xml(plain, &size) : nullptr;
    std::string text = xml != nullptr ? std::string(xml, size) : "";
    if (plain != nullptr) {
        g_object_unref(plain);
    }
    const size_t end = text.rfind("</RegisterDescription>");
    if (end == std::string::npos) {
        return {};
    }
    text.insert(end, features);
    char path[] = "/tmp/orlex-fake-gige-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written ? path : "";
}

}  // namespace

int main(int argc, char** argv) {
    const char* serial = argc > 1 ? argv[1] : "GV01";
    double loss = 0.0;
    if (argc > 2) {
        char* end = nullptr;
        loss = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(loss >= 0.0 && loss <= 1.0)) {
            std::fprintf(stderr, "orlex-fake-gige: LOSS is a number from 0 to 1, not '%s'\n",
                         argv[2]);
            return 2;
        }
    }
    const std::string extras = argc > 3 ? argv[3] : "";
    const bool events = (',' + extras + ',').find(",events,") != std::string::npos;
    std::string description;
    if (argc > 3) {
        description = DescriptionWith(extras);
        if (description.empty()) {
            std::fprintf(stderr,
                         "orlex-fake-gige: EXTRAS lists lut, chunks and events, not '%s' (or "
                         "the description could not be written)\n",
                         argv[3]);
            return 2;
        }
    }
    ArvGvFakeCamera* camera = arv_gv_fake_camera_new_full(
        "127.0.0.1", serial, description.empty() ? nullptr : description.c_str());
    if (!description.empty()) {
        unlink(description.c_str());  // read by now
    }
    if (camera == nullptr || !arv_gv_fake_camera_is_running(camera)) {
        std::fprintf(stderr, "orlex-fake-gige: the fake camera did not start on 127.0.0.1\n");
        return 1;
    }
    if (events) {
        ArvFakeCamera* fake = arv_gv_fake_camera_get_fake_camera(camera);
        arv_fake_camera_write_register(fake, 0x0900, 1);  // number of message channels
        arv_fake_camera_write_register(fake, 0x0008, 0x024f);
        arv_fake_camera_write_register(fake, 0x000C, 0x524c4556);
    }
    g_object_set(camera, "gvsp-lost-ratio", loss, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
