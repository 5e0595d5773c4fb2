#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/FileOptions.h>

namespace Orlex {

class Image;

// Records images into AVI files: uncompressed (8-bit grey as a paletted bitmap, anything else
// as 24-bit BGR), Motion JPEG, or H.264 (x264, no B-frames).
//
// Every frame is written and flushed to the file as it is appended, so a process that dies in
// the middle of a recording leaves a file that players read up to the last frames. With a
// maximum size the recording continues in numbered files ("name-0001.avi", "name-0002.avi", ...
// beside "name.avi"), each a playable file of its own whose time stamps start at zero.
//
// Order: AVIOpen, AVIAppend for each frame, AVIClose; anything else is refused with an error.
// Destroying a recorder with an open file closes the file. One thread at a time.
class ORLEX_API AVIRecorder {
  public:
    AVIRecorder();
    virtual ~AVIRecorder();
    AVIRecorder(const AVIRecorder&) = delete;
    AVIRecorder& operator=(const AVIRecorder&) = delete;

    // Opens (creates or truncates) the file. The frame size is the first frame's, or for H.264
    // the option's width and height when both are set (they must be even).
    virtual Error AVIOpen(const char* pFileName, const AVIOption* pOption);
    virtual Error AVIOpen(const char* pFileName, const MJPGOption* pOption);
    virtual Error AVIOpen(const char* pFileName, const H264Option* pOption);
    // Converts the frame to what the codec takes and writes it. A frame whose size differs from
    // the recording's is refused. The image may be reused as soon as the call returns.
    virtual Error AVIAppend(const Image* pImage);
    // Finishes the file (index, frame counts). A recording without frames leaves no file.
    virtual Error AVIClose();
    // The largest size of one file in MB (1 MB = 1048576 bytes); 0, the default, means no limit.
    // A file always takes at least one frame. Takes effect from the next frame.
    virtual void SetMaximumAVISize(unsigned int size);

    // The files of the current (or last) recording, in order.
    std::vector<std::string> GetFileNames() const;
    // Frames appended to the current (or last) recording, over all its files.
    unsigned int GetFrameCount() const;

  private:
    template <typename Option>
    Error CheckOpenRequest(const char* pFileName, const Option* pOption) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Orlex
