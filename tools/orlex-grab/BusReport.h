#pragma once

#include <atomic>
#include <ostream>

#include <OrlexManaged/ManagedBusManager.h>

// orlex-grab's bus reports, written against the public API: the topology as a tree (--list)
// and the bus events as they happen (--watch).
namespace orlex_grab {

// Prints the bus tree: the computer, each bus, and the devices below with their ports, one
// node a line, indented by depth. Cameras show their serial number.
void PrintTopology(OrlexManaged::ManagedBusManager& bus, std::ostream& out);

// Prints one line for each arrival, removal and bus reset from the call on, until `stop` turns
// true (looked at every 50 ms), then unregisters. Returns the number of events printed.
unsigned WatchBus(OrlexManaged::ManagedBusManager& bus, std::ostream& out,
                  const std::atomic<bool>& stop);

// Sets `stop` on SIGINT and SIGTERM, so that WatchBus ends when the user interrupts it.
void StopOnInterrupt(std::atomic<bool>& stop);

}  // namespace orlex_grab
