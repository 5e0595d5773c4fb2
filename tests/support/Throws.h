#pragma once

#include <gtest/gtest.h>

#include <OrlexManaged/OrxException.h>

namespace orlex_test {

// Runs `call` and returns the OrxException it must throw.
template <typename F>
OrlexManaged::OrxException Throws(F&& call) {
    try {
        call();
    } catch (const OrlexManaged::OrxException& e) {
        return e;
    }
    ADD_FAILURE() << "no OrxException";
    return OrlexManaged::OrxException();
}

}  // namespace orlex_test
