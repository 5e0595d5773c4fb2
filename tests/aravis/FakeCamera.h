#pragma once

// Aravis's GigE Vision fake camera in a child process (orlex-fake-gige), on 127.0.0.1 of the
// test's private network namespace.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace orlex_test {

class FakeCamera {
  public:
    FakeCamera() = default;
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;
    ~FakeCamera() { Kill(); }

    // Starts the camera with serial text `serial`, dropping the share `loss` of its stream
    // packets, with the features `extras` adds to its description (orlex-fake-gige's third
    // argument: "lut", "chunks", "events", comma-separated); true once it answers.
    bool Start(const std::string& serial, double loss = 0.0, const std::string& extras = "") {
        Kill();
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        const std::string lossText = std::to_string(loss);
        m_pid = fork();
        if (m_pid == 0) {
            // Ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(ORLEX_FAKE_GIGE, ORLEX_FAKE_GIGE, serial.c_str(), lossText.c_str(),
                  extras.empty() ? nullptr : extras.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        char text[16] = {};
        size_t got = 0;
        pollfd p{out[0], POLLIN, 0};
        while (m_pid > 0 && got < 6 && poll(&p, 1, 10000) == 1) {
            const ssize_t n = read(out[0], text + got, sizeof text - 1 - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        close(out[0]);
        if (std::string(text, got).rfind("ready", 0) != 0) {
            Kill();
            return false;
        }
        return true;
    }

    // Ends the camera at once, as a pulled cable or a power cut would.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
};

}  // namespace orlex_test
