// Launching an opener for a URL or a file, and commands through the shell, with or without
// waiting. Every child is waited for, so none stays behind as a zombie.

#include <Orlex/Utilities.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "native/devices/sim/src/FaultPoint.h"

extern char** environ;

namespace Orlex {

namespace {

using Simulation::Operation;

// The program that opens URLs and files on a Linux desktop, found through PATH.
constexpr const char* kOpener = "xdg-open";
constexpr const char* kShell = "/bin/sh";

// Starts `argv[0]` (through PATH when `searchPath`) with the process's environment, every
// signal at its default action and none blocked, whatever the calling thread has set.
Error Spawn(const std::vector<std::string>& args, bool searchPath, pid_t* pid) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                           std::string("cannot prepare to start a process: ") + std::strerror(rc));
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = searchPath ? posix_spawnp(pid, argv[0], nullptr, &attr, argv.data(), environ)
                              : posix_spawn(pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc == ENOENT) {
        return ORLEX_ERROR(ErrorType::NotFound,
                           args[0] + (searchPath ? " was not found on PATH" : " does not exist"));
    }
    if (rc != 0) {
        return ORLEX_ERROR(ErrorType::Failed, "cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return {};
}

// Waits for the child and turns how it ended into the launch's outcome.
Error Reap(pid_t pid, const std::string& what) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        // ECHILD: the application lets the system reap children (SIGCHLD ignored) or reaped it.
        return ORLEX_ERROR(ErrorType::Failed,
                           "the outcome of " + what + " is unknown: " + std::strerror(errno));
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) {
            return {};
        }
        return ORLEX_ERROR(ErrorType::Failed,
                           what + " exited with status " + std::to_string(WEXITSTATUS(status)));
    }
    const int sig = WTERMSIG(status);
    const char* name = sigdescr_np(sig);
    return ORLEX_ERROR(ErrorType::Failed, what + " was ended by signal " + std::to_string(sig) +
                                              " (" + (name != nullptr ? name : "unknown") + ")");
}

void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

// Opens `target` with the desktop's opener and leaves the opener to a reaper thread, so the
// caller does not wait for a browser or viewer that the opener may keep running.
Error Open(const std::string& target) {
    pid_t pid = 0;
    if (Error e = Spawn({kOpener, target}, true, &pid); e != ErrorType::Ok) {
        if (e == ErrorType::NotFound) {
            return ORLEX_ERROR(ErrorType::NotFound,
                               std::string("cannot open ") + target + ": the opener " + kOpener +
                                   " was not found on PATH (it comes with xdg-utils)",
                               &e);
        }
        return e;
    }
    try {
        std::thread([pid] {
            NameThread("orlex-reaper");
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        (void)Reap(pid, kOpener);  // no thread to hand it to: wait here instead
    }
    return {};
}

Error RequireText(const char* text, const char* operation, const char* argument) {
    if (text == nullptr || *text == '\0') {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           std::string(operation) + ": " + argument +
                               (text == nullptr ? " is null" : " is empty"));
    }
    return {};
}

std::string CommandWhat(const std::string& command) {
    return "the command '" + command + "'";
}

}  // namespace

Error Utilities::LaunchBrowser(const char* pAddress) {
    ORLEX_FAULT_POINT(Operation::UtilitiesLaunchBrowser, nullptr);
    if (Error e = RequireText(pAddress, "LaunchBrowser", "pAddress"); e != ErrorType::Ok) {
        return e;
    }
    if (*pAddress == '-') {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           std::string("LaunchBrowser: '") + pAddress +
                               "' starts with '-' and would be taken for an option of the opener");
    }
    return Open(pAddress);
}

Error Utilities::LaunchHelp(const char* pFileName) {
    ORLEX_FAULT_POINT(Operation::UtilitiesLaunchHelp, nullptr);
    if (Error e = RequireText(pFileName, "LaunchHelp", "pFileName"); e != ErrorType::Ok) {
        return e;
    }
    struct stat st {};
    if (::stat(pFileName, &st) != 0) {
        return ORLEX_ERROR(ErrorType::NotFound, std::string("the help file ") + pFileName +
                                                    " cannot be opened: " + std::strerror(errno));
    }
    // A relative name that starts with '-' would be taken for an option.
    std::string target = pFileName;
    if (target.front() == '-') {
        target = "./" + target;
    }
    return Open(target);
}

Error Utilities::LaunchCommand(const char* pCommand) {
    ORLEX_FAULT_POINT(Operation::UtilitiesLaunchCommand, nullptr);
    if (Error e = RequireText(pCommand, "LaunchCommand", "pCommand"); e != ErrorType::Ok) {
        return e;
    }
    const std::string command = pCommand;
    pid_t pid = 0;
    if (Error e = Spawn({kShell, "-c", command}, false, &pid); e != ErrorType::Ok) {
        return e;
    }
    return Reap(pid, CommandWhat(command));
}

Error Utilities::LaunchCommandAsync(const char* pCommand, CommandCompletionCallback pCallback,
                                    void* pUserData) {
    ORLEX_FAULT_POINT(Operation::UtilitiesLaunchCommandAsync, nullptr);
    if (Error e = RequireText(pCommand, "LaunchCommandAsync", "pCommand"); e != ErrorType::Ok) {
        return e;
    }
    // The launcher thread owns its copy of the command; the caller's text may go at once.
    std::string command = pCommand;
    auto run = [command = std::move(command), pCallback, pUserData] {
        NameThread("orlex-launcher");
        pid_t pid = 0;
        Error outcome = Spawn({kShell, "-c", command}, false, &pid);
        if (outcome == ErrorType::Ok) {
            outcome = Reap(pid, CommandWhat(command));
        }
        if (auto fault = sim::TakeFault(Operation::UtilitiesCommandCompleted)) {
            outcome = *fault;
        }
        if (pCallback == nullptr) {
            return;
        }
        try {
            pCallback(outcome, pUserData);
        } catch (...) {
            // The application's callback failed; nothing on this thread can act on it.
        }
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& e) {
        return ORLEX_ERROR(ErrorType::Failed,
                           std::string("cannot start a launcher thread: ") + e.what());
    }
    return {};
}

}  // namespace Orlex
