// orlex-control: reads and changes one camera's settings. Lists the cameras, a camera's
// properties with their ranges, units and values, gets and sets one property, reads and writes
// control registers, saves and restores memory channels, and on a GigE camera prints the
// bootstrap registers decoded and reads and writes GVCP registers and memory. With no camera on
// any bus it plugs a simulated one and says so; that camera lives as long as this process.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "tools/common/PropertyText.h"
#include "tools/orlex-grab/GigEReport.h"

namespace {

namespace M = OrlexManaged;
using orlex_tools::PropertyName;

// The options before the command.
struct Options {
    // When unset, the camera at index 0 is used. The list command ignores it.
    std::optional<uint32_t> serial;
    // Adds the native error trace to the message when an OrxException ends the run.
    bool verbose = false;
    bool simulateGigE = false;  // the simulated camera plugged when none is found is GigE
};

// A refusal of the command line: status 2.
struct UsageError {
    // The message without the program or command name; the handlers in main put those in front.
    std::string text;
};

// What a command works on: the bus and, for every command but `list`, the connected camera;
// `gige` is that camera when it is a GigE camera, null otherwise.
struct Context {
    // The context holds only references and a borrowed pointer. main builds one for each command,
    // and what they refer to outlives the call.
    M::ManagedBusManager& bus;
    // A command whose entry has connects false may get an unconnected placeholder here and must
    // not use it.
    M::ManagedCameraBase& camera;
    M::ManagedGigECamera* gige;
    // Holds exactly the entry's argumentCount words, so commands index it without testing its
    // size.
    const std::vector<std::string>& args;
};

using Command = void (*)(Context&);
// Checks a command's arguments before anything runs; throws UsageError.
using Check = void (*)(const std::vector<std::string>&);

// A command: its name, its arguments as help shows them, what it does, how many arguments it
// takes, whether it needs a connected camera, the check of its arguments (none: nothing to
// check) and the function.
struct CommandEntry {
    // Matched exactly, case included, unlike property names.
    const char* name;
    const char* arguments;
    const char* help;
    // main takes this many words after the name, whatever the help text in `arguments` shows, so
    // the two must be kept in step.
    size_t argumentCount;
    bool connects;
    // Called while the command line is read, before the bus is opened, so it can judge only the
    // text and not what the camera supports.
    Check check;
    Command run;
};

// A whole number in [0, 2^32), decimal or hexadecimal with 0x; `what` names it in the refusal.
uint32_t ParseNumber(const std::string& text, const char* what) {
    // A bare "0x" is too short to count as hexadecimal. It is then read as decimal, stops at the
    // 'x' and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    errno = 0;
    // strtoull would accept a sign and wrap "-1" around, so signed or empty digits skip the call
    // and leave end null. "0x81C" passes "81C" in base 16 and gives 2076.
    const unsigned long long v = *digits == '\0' || *digits == '-' || *digits == '+'
                                     ? 0
                                     : std::strtoull(digits, &end, hex ? 16 : 10);
    // The null test must come first, since *end is read later in the same condition. errno catches
    // values beyond 64 bits, the last test those beyond 32.
    if (end == nullptr || end == digits || *end != '\0' || errno != 0 || v > 0xffffffffull) {
        throw UsageError{std::string(what) + " must be a whole number below 2^32, decimal or 0x " +
                         "hexadecimal, not '" + text + "'"};
    }
    return static_cast<uint32_t>(v);
}

// Turns an unknown name into a UsageError, so a misspelt property ends with status 2.
M::PropertyType ParseName(const std::string& name) {
    const auto type = orlex_tools::PropertyFromName(name);
    if (!type) {
        throw UsageError{"no property is named '" + name +
                         "' (the names: " + orlex_tools::PropertyNames() + ")"};
    }
    return *type;
}

std::string Hex(uint32_t v) {
    // The longest result, 0x and eight digits with the terminator, takes 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

void PrintProperty(M::ManagedCameraBase& camera, M::PropertyType type) {
    // Both records are read from the camera at each call, which is what lets Set use this function
    // as its read-back.
    const M::CameraProperty p = camera.GetProperty(type);
    const M::CameraPropertyInfo info = camera.GetPropertyInfo(type);
    std::printf("%s = %s\n", PropertyName(type), orlex_tools::DescribeValue(p, info).c_str());
}

void CheckName(const std::vector<std::string>& args) {
    // Only the throw matters here; the result is dropped and Get parses the name again.
    ParseName(args[0]);
}

void CheckSetting(const std::vector<std::string>& args) {
    // Checks the form alone and discards the result. Units and ranges depend on the camera, so Set
    // can still refuse a setting that passes here.
    orlex_tools::Setting setting;
    std::string error;
    if (!orlex_tools::ParseSetting(args[0], setting, error)) {
        throw UsageError{error};
    }
}

void CheckAddress(const std::vector<std::string>& args) {
    ParseNumber(args[0], "the address");
    // read-reg brings one argument and write-reg two; both share this check.
    if (args.size() > 1) {
        ParseNumber(args[1], "the value");
    }
}

void CheckChannel(const std::vector<std::string>& args) {
    // Only the number's form is checked, since how many channels there are is known only once a
    // camera is connected.
    ParseNumber(args[0], "the channel");
}

void CheckGvcp(const std::vector<std::string>& args) {
    if (!orlex_grab::IsGvcpCommand(args[0])) {
        throw UsageError{"'" + args[0] +
                         "' is none of read:ADDR, write:ADDR=VALUE, mem:ADDR:LENGTH, "
                         "memw:ADDR=HEX"};
    }
}

M::ManagedGigECamera& GigEOnly(Context& c, const char* command) {
    if (c.gige == nullptr) {
        // A runtime_error and not a UsageError: the command line was well formed but does not suit
        // this camera, so the status is 1.
        throw std::runtime_error(std::string(command) + " needs a GigE camera");
    }
    return *c.gige;
}

void List(Context& c) {
    const uint32_t n = c.bus.GetNumOfCameras();
    std::printf("%u camera(s):\n", n);
    for (uint32_t i = 0; i < n; ++i) {
        // Each camera gets its own object and is connected only while its info is read. A failure
        // on one throws out of the loop and ends the list there.
        M::ManagedCamera camera;
        camera.Connect(c.bus.GetCameraFromIndex(i));
        const M::CameraInfo info = camera.GetCameraInfo();
        std::printf("  %u: serial %u, %s %s, %s\n", i, info.serialNumber(),
                    info.vendorName().c_str(), info.modelName().c_str(),
                    info.sensorResolution().c_str());
        camera.Disconnect();
    }
}

void Props(Context& c) {
    // The widths match those of the row format below; change both together or the columns drift
    // apart.
    std::printf("%-13s %-11s %-22s %-27s %s\n", "property", "range", "absolute range", "modes",
                "value");
    // Walks the enum values from 0 up to Unspecified, which serves as the end mark and is not
    // queried itself.
    for (int32_t t = 0; t < static_cast<int32_t>(M::PropertyType::Unspecified); ++t) {
        const auto type = static_cast<M::PropertyType>(t);
        const M::CameraPropertyInfo info = c.camera.GetPropertyInfo(type);
        // Skipped before GetProperty, so the state of an absent property is not requested.
        if (!info.present()) {
            continue;
        }
        const M::CameraProperty p = c.camera.GetProperty(type);
        const std::string range = std::to_string(info.min()) + ".." + std::to_string(info.max());
        // The dash remains when the property has no absolute values. snprintf cuts longer text to
        // fit the 64 bytes.
        char abs[64] = "-";
        if (info.absValSupported()) {
            std::snprintf(abs, sizeof abs, "%g..%g%s%s", info.absMin(), info.absMax(),
                          info.unitAbbr().empty() ? "" : " ", info.unitAbbr().c_str());
        }
        std::string modes;
        // Pairs each support flag with its label; a property with manual and auto but neither of
        // the others shows "manual,auto".
        for (const auto& [supported, name] :
             {std::pair{info.manualSupported(), "manual"}, std::pair{info.autoSupported(), "auto"},
              std::pair{info.onePushSupported(), "one-push"},
              std::pair{info.onOffSupported(), "on/off"}}) {
            if (supported) {
                modes += modes.empty() ? "" : ",";
                modes += name;
            }
        }
        std::printf("%-13s %-11s %-22s %-27s %s\n", PropertyName(type), range.c_str(), abs,
                    modes.c_str(), orlex_tools::DescribeValue(p, info).c_str());
    }
}

void Get(Context& c) {
    // CheckName has already accepted this argument, so the parse here is for its value.
    PrintProperty(c.camera, ParseName(c.args[0]));
}

void Set(Context& c) {
    orlex_tools::Setting setting;
    std::string error;
    // Repeats the parse of CheckSetting because that one kept no result; this time the Setting is
    // needed.
    if (!orlex_tools::ParseSetting(c.args[0], setting, error)) {
        throw UsageError{error};
    }
    const M::CameraPropertyInfo info = c.camera.GetPropertyInfo(setting.type);
    // An absent property is not read. A blank record stands in for it, and MakeProperty refuses on
    // the missing presence before using it.
    const M::CameraProperty current =
        info.present() ? c.camera.GetProperty(setting.type) : M::CameraProperty(setting.type);
    const auto property = orlex_tools::MakeProperty(setting, info, current, error);
    if (!property) {
        // The text was well formed but the camera cannot take it, so this ends with status 1
        // rather than 2.
        throw std::runtime_error(error);
    }
    // Reached only after every check in MakeProperty has passed, so a refused setting writes
    // nothing.
    c.camera.SetProperty(*property);
    PrintProperty(c.camera, setting.type);  // as the camera now reports it
}

void ReadReg(Context& c) {
    const uint32_t address = ParseNumber(c.args[0], "the address");
    const uint32_t value = c.camera.ReadRegister(address);
    // The strings made by Hex and GetRegisterString are temporaries that live until the end of
    // this statement, so their c_str pointers stay valid for printf.
    std::printf("%s (%s) = %s (%u)\n", Hex(address).c_str(),
                M::ManagedCameraBase::GetRegisterString(address).c_str(), Hex(value).c_str(),
                value);
}

void WriteReg(Context& c) {
    const uint32_t address = ParseNumber(c.args[0], "the address");
    const uint32_t value = ParseNumber(c.args[1], "the value");
    c.camera.WriteRegister(address, value);
    // The register is read again and both numbers are printed, so a register that does not hold
    // exactly what was written shows the difference.
    const uint32_t now = c.camera.ReadRegister(address);
    std::printf("%s (%s) = %s (%u) after writing %s\n", Hex(address).c_str(),
                M::ManagedCameraBase::GetRegisterString(address).c_str(), Hex(now).c_str(), now,
                Hex(value).c_str());
}

void SaveChannel(Context& c) {
    const uint32_t channel = ParseNumber(c.args[0], "the channel");
    c.camera.SaveToMemoryChannel(channel);
    // Printed only when the save and the query for the channel count have both returned; an
    // exception from either skips the line.
    std::printf("saved the settings to memory channel %u (of %u)\n", channel,
                c.camera.GetMemoryChannelInfo());
}

void RestoreChannel(Context& c) {
    const uint32_t channel = ParseNumber(c.args[0], "the channel");
    c.camera.RestoreFromMemoryChannel(channel);
    // Channel 0 takes the same call as the others; only the message differs.
    std::printf("restored the settings of memory channel %u%s\n", channel,
                channel == 0 ? " (the factory defaults)" : "");
}

void Channels(Context& c) {
    std::printf("%u user memory channel(s); last saved or restored: %u\n",
                c.camera.GetMemoryChannelInfo(), c.camera.GetMemoryChannel());
}

void Bootstrap(Context& c) {
    // GigEOnly runs first, so on another kind of camera nothing is printed before the refusal.
    orlex_grab::PrintBootstrap(GigEOnly(c, "bootstrap"), std::cout);
    // This report goes through std::cout while most commands use printf; flushing hands it on
    // before the next command prints.
    std::cout.flush();
}

void Gvcp(Context& c) {
    // CheckGvcp has already tested the form of the argument; the kind of camera can be tested only
    // now.
    orlex_grab::GvcpCommand(GigEOnly(c, "gvcp"), c.args[0], std::cout);
    std::cout.flush();
}

// The commands; a new one is one more line.
const CommandEntry kCommands[] = {
    {"list", "", "lists the cameras on every bus", 0, false, nullptr, List},
    {"props", "", "lists every property: ranges, unit, modes, value", 0, true, nullptr, Props},
    {"get", "NAME", "prints one property", 1, true, CheckName, Get},
    {"set", "NAME=VALUE", "sets one property, prints it as read back", 1, true, CheckSetting, Set},
    {"read-reg", "ADDR", "reads the register at ADDR", 1, true, CheckAddress, ReadReg},
    {"write-reg", "ADDR VALUE", "writes the register at ADDR, reads it back", 2, true, CheckAddress,
     WriteReg},
    {"channels", "", "the memory channels and the one last used", 0, true, nullptr, Channels},
    {"save-channel", "N", "saves every setting to memory channel N", 1, true, CheckChannel,
     SaveChannel},
    {"restore-channel", "N", "restores channel N (0: the factory defaults)", 1, true, CheckChannel,
     RestoreChannel},
    {"bootstrap", "", "a GigE camera's bootstrap registers, decoded", 0, true, nullptr, Bootstrap},
    {"gvcp", "ACCESS", "a GigE camera's GVCP registers and memory (see below)", 1, true, CheckGvcp,
     Gvcp},
};

// `text` broken at spaces into lines of at most 76 characters, each after the first indented
// by two.
std::string Wrapped(const std::string& text) {
    std::string out;
    // The current column. It starts at 2 because Usage prints the text after an indent of two
    // spaces.
    size_t line = 2;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        // The last word has no space after it, so it runs to the end of the text; start then
        // passes the end and the loop stops.
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        // The extra 1 is the space before the word. At column 70 a word of 5 letters still fits
        // (70 + 5 + 1 = 76), while one of 6 moves to the next line. A word longer than a line is
        // not split.
        if (line + word.size() + 1 > 76) {
            out += "\n  ";
            line = 2;
        } else if (!out.empty()) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        start = end + 1;
    }
    return out;
}

int Usage(const char* argv0, FILE* out, int status) {
    std::fprintf(out,
                 "usage: %s [--serial N] [--verbose] [--sim-gige] COMMAND [ARGUMENTS] "
                 "[COMMAND ...]\n",
                 argv0);
    std::fprintf(out,
                 "Reads and changes the settings of a camera (the first one, or the one\n"
                 "with serial number N). Several commands run in order on the same\n"
                 "camera; the first failure ends the run. Commands:\n");
    for (const CommandEntry& e : kCommands) {
        // Name and arguments are joined first so that they can be padded together as one column of
        // 24.
        char head[40];
        std::snprintf(head, sizeof head, "%s %s", e.name, e.arguments);
        std::fprintf(out, "  %-24s %s\n", head, e.help);
    }
    std::fprintf(out,
                 "NAME is a property, in any case:\n  %s.\n"
                 "VALUE: 'auto' for auto mode; where the camera has absolute values, a number in\n"
                 "the property's unit, or with its unit (Shutter=10ms, Shutter=0.01s,\n"
                 "Shutter=500us, Gain=6dB); otherwise a whole number in the integer range;\n"
                 "WhiteBalance takes two, RED,BLUE (WhiteBalance=500,600). Setting a value\n"
                 "switches the property on and to manual. Ranges and units are checked\n"
                 "against the camera's own (see props) before anything is written.\n"
                 "ADDR and VALUE are decimal or 0x hexadecimal; ADDR is an offset from the\n"
                 "command base, as IIDC numbers the registers (0x81C the shutter).\n"
                 "ACCESS (gvcp): read:ADDR, write:ADDR=VALUE (then read back),\n"
                 "mem:ADDR:LENGTH (bytes in hex and text), memw:ADDR=HEX (bytes as hex\n"
                 "digits, whole 32-bit words; then read back); ADDR is the GVCP address\n"
                 "(0x0938 the heartbeat timeout, 0xF0F0081C the shutter).\n"
                 "When no camera is found, a simulated camera is plugged first (a GigE camera\n"
                 "with --sim-gige), and the output says so. It lives only as long as this run: its "
                 "settings and memory channels\n"
                 "start from the factory defaults in every run, so a set or a saved channel is\n"
                 "not seen by the next run (give the commands in one run instead:\n"
                 "set Gain=6dB save-channel 1 restore-channel 0 restore-channel 1 get Gain).\n"
                 "A real camera keeps them.\n"
                 "Errors end the program with status 1, bad arguments with status 2.\n",
                 Wrapped(orlex_tools::PropertyNames()).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int i = 1;
    // Options end at the first word that does not start with '-', so they must precede the
    // commands. A --verbose after a command name is taken as an argument or as an unknown command.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Takes effect at once: later words are not looked at, and no bus is opened.
            return Usage(argv[0], stdout, 0);
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--sim-gige") {
            options.simulateGigE = true;
        } else if (arg == "--serial") {
            // Caught here because the try block with the general handlers starts only after the
            // command line has been read.
            try {
                if (i + 1 >= argc) {
                    throw UsageError{"--serial needs a serial number"};
                }
                // The increment consumes the number, and the loop's own increment then moves on to
                // the next option. ParseNumber also allows the serial number in hexadecimal.
                options.serial = ParseNumber(argv[++i], "--serial");
            } catch (const UsageError& e) {
                std::fprintf(stderr, "orlex-control: %s\n", e.text.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "orlex-control: unknown option '%s' (try --help)\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "orlex-control: no command given (try --help)\n");
        return 2;
    }
    // The commands in order, each with its arguments; all are checked before any runs.
    std::vector<std::pair<const CommandEntry*, std::vector<std::string>>> commands;
    while (i < argc) {
        const std::string name = argv[i++];
        const CommandEntry* command = nullptr;
        for (const CommandEntry& e : kCommands) {
            if (name == e.name) {
                command = &e;
            }
        }
        if (command == nullptr) {
            std::fprintf(stderr, "orlex-control: unknown command '%s' (try --help)\n",
                         name.c_str());
            return 2;
        }
        // Only the number of remaining words is tested, not whether they belong to the next
        // command: in "get props" the word props becomes NAME, and CheckName then refuses it.
        if (static_cast<size_t>(argc - i) < command->argumentCount) {
            std::fprintf(stderr, "orlex-control: %s takes the arguments %s\n", command->name,
                         command->arguments);
            return 2;
        }
        std::vector<std::string> arguments(argv + i, argv + i + command->argumentCount);
        if (command->check != nullptr) {
            try {
                // A mistake in the third command is found here, before the first has touched a
                // camera.
                command->check(arguments);
            } catch (const UsageError& e) {
                std::fprintf(stderr, "orlex-control: %s: %s\n", command->name, e.text.c_str());
                return 2;
            }
        }
        commands.emplace_back(command, std::move(arguments));
        // For "write-reg 0x81C 5 props" without options, i is 2 after the name is taken and 4
        // here, where props stands.
        i += static_cast<int>(command->argumentCount);
    }
    // Declared outside the try block so that the handlers can still read it.
    const char* name = "";  // the command running, for messages
    try {
        // Declared before the camera objects, so it is destroyed after them, also when an
        // exception leaves the block.
        M::ManagedBusManager bus;
        // Runs ahead of every command, so list sees the simulated camera too. When a camera is
        // found, --sim-gige has no effect.
        if (bus.GetNumOfCameras() == 0) {
            Orlex::Simulation::CameraSpec spec;
            if (options.simulateGigE) {
                spec.interfaceType = Orlex::InterfaceType::GigE;
            }
            Orlex::Simulation::PlugCamera(spec);
            std::printf(
                "No camera found: plugged a simulated camera (its settings last for this run "
                "only).\n");
        }
        // A GigE camera is reached through a GigE camera object, every other one through a
        // camera object.
        std::unique_ptr<M::ManagedCameraBase> camera;
        // Borrowed from `camera`, which owns the object; it stays null for other interfaces and
        // until a command connects.
        M::ManagedGigECamera* gige = nullptr;
        M::ManagedCamera none;  // what `list` is given: it connects cameras of its own
        for (const auto& [command, args] : commands) {
            name = command->name;
            // The first command that needs a camera connects it, and later ones reuse the
            // connection: in "list props get Gain", props connects and get finds the camera ready.
            // A run of list alone makes no connection here.
            if (command->connects && !camera) {
                const M::ManagedVelGuid guid = options.serial
                                                   ? bus.GetCameraFromSerialNumber(*options.serial)
                                                   : bus.GetCameraFromIndex(0);
                if (bus.GetInterfaceTypeFromGuid(guid) == M::InterfaceType::GigE) {
                    auto g = std::make_unique<M::ManagedGigECamera>();
                    // Taken before the move, which empties g; the object itself stays at the same
                    // address.
                    gige = g.get();
                    camera = std::move(g);
                } else {
                    camera = std::make_unique<M::ManagedCamera>();
                }
                // If this throws, the loop is left, so no command runs on a camera that failed to
                // connect.
                camera->Connect(guid);
            }
            Context context{bus, camera ? *camera : none, gige, args};
            // An exception here skips the remaining commands, but what earlier ones wrote to the
            // camera is not undone.
            command->run(context);
        }
        // Null when only list ran. The camera is disconnected and disposed before the bus; after
        // an exception these calls are skipped and the destructors run instead.
        if (camera) {
            camera->Disconnect();
            camera->Dispose();
        }
        bus.Dispose();
        std::fflush(stdout);
        return 0;
    } catch (const UsageError& e) {
        // Flushing stdout before writing to stderr keeps the results of earlier commands ahead of
        // the error when both go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "orlex-control: %s: %s\n", name, e.text.c_str());
        return 2;
    } catch (const M::OrxException& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "orlex-control: %s: %s\n", name, e.what());
        // Only this exception type offers the trace, so --verbose adds nothing to the other
        // errors.
        if (options.verbose) {
            std::fprintf(stderr, "%s\n", e.NativeErrorTrace().c_str());
        }
        return 1;
    } catch (const std::exception& e) {
        // Also takes the runtime_error exceptions the commands throw themselves, such as a value
        // out of range in Set or a GigE command on another camera.
        std::fflush(stdout);
        std::fprintf(stderr, "orlex-control: %s: %s\n", name, e.what());
        return 1;
    }
}
