/*
 * Carries a native error through C++ exception handling as a private deep copy, so it can still be
 * examined after the native object is gone. Check calls ErrorAccess::Throw, which alone uses the
 * private constructor to build the exception from an error. The type, cause and trace queries all
 * read that copy and return Undefined or an empty string once it is absent.
 */
#include <OrlexManaged/OrxException.h>

#include <Orlex/Error.h>

#include "core/src/Check.h"

namespace OrlexManaged {

namespace {
const char* const kDefaultMessage = "Exception of type 'OrlexManaged::OrxException' was thrown.";

// A null source gives a null copy, so copying an exception without a native error works too.
std::unique_ptr<Orlex::Error> CopyOf(const std::unique_ptr<Orlex::Error>& error) {
    return error ? std::make_unique<Orlex::Error>(*error) : nullptr;
}
}  // namespace

OrxException::OrxException() : std::runtime_error(kDefaultMessage) {}

OrxException::OrxException(const std::string& message) : std::runtime_error(message) {}

OrxException::OrxException(const std::string& message, std::exception_ptr innerException)
    : std::runtime_error(message), m_innerException(std::move(innerException)) {}

OrxException::OrxException(const Orlex::Error& error)
    : std::runtime_error(error.GetDescription()), m_pError(std::make_unique<Orlex::Error>(error)) {}

OrxException::OrxException(const OrxException& other)
    : std::runtime_error(other),
      m_pError(CopyOf(other.m_pError)),
      m_innerException(other.m_innerException) {}

OrxException& OrxException::operator=(const OrxException& other) {
    if (this != &other) {
        std::runtime_error::operator=(other);
        m_pError = CopyOf(other.m_pError);
        // Unlike the native error, the inner exception is not cloned: both objects then refer to
        // the same one.
        m_innerException = other.m_innerException;
    }
    return *this;
}

// Defaulted here and not in the header, where Orlex::Error is only declared; unique_ptr needs the
// complete type to delete it.
OrxException::OrxException(OrxException&& other) noexcept = default;
OrxException& OrxException::operator=(OrxException&& other) noexcept = default;
OrxException::~OrxException() = default;

ErrorType OrxException::Type() const {
    return m_pError ? static_cast<ErrorType>(m_pError->GetType()) : ErrorType::Undefined;
}

ErrorType OrxException::CauseType() const {
    if (!m_pError) {
        return ErrorType::Undefined;
    }
    return static_cast<ErrorType>(m_pError->GetCause().GetType());
}

// Gives, for example, "a.cpp(42) Built: <build date> - <description>".
std::string OrxException::FormatErrorInfo(const Orlex::Error& error) {
    std::string out = error.GetFilename();
    out += '(';
    out += std::to_string(error.GetLine());
    out += ") Built: ";
    out += error.GetBuildDate();
    out += " - ";
    out += error.GetDescription();
    return out;
}

std::string OrxException::NativeErrorTrace() const {
    if (!m_pError) {
        return {};
    }
    std::string trace = "Error Trace:\nSource: " + FormatErrorInfo(*m_pError);
    Orlex::Error cause = m_pError->GetCause();
    // Undefined marks the end of the chain, so an error with two causes yields one Source line and
    // two From lines.
    while (cause != Orlex::ErrorType::Undefined) {
        trace += "\n+-> From: ";
        trace += FormatErrorInfo(cause);
        cause = cause.GetCause();
    }
    return trace;
}

void OrxException::Dispose() {
    // The message lives in the base class, so what() still works afterwards.
    m_pError.reset();
}

namespace detail {
void ErrorAccess::Throw(const Orlex::Error& error) {
    throw OrxException(error);
}
}  // namespace detail

}  // namespace OrlexManaged
