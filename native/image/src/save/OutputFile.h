#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/types.h>

#include <Orlex/Error.h>
#include <Orlex/Export.h>

namespace Orlex::save {

// A file written under a temporary name beside its target and renamed onto the target only when
// everything was written: a failed save leaves the target as it was (absent or the old file) and
// no temporary file behind.
//
// Write errors (a full disk, a file size limit) are remembered and reported by Commit, with the
// system's message as the cause of an Error that names the target.
class ORLEX_API OutputFile {
  public:
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target (an existing file must be a writable regular file) and creates the
    // temporary file in the target's directory.
    Error Open();
    const std::string& Target() const { return m_target; }
    const std::string& TemporaryPath() const { return m_temporary; }
    // The temporary file's descriptor, for libraries that write to a descriptor themselves.
    int Descriptor() const { return m_fd; }
    // Buffered write; large blocks go straight to the file. After the first failure every
    // later write is skipped.
    void Write(const void* data, size_t size);
    // Moves the write position (lseek semantics) after writing out the buffer; false on failure.
    bool Seek(off_t offset, int whence);
    bool Failed() const { return m_errno != 0; }
    // Records a system error (errno value) seen by a library writing through Descriptor().
    void SetSystemError(int errnoValue);

    // Flushes, closes and renames onto the target. Fails when any write failed.
    Error Commit();
    // An error naming the target with `what` as the description of its cause.
    Error Fail(ErrorType type, const std::string& what) const;

  private:
    Error SystemError(const char* action, int errnoValue) const;
    void Discard();

    bool Flush();
    bool WriteOut(const unsigned char* data, size_t size);

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    std::unique_ptr<unsigned char[]> m_buffer;  // made on first write, not zero-filled
    size_t m_used = 0;
    int m_errno = 0;
    bool m_committed = false;
};

}  // namespace Orlex::save
