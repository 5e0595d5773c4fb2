// orlex-grab: the main job. Lists the cameras and devices on every bus; when there is no
// camera it plugs one simulated camera and says so.

#include <cstdio>
#include <cstring>
#include <string>

#include <Orlex/BusManager.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

namespace {

const char* InterfaceName(Orlex::InterfaceType t) {
    switch (t) {
        case Orlex::InterfaceType::Ieee1394:
            return "IEEE 1394";
        case Orlex::InterfaceType::Usb2:
            return "USB 2";
        case Orlex::InterfaceType::Usb3:
            return "USB 3";
        case Orlex::InterfaceType::GigE:
            return "GigE";
        default:
            return "unknown";
    }
}

Orlex::VelGuid ToNative(const OrlexManaged::ManagedVelGuid& g) {
    return Orlex::VelGuid{{g.value0, g.value1, g.value2, g.value3}};
}

void PrintDevice(const char* kind, unsigned index, const OrlexManaged::ManagedVelGuid& guid) {
    // The listing reads the transport's description directly from the device library.
    Orlex::BusManager native;
    Orlex::VelGuid g = ToNative(guid);
    Orlex::DeviceDescription d;
    Orlex::Error e = native.GetDeviceDescription(&g, &d);
    if (e != Orlex::ErrorType::Ok) {
        std::printf("  %s %u: (no description: %s)\n", kind, index, e.GetDescription());
        return;
    }
    if (d.isCamera) {
        std::printf("  %s %u: serial %u, %s, %s %s, %s%s\n", kind, index, d.serialNumber,
                    InterfaceName(d.interfaceType), d.vendorName.c_str(), d.modelName.c_str(),
                    d.sensorResolution.c_str(), d.isColorCamera ? " colour" : " mono");
    } else {
        std::printf("  %s %u: %s, %s %s\n", kind, index, InterfaceName(d.interfaceType),
                    d.vendorName.c_str(), d.modelName.c_str());
    }
}

int Usage(const char* argv0) {
    std::printf(
        "usage: %s [--help]\n"
        "Lists the cameras and devices on every bus. When no camera is found, a\n"
        "simulated camera is plugged first.\n",
        argv0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Usage(argv[0]);
        }
        std::fprintf(stderr, "orlex-grab: unknown option '%s' (try --help)\n", argv[i]);
        return 2;
    }
    try {
        OrlexManaged::ManagedBusManager bus;
        uint32_t cameras = bus.GetNumOfCameras();
        if (cameras == 0) {
            Orlex::VelGuid g = Orlex::Simulation::PlugCamera();
            (void)g;
            std::printf("No camera found: plugged a simulated camera.\n");
            cameras = bus.GetNumOfCameras();
        }
        std::printf("%u camera(s):\n", cameras);
        for (uint32_t i = 0; i < cameras; ++i) {
            PrintDevice("camera", i, bus.GetCameraFromIndex(i));
        }
        const uint32_t devices = bus.GetNumOfDevices();
        std::printf("%u device(s) in all:\n", devices);
        for (uint32_t i = 0; i < devices; ++i) {
            PrintDevice("device", i, bus.GetDeviceFromIndex(i));
        }
        bus.Dispose();
    } catch (const OrlexManaged::OrxException& e) {
        std::fprintf(stderr, "orlex-grab: %s\n%s\n", e.what(), e.NativeErrorTrace().c_str());
        return 1;
    }
    return 0;
}
