#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <OrlexManaged/Export.h>
#include <OrlexManaged/VideoOptions.h>

namespace Orlex {
class AVIRecorder;
}

namespace OrlexManaged {

class ManagedImage;

// Records images into AVI video files: uncompressed, Motion JPEG or H.264. Owns one native
// recorder and forwards every operation to it; native failures arrive as OrxException.
//
// Typical use: SetMaximumAVISize (optional), AVIOpen, AVIAppend per frame, AVIClose. The device
// library refuses calls out of order (an append before an open, a second open). With a maximum
// size the recording continues in numbered files beside the first. Releasing the recorder with
// a file open closes the file.
//
// Not copyable. One thread at a time; appending from an image callback runs on the camera's
// stream thread.
class ORLEX_MANAGED_API ManagedAVIRecorder {
  public:
    ManagedAVIRecorder();
    virtual ~ManagedAVIRecorder();
    ManagedAVIRecorder(const ManagedAVIRecorder&) = delete;
    ManagedAVIRecorder& operator=(const ManagedAVIRecorder&) = delete;

    // Deletes the native recorder (closing an open file); a second call does nothing.
    void Dispose();

    void AVIOpen(const std::string& fileName, const AviOption& option);
    void AVIOpen(const std::string& fileName, const MJPGOption& option);
    void AVIOpen(const std::string& fileName, const H264Option& option);
    // The image keeps ownership and may be refilled as soon as the call returns.
    void AVIAppend(ManagedImage& image);
    void AVIClose();
    // The largest size of one file in MB; 0 means no limit.
    void SetMaximumAVISize(uint32_t size);

  private:
    Orlex::AVIRecorder& Native(const char* operation);

    std::unique_ptr<Orlex::AVIRecorder> m_pAVIRecorder;
};

}  // namespace OrlexManaged
