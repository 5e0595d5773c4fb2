// The native error value and its journey into OrxException.

#include <gtest/gtest.h>

#include <Orlex/BusManager.h>
#include <Orlex/Error.h>
#include <OrlexManaged/ManagedBusManager.h>
#include <OrlexManaged/OrxException.h>

#include "tests/support/SimFixture.h"

using Orlex::Error;
using Orlex::ErrorType;
using orlex_test::MakeError;
namespace Sim = Orlex::Simulation;

// A default error has type Ok, while its absent cause reads as Undefined. GetCause() therefore
// always has a value to return, and Undefined marks the end of a chain.
TEST(NativeError, DefaultIsSuccessWithoutCause) {
    Error ok;
    EXPECT_EQ(ok.GetType(), ErrorType::Ok);
    EXPECT_FALSE(ok != ErrorType::Ok);
    EXPECT_STREQ(ok.GetDescription(), "");
    EXPECT_EQ(ok.GetCause().GetType(), ErrorType::Undefined);
}

TEST(NativeError, MacroRecordsOriginAndCause) {
    Error cause = MakeError(ErrorType::Timeout, "inner", 7);
    // The macro call must stay on the very next line: anything put between the two, even a
    // comment, makes the expected line number wrong.
    const unsigned line = __LINE__ + 1;
    Error e = ORLEX_ERROR(ErrorType::NotFound, "outer " + std::to_string(3), &cause);
    EXPECT_EQ(e.GetType(), ErrorType::NotFound);
    EXPECT_STREQ(e.GetDescription(), "outer 3");
    EXPECT_STREQ(e.GetFilename(), "tests/core/test_error.cpp");  // relative to the source tree
    EXPECT_EQ(e.GetLine(), line);
    // The macro expands in this source file, so its build date matches the __DATE__ seen by the
    // test.
    EXPECT_STREQ(e.GetBuildDate(), __DATE__);
    EXPECT_EQ(e.GetCause(), cause);
    EXPECT_EQ(e.GetCause().GetCause().GetType(), ErrorType::Undefined);
}

TEST(NativeError, CopiesAreIndependentValues) {
    Error inner = MakeError(ErrorType::Failed, "inner", 1);
    Error e = MakeError(ErrorType::NotFound, "outer", 2, &inner);
    Error copy = e;
    // Overwrites the original to show that the copy keeps its own type and its own cause.
    e = Error();
    EXPECT_EQ(copy.GetType(), ErrorType::NotFound);
    EXPECT_STREQ(copy.GetCause().GetDescription(), "inner");
    EXPECT_NE(copy, e);
}

// `a` already has the cause `b`, so `c` must go below `b` and not replace it: the chain becomes a,
// b, c.
TEST(NativeError, WithCauseAppendsAtTheInnermostLink) {
    Error c = MakeError(ErrorType::Failed, "c", 3);
    Error b = MakeError(ErrorType::Timeout, "b", 2);
    Error a = MakeError(ErrorType::NotFound, "a", 1, &b).WithCause(c);
    EXPECT_STREQ(a.GetCause().GetDescription(), "b");
    EXPECT_STREQ(a.GetCause().GetCause().GetDescription(), "c");
    EXPECT_FALSE(a.GetCause().GetCause().HasCause());
}

// The exception side, fed by the real bus manager through an injected fault.
class ErrorToException : public orlex_test::SimFixture {
  protected:
    // Turns a native error into the exception an application would see, by making the next camera
    // count fail with it.
    OrlexManaged::OrxException Fail(const Error& error) {
        Sim::InjectFault({Sim::Operation::BusManagerGetNumOfCameras, 1, std::nullopt, error});
        OrlexManaged::ManagedBusManager bus;
        try {
            bus.GetNumOfCameras();
        } catch (const OrlexManaged::OrxException& e) {
            // Returned by value because the caught object ends with the handler, so the tests
            // below examine a copy.
            return e;
        }
        // FAIL() would return without a value, which a function with a result cannot do;
        // ADD_FAILURE() records the failure and goes on.
        ADD_FAILURE() << "no exception for " << error.GetDescription();
        return OrlexManaged::OrxException();
    }
};

TEST_F(ErrorToException, TraceOfChainsOfDepthZeroOneAndThree) {
    // MakeError supplies a fixed file name and build date, so the traces can be compared as whole
    // strings; line number and description are what vary.
    const std::string source = "Source: sim/origin.cpp(1234) Built: Jan  2 2026 - top";
    {
        auto ex = Fail(MakeError(ErrorType::NotFound, "top", 1234));
        EXPECT_EQ(ex.NativeErrorTrace(), "Error Trace:\n" + source);
        EXPECT_EQ(ex.CauseType(), OrlexManaged::ErrorType::Undefined);
    }
    {
        Error c1 = MakeError(ErrorType::Timeout, "one", 10);
        auto ex = Fail(MakeError(ErrorType::NotFound, "top", 1234, &c1));
        EXPECT_EQ(
            ex.NativeErrorTrace(),
            "Error Trace:\n" + source + "\n+-> From: sim/origin.cpp(10) Built: Jan  2 2026 - one");
        EXPECT_EQ(ex.CauseType(), OrlexManaged::ErrorType::Timeout);
    }
    {
        Error c3 = MakeError(ErrorType::LowLevelFailure, "three", 30);
        Error c2 = MakeError(ErrorType::BufferTooSmall, "two", 20, &c3);
        Error c1 = MakeError(ErrorType::Timeout, "one", 10, &c2);
        auto ex = Fail(MakeError(ErrorType::NotFound, "top", 1234, &c1));
        EXPECT_EQ(ex.NativeErrorTrace(),
                  "Error Trace:\n" + source +
                      "\n+-> From: sim/origin.cpp(10) Built: Jan  2 2026 - one"
                      "\n+-> From: sim/origin.cpp(20) Built: Jan  2 2026 - two"
                      "\n+-> From: sim/origin.cpp(30) Built: Jan  2 2026 - three");
        EXPECT_EQ(ex.Type(), OrlexManaged::ErrorType::NotFound);
        // The cause type is that of the direct cause, "one", and not of the root, "three".
        EXPECT_EQ(ex.CauseType(), OrlexManaged::ErrorType::Timeout);
    }
}

TEST_F(ErrorToException, CauseOfTypeOkIsListedAndUndefinedEndsTheChain) {
    Error hidden = MakeError(ErrorType::Failed, "hidden", 3);
    Error undefinedCause = MakeError(ErrorType::Undefined, "end", 2, &hidden);
    Error okCause = MakeError(ErrorType::Ok, "fine", 1, &undefinedCause);
    auto ex = Fail(MakeError(ErrorType::Failed, "top", 9, &okCause));
    EXPECT_EQ(ex.NativeErrorTrace(),
              "Error Trace:\n"
              "Source: sim/origin.cpp(9) Built: Jan  2 2026 - top\n"
              "+-> From: sim/origin.cpp(1) Built: Jan  2 2026 - fine");
    // An Ok cause is reported as Ok, which keeps it distinct from Undefined, the answer when there
    // is no cause.
    EXPECT_EQ(ex.CauseType(), OrlexManaged::ErrorType::Ok);
}

TEST_F(ErrorToException, UndefinedResultFailsAndMessageIsTheDescriptionAlone) {
    // Undefined ends a chain when it is a cause, but as the result of a call it counts as a
    // failure and must throw.
    auto ex = Fail(MakeError(ErrorType::Undefined, "odd result", 5));
    EXPECT_EQ(ex.Type(), OrlexManaged::ErrorType::Undefined);
    EXPECT_STREQ(ex.what(), "odd result");
}

TEST_F(ErrorToException, CopiesOwnTheirErrorAndDisposeAnswersSafely) {
    auto ex = Fail(MakeError(ErrorType::Timeout, "slow", 1));
    OrlexManaged::OrxException copy = ex;
    ex.Dispose();
    // Disposing a second time must be harmless.
    ex.Dispose();
    EXPECT_EQ(ex.Type(), OrlexManaged::ErrorType::Undefined);
    EXPECT_EQ(ex.CauseType(), OrlexManaged::ErrorType::Undefined);
    EXPECT_EQ(ex.NativeErrorTrace(), "");
    // The message belongs to the exception and outlives the native error, while type, cause and
    // trace fall back to their empty answers.
    EXPECT_STREQ(ex.what(), "slow");
    EXPECT_EQ(copy.Type(), OrlexManaged::ErrorType::Timeout);
}

TEST(OrxExceptionPublic, ConstructorsHoldNoNativeError) {
    OrlexManaged::OrxException plain;
    EXPECT_EQ(plain.Type(), OrlexManaged::ErrorType::Undefined);
    EXPECT_EQ(plain.NativeErrorTrace(), "");
    EXPECT_STREQ(plain.what(), "Exception of type 'OrlexManaged::OrxException' was thrown.");

    OrlexManaged::OrxException text("camera on fire");
    EXPECT_STREQ(text.what(), "camera on fire");
    EXPECT_EQ(text.InnerException(), nullptr);

    auto inner = std::make_exception_ptr(std::runtime_error("root"));
    OrlexManaged::OrxException wrapped("outer", inner);
    EXPECT_STREQ(wrapped.what(), "outer");
    // An inner exception is not a native cause: it can be reached through InnerException() and
    // leaves CauseType() at Undefined.
    EXPECT_EQ(wrapped.CauseType(), OrlexManaged::ErrorType::Undefined);
    EXPECT_THROW(std::rethrow_exception(wrapped.InnerException()), std::runtime_error);
}
