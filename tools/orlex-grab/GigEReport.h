#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <OrlexManaged/ManagedGigECamera.h>

// GVCP reports of a GigE camera, written against the public API: the bootstrap registers
// decoded, and register and memory access from a command-line argument.
namespace orlex_grab {

// Prints the bootstrap registers (docs/gige.md), one a line, each with its address and value
// decoded: version, device mode, MAC and current addresses, the texts, the first URL, the
// heartbeat, the timestamp frequency, the control privilege and stream channel 0.
void PrintBootstrap(OrlexManaged::ManagedGigECamera& camera, std::ostream& out);

// Carries out one GVCP access and prints its result:
//   read:ADDRESS           the register's value, in hex and decimal
//   write:ADDRESS=VALUE    writes the register, then reads it back
//   mem:ADDRESS:LENGTH     LENGTH bytes of memory in hex and text, 16 a line
//   memw:ADDRESS=HEX       writes the bytes HEX (two hex digits each, whole 32-bit words),
//                          then prints them read back as mem does
// Numbers are decimal or 0x hex. Returns false, printing nothing, for a command it cannot read;
// camera errors arrive as OrxException.
bool GvcpCommand(OrlexManaged::ManagedGigECamera& camera, const std::string& command,
                 std::ostream& out);
// Whether GvcpCommand can read `command` (its form alone; nothing is sent).
bool IsGvcpCommand(const std::string& command);

}  // namespace orlex_grab
