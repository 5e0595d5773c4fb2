#pragma once

// The fixture of the tests against Aravis's fake camera.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <OrlexManaged/OrlexManaged.h>

#include "native/devices/aravis/src/StreamBuffers.h"
#include "tests/aravis/FakeCamera.h"
#include "tests/aravis/Namespace.h"

namespace orlex_test {

// The fake camera (started by each test or fixture), the bus and a GigE camera object, in the
// test's private network namespace; the test is skipped where none could be made. At the end
// the camera object disconnects while the fake camera still answers (so that the close is
// quick), no stream buffer may be left over, Aravis is switched off again and the fake camera
// ends. A fixture's SetUp calls this one's first and returns when the test is skipped.
class FakeCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!InPrivateNamespace()) {
            GTEST_SKIP() << "no private network namespace could be made (unshare -n needs "
                            "CAP_SYS_ADMIN or user namespaces); the fake-camera tests need one";
        }
    }
    void TearDown() override {
        if (InPrivateNamespace()) {
            if (camera.IsConnected()) {
                camera.Disconnect();
            }
            EXPECT_EQ(Orlex::aravis::LiveStreamBuffers(), 0u)
                << "stream buffers outlive every stream and image";
            OrlexManaged::ManagedBusManager::EnableTransports("sim");
        }
        fake.Kill();
    }
    // Switches on the transports in `list` (Aravis among them) only inside the private network
    // namespace that Main.cpp entered with unshare -n: outside it Aravis's discovery would
    // broadcast on the host's interfaces, so the test program ends instead.
    static void SwitchOn(const char* list = "sim,aravis") {
        if (!InPrivateNamespace()) {
            std::fprintf(stderr,
                         "the Aravis transport is switched on only in a private network "
                         "namespace (unshare -n)\n");
            std::abort();
        }
        OrlexManaged::ManagedBusManager::EnableTransports(list);
    }
    // Switches Aravis on and connects to the camera with serial number `serial`.
    void ConnectTo(uint32_t serial) {
        SwitchOn();
        camera.Connect(bus.GetCameraFromSerialNumber(serial));
    }

    FakeCamera fake;
    OrlexManaged::ManagedBusManager bus;
    OrlexManaged::ManagedGigECamera camera;
};

}  // namespace orlex_test
