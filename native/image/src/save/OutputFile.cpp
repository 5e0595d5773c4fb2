#include "native/image/src/save/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Orlex::save {

namespace {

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

mode_t CurrentUmask() {
    // Read without changing it (setting and restoring it would race with other threads).
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned int mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(status);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(status);
    }
    return 022;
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
    if (::stat(m_target.c_str(), &st) == 0) {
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
    std::string pattern = Directory(m_target) + "/." + BaseName(m_target) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (m_fd < 0) {
        return SystemError("creating the file", errno);
    }
    m_temporary = buffer.data();
    // mkstemp creates the file for its owner only; give it the permissions a new file gets.
    if (::fchmod(m_fd, 0666 & ~CurrentUmask()) != 0) {
        const int err = errno;
        Discard();
        return SystemError("setting the file's permissions", err);
    }
    return Error();
}

namespace {
constexpr size_t kBufferSize = size_t{1} << 20;
}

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
    if (m_used + size > kBufferSize && !Flush()) {
        return;
    }
    if (size >= kBufferSize / 2) {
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
        m_errno = errnoValue != 0 ? errnoValue : EIO;
    }
}

Error OutputFile::Commit() {
    if (m_fd < 0) {
        return ORLEX_ERROR(ErrorType::Failed,
                           "Cannot save '" + m_target + "': the file is not open");
    }
    if (m_errno == 0 && Flush()) {
        if (::close(m_fd) != 0) {
            SetSystemError(errno);
        }
        m_fd = -1;
    }
    if (m_errno != 0) {
        const int err = m_errno;
        Discard();
        return SystemError("writing", err);
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        Discard();
        return SystemError("renaming the finished file onto it", err);
    }
    m_committed = true;
    return Error();
}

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
