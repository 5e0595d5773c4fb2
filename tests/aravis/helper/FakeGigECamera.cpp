// orlex-fake-gige: Aravis's GigE Vision fake camera on 127.0.0.1, for the tests and benchmarks
// of the Aravis transport. Run it only inside a private network namespace (unshare -n, then
// ip link set lo up): the camera answers discovery on the loopback interface.
//
//   orlex-fake-gige [SERIAL [LOSS [events]]]
//
// SERIAL is the camera's serial text (default GV01); LOSS, from 0 to 1, the share of stream
// packets the camera drops on the way out (resent packets included). With `events` the camera
// declares one message channel, has the MAC address 02:4f:52:4c:45:56, and its description
// adds the standard event features (kEventFeatures). Prints "ready" once the camera answers,
// then serves until it is killed.

#include <arv.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// EventSelector (ExposureEnd, FrameTrigger) and EventNotification, whose register is selected
// by it (0x8100 + 4 x selector); ExposureEnd's id (0x9002) as the standard feature
// EventExposureEnd, FrameTrigger's (0x9004) as the id of its event port.
constexpr const char* kEventFeatures = R"(
	<Enumeration Name="EventSelector" NameSpace="Standard">
		<EnumEntry Name="ExposureEnd" NameSpace="Standard"><Value>0</Value></EnumEntry>
		<EnumEntry Name="FrameTrigger" NameSpace="Standard"><Value>1</Value></EnumEntry>
		<pValue>EventSelectorRegister</pValue>
	</Enumeration>
	<IntReg Name="EventSelectorRegister" NameSpace="Custom">
		<Address>0x8000</Address>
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
		<Address>0x8100</Address>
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

// The fake camera's own description with kEventFeatures added, in a temporary file; empty
// when it cannot be written.
std::string DescriptionWithEvents(const char* serial) {
    ArvFakeCamera* base = arv_fake_camera_new(serial);
    size_t size = 0;
    const char* xml = arv_fake_camera_get_genicam_xml(base, &size);
    std::string text(xml != nullptr ? xml : "", xml != nullptr ? size : 0);
    g_object_unref(base);
    const size_t end = text.rfind("</RegisterDescription>");
    if (end == std::string::npos) {
        return {};
    }
    text.insert(end, kEventFeatures);
    char path[] = "/tmp/orlex-fake-gige-XXXXXX.xml";
    const int fd = mkstemps(path, 4);
    if (fd < 0) {
        return {};
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        unlink(path);
        return {};
    }
    return path;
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
    const bool events = argc > 3 && std::strcmp(argv[3], "events") == 0;
    std::string description;
    if (events && (description = DescriptionWithEvents(serial)).empty()) {
        std::fprintf(stderr, "orlex-fake-gige: the description with events could not be made\n");
        return 1;
    }
    ArvGvFakeCamera* camera = arv_gv_fake_camera_new_full(
        "127.0.0.1", serial, description.empty() ? nullptr : description.c_str());
    if (!description.empty()) {
        unlink(description.c_str());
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
