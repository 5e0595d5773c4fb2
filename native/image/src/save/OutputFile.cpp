/*
 * Collects an encoder's output in a hidden temporary file and puts it in place of the target in
 * one rename. Open must succeed first; Write and Seek then work on the descriptor through a buffer
 * of 1 MB, and Commit ends the save. The first system error is held in m_errno, which turns later
 * writes into no-ops and makes Commit fail. Unless Commit succeeds, Discard closes and deletes the
 * temporary file, at the latest from the destructor.
 */
#include "native/image/src/save/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace Orlex::save {

namespace {

// "out/a.png" gives "out", "/a.png" gives "/" and a bare "a.png" gives ".", so the result can
// always be prefixed to a file name.
std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for the temporary file that no other save picks (random, with a counter).
std::string TemporaryName(const std::string& target, unsigned int attempt) {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    // The value is cut to 48 bits to fit the 12 hex digits of the suffix. Uniqueness is only
    // likely here; Open's exclusive creation settles it.
    const uint64_t value = random() ^ (counter.fetch_add(1) << 20) ^ attempt;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx",
                  static_cast<unsigned long long>(value & 0xffffffffffffull));
    // The name stays in the target's directory because rename cannot cross file systems.
    // "out/a.png" becomes something like "out/.a.png.0123456789ab".
    return Directory(target) + "/." + BaseName(target) + suffix;
}

}  // namespace

OutputFile::OutputFile(std::string target) : m_target(std::move(target)) {}

OutputFile::~OutputFile() {
    if (!m_committed) {
        Discard();
    }
}

Error OutputFile::SystemError(const char* action, int errnoValue) const {
    const Error cause = ORLEX_ERROR(ErrorType::LowLevelFailure, std::strerror(errnoValue));
    return ORLEX_ERROR(ErrorType::Failed,
                       std::string("Cannot save '") + m_target + "': " + action + " failed",
                       &cause);
}

// `type` classifies the outer error, while the cause is always an ImageLibraryFailure. The
// temporary file stays until the destructor runs.
Error OutputFile::Fail(ErrorType type, const std::string& what) const {
    const Error cause = ORLEX_ERROR(ErrorType::ImageLibraryFailure, what);
    return ORLEX_ERROR(type, "Cannot save '" + m_target + "'", &cause);
}

Error OutputFile::Open() {
    if (m_target.empty()) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "No file name given for the image file");
    }
    if (m_target.back() == '/') {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + m_target + "': the name is a directory");
    }
    struct stat st {};
    // When stat fails, usually because the target does not exist yet, the checks are skipped and
    // creating the temporary file reports any real problem with the directory.
    if (::stat(m_target.c_str(), &st) == 0) {
        // Renaming onto a device or FIFO would replace it with an ordinary file.
        if (!S_ISREG(st.st_mode)) {
            return ORLEX_ERROR(
                ErrorType::InvalidParameter,
                "Cannot save '" + m_target + "': it exists and is not a regular file");
        }
        // The rename would replace a read-only file; refuse it as writing in place would.
        const int probe = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) {
            return SystemError("opening the existing file for writing", errno);
        }
        ::close(probe);
    }
    // Created with the permissions a new file gets (0666 less the umask), and never over an
    // existing file.
    for (unsigned int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(m_target, attempt);
        m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            // Set only once this object has created the file, so Discard cannot delete a file that
            // belongs to someone else.
            m_temporary = name;
            return Error();
        }
        // Only a name clash is worth another attempt; a missing directory or denied permission
        // would fail the same way again.
        if (errno != EEXIST) {
            return SystemError("creating the file", errno);
        }
    }
    return SystemError("creating the file", EEXIST);
}

namespace {
constexpr size_t kBufferSize = size_t{1} << 20;
}

// write may accept only part of the data, so the loop continues from where it stopped, and a call
// interrupted by a signal is repeated.
bool OutputFile::WriteOut(const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetSystemError(errno);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// With nothing buffered this succeeds without touching the file, even before m_buffer exists. The
// buffer counts as empty afterwards even if writing failed.
bool OutputFile::Flush() {
    if (m_errno != 0 || m_fd < 0) {
        return false;
    }
    const bool ok = WriteOut(m_buffer.get(), m_used);
    m_used = 0;
    return ok;
}

void OutputFile::Write(const void* data, size_t size) {
    if (m_errno != 0 || size == 0 || m_fd < 0) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A large block goes straight to the file, after what is buffered before it.
    const bool direct = size >= kBufferSize / 2;
    // Flushing first keeps the bytes in order. With 900,000 bytes buffered, 200,000 more would
    // pass 1,048,576, so the old ones go out before the new ones are copied.
    if ((direct || m_used + size > kBufferSize) && !Flush()) {
        return;
    }
    if (direct) {
        WriteOut(bytes, size);
        return;
    }
    if (!m_buffer) {
        m_buffer.reset(new unsigned char[kBufferSize]);
    }
    std::memcpy(m_buffer.get() + m_used, bytes, size);
    m_used += size;
}

bool OutputFile::Seek(off_t offset, int whence) {
    // On a file that is not open, Flush fails without recording an error; lseek then fails on the
    // descriptor -1 and its errno is recorded.
    if (!Flush() && m_errno != 0) {
        return false;
    }
    if (::lseek(m_fd, offset, whence) < 0) {
        SetSystemError(errno);
        return false;
    }
    return true;
}

void OutputFile::SetSystemError(int errnoValue) {
    if (m_errno == 0) {
        // Zero means no failure in m_errno, so an unknown error is stored as EIO. Later errors do
        // not replace the first.
        m_errno = errnoValue != 0 ? errnoValue : EIO;
    }
}

Error OutputFile::Commit() {
    if (m_fd < 0) {
        return ORLEX_ERROR(ErrorType::Failed,
                           "Cannot save '" + m_target + "': the file is not open");
    }
    if (m_errno == 0 && Flush()) {
        // Some file systems report a delayed write error only at close, so its result counts
        // before the rename.
        if (::close(m_fd) != 0) {
            SetSystemError(errno);
        }
        // Cleared even if close failed, so that Discard does not close the same number again after
        // another thread may have reused it.
        m_fd = -1;
    }
    if (m_errno != 0) {
        const int err = m_errno;
        Discard();
        return SystemError("writing", err);
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        // Saved first because close and unlink in Discard can overwrite errno.
        const int err = errno;
        Discard();
        return SystemError("renaming the finished file onto it", err);
    }
    m_committed = true;
    return Error();
}

// Both members are reset, so the destructor can call this again after a failed Commit without
// effect.
void OutputFile::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

}  // namespace Orlex::save
