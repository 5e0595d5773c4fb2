#pragma once

#include <gtest/gtest.h>

#include <Orlex/Simulation.h>

namespace orlex_test {

// Starts and ends every test with an empty simulated bus and no planned faults, so tests do not
// see each other's devices when a test program runs several tests in one process.
class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Orlex::Simulation::UnplugAll();
        Orlex::Simulation::ClearFaults();
    }
    void TearDown() override {
        Orlex::Simulation::UnplugAll();
        Orlex::Simulation::ClearFaults();
    }
};

// An error with a fixed origin, so that traces can be compared as text.
inline Orlex::Error MakeError(Orlex::ErrorType type, const char* description, unsigned line,
                              const Orlex::Error* cause = nullptr) {
    return Orlex::Error(type, description, "sim/origin.cpp", line, "Jan  2 2026", cause);
}

}  // namespace orlex_test
