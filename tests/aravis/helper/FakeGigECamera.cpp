// orlex-fake-gige: Aravis's GigE Vision fake camera on 127.0.0.1, for the tests and benchmarks
// of the Aravis transport. Run it only inside a private network namespace (unshare -n, then
// ip link set lo up): the camera answers discovery on the loopback interface.
//
//   orlex-fake-gige [SERIAL [LOSS]]
//
// SERIAL is the camera's serial text (default GV01); LOSS, from 0 to 1, the share of stream
// packets the camera drops on the way out (resent packets included). Prints "ready" once the
// camera answers, then serves until it is killed.

#include <arv.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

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
    ArvGvFakeCamera* camera = arv_gv_fake_camera_new_full("127.0.0.1", serial, nullptr);
    if (camera == nullptr || !arv_gv_fake_camera_is_running(camera)) {
        std::fprintf(stderr, "orlex-fake-gige: the fake camera did not start on 127.0.0.1\n");
        return 1;
    }
    g_object_set(camera, "gvsp-lost-ratio", loss, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
