#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <OrlexManaged/ErrorType.h>
#include <OrlexManaged/Export.h>

namespace Orlex {
class Error;
}

namespace OrlexManaged {

namespace detail {
struct ErrorAccess;
}

// The one exception type of the library. A failure of the device library arrives as an
// OrxException holding its own copy of the native error: its type, the type of its cause, and
// a trace of the whole chain of causes. Exceptions made by the application with the public
// constructors hold no native error.
//
// Copies are deep: each copy owns its own native error. Not synchronised: one thread at a time.
class ORLEX_MANAGED_API OrxException : public std::runtime_error {
  public:
    // The default message, and no native error.
    OrxException();
    explicit OrxException(const std::string& message);
    // `innerException` is kept and returned by InnerException().
    OrxException(const std::string& message, std::exception_ptr innerException);

    OrxException(const OrxException& other);
    OrxException& operator=(const OrxException& other);
    OrxException(OrxException&& other) noexcept;
    OrxException& operator=(OrxException&& other) noexcept;
    ~OrxException() override;

    // The held native error's type; Undefined when no native error is held.
    ErrorType Type() const;
    // The type of the held native error's immediate cause; Undefined when it has none, or when
    // no native error is held.
    ErrorType CauseType() const;
    // "Error Trace:", then a "Source: " line for the error and a "+-> From: " line per cause,
    // innermost last, separated by '\n'. Empty when no native error is held.
    std::string NativeErrorTrace() const;

    std::exception_ptr InnerException() const { return m_innerException; }

    // Releases the held native error; a second call does nothing.
    void Dispose();

  private:
    friend struct detail::ErrorAccess;
    explicit OrxException(const Orlex::Error& error);
    static std::string FormatErrorInfo(const Orlex::Error& error);

    std::unique_ptr<Orlex::Error> m_pError;
    std::exception_ptr m_innerException;
};

}  // namespace OrlexManaged
