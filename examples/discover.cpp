// Finds a camera by serial number and prints its identifier, the first step of the typical
// road. Plugs a simulated camera so that it runs anywhere.

#include <cstdio>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

int main() {
    Orlex::Simulation::CameraSpec spec;
    spec.serialNumber = 12345678;
    Orlex::Simulation::PlugCamera(spec);

    OrlexManaged::ManagedBusManager bus;
    try {
        OrlexManaged::ManagedVelGuid guid = bus.GetCameraFromSerialNumber(12345678);
        std::printf("camera 12345678: %08x-%08x-%08x-%08x\n", guid.value0, guid.value1, guid.value2,
                    guid.value3);
        bus.GetCameraFromSerialNumber(1);  // no such camera
    } catch (const OrlexManaged::OrxException& e) {
        std::printf("failed as expected: %s\n%s\n", e.what(), e.NativeErrorTrace().c_str());
    }
    return 0;
}
