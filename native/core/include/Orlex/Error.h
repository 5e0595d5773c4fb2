#pragma once

#include <memory>
#include <string>

#include <Orlex/ErrorType.h>
#include <Orlex/Export.h>

namespace Orlex {

// The result of every device-library operation that can fail: a type, a description, the source
// file and line where it was made, the build date of that code, and optionally the error that
// caused it (a chain of any depth).
//
// Error is a value. A success (type Ok, no text) holds no heap memory, so returning one costs a
// few words. A failure shares its immutable details between copies. Safe to copy and read from
// any thread.
class ORLEX_API Error {
  public:
    // Success: type Ok, empty texts, line 0, no cause.
    Error() noexcept = default;
    // A failure (or any type) with its origin and an optional cause, which is copied into the
    // chain.
    Error(ErrorType type, std::string description, std::string filename, unsigned int line,
          std::string buildDate, const Error* cause = nullptr);

    Error(const Error&) = default;
    Error(Error&&) noexcept = default;
    Error& operator=(const Error&) = default;
    Error& operator=(Error&&) noexcept = default;
    ~Error() = default;

    ErrorType GetType() const noexcept { return m_type; }
    // Texts owned by the error, valid as long as the error or a copy of it lives. Never null.
    const char* GetDescription() const noexcept;
    const char* GetFilename() const noexcept;
    const char* GetBuildDate() const noexcept;
    unsigned int GetLine() const noexcept;
    // The error that caused this one; an error of type Undefined when there is none.
    Error GetCause() const;
    bool HasCause() const noexcept;

    // A copy of this error whose innermost link gains `cause` (and its own chain) as its cause.
    Error WithCause(const Error& cause) const;

    bool operator==(ErrorType type) const noexcept { return m_type == type; }
    bool operator!=(ErrorType type) const noexcept { return m_type != type; }
    // Equal when type, texts, line and the whole chain of causes are equal.
    bool operator==(const Error& other) const noexcept;
    bool operator!=(const Error& other) const noexcept { return !(*this == other); }

    // The chain as text, one line per error, outermost first.
    std::string Trace() const;
    // Writes Trace() to standard error.
    void PrintErrorTrace() const;

  private:
    struct Details;
    Error(ErrorType type, std::shared_ptr<const Details> details) noexcept
        : m_type(type), m_details(std::move(details)) {}

    ErrorType m_type = ErrorType::Ok;
    std::shared_ptr<const Details> m_details;
};

}  // namespace Orlex

// Makes an Error of `type` with `description` (anything std::string accepts) at the current source
// file and line. An optional third argument is a pointer to the cause.
#define ORLEX_ERROR(type, description, ...) \
    ::Orlex::Error((type), (description), __FILE__, __LINE__, __DATE__ __VA_OPT__(, ) __VA_ARGS__)
