// The test program of the Aravis transport enters a private network namespace before any test
// runs, so that the fake camera and Aravis's discovery see the loopback interface only and no
// packet leaves the machine. Where no namespace can be made the tests that need one skip.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/aravis/Namespace.h"

namespace {

// Runs `argv` and returns whether it exited with 0.
bool Runs(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Appends the suppression file `file` to the sanitizer options in `variable`.
void AddSuppressions(const char* variable, const char* file) {
    const char* old = std::getenv(variable);
    std::string options = old != nullptr ? old : "";
    options += options.empty() ? "" : ":";
    options += std::string("suppressions=") + file;
    setenv(variable, options.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    }
    const char* state = std::getenv(orlex_test::kNamespaceVariable);
    if (state == nullptr && !listing) {
        // As root a network namespace alone; otherwise inside a user namespace of our own.
        const char* how = Runs({"unshare", "-n", "true"})    ? "-n"
                          : Runs({"unshare", "-rn", "true"}) ? "-rn"
                                                             : nullptr;
        if (how != nullptr) {
            // Again, inside a namespace of our own with the loopback interface up, and with
            // the sanitizers told about GLib's and Aravis's internals.
            setenv(orlex_test::kNamespaceVariable, "private", 1);
            AddSuppressions("TSAN_OPTIONS", ORLEX_ARAVIS_TEST_DIR "/tsan.supp");
            AddSuppressions("LSAN_OPTIONS", ORLEX_ARAVIS_TEST_DIR "/lsan.supp");
            std::vector<const char*> args = {"unshare", how, "sh", "-c",
                                             "ip link set lo up && exec \"$0\" \"$@\""};
            for (int i = 0; i < argc; ++i) {
                args.push_back(argv[i]);
            }
            args.push_back(nullptr);
            execvp("unshare", const_cast<char* const*>(args.data()));
        }
        setenv(orlex_test::kNamespaceVariable, "unavailable", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
