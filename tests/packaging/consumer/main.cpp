// Built against an installed Orlex: the umbrella header, the simulator and one round trip.
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

int main() {
    Orlex::Simulation::PlugCamera();
    OrlexManaged::ManagedBusManager bus;
    return bus.GetNumOfCameras() == 1 ? 0 : 1;
}
