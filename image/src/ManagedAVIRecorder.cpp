/*
 * Forwards recording calls to one owned native recorder. Each operation first passes through
 * Native, which throws std::logic_error once the recorder is disposed; an open then translates its
 * option into a native record, and results given to detail::Check become exceptions. The order of
 * open, append and close is not tracked here.
 */
#include <OrlexManaged/ManagedAVIRecorder.h>

#include <stdexcept>

#include <Orlex/AVIRecorder.h>
#include <Orlex/FileOptions.h>
#include <OrlexManaged/ManagedImage.h>

#include "core/src/Check.h"
#include "image/src/ImageAccess.h"
#include "image/src/OptionRecords.h"

namespace OrlexManaged {

namespace {

// An empty name passes as a null text; the device library refuses it.
const char* NativeName(const std::string& fileName) {
    return fileName.empty() ? nullptr : fileName.c_str();
}

}  // namespace

ManagedAVIRecorder::ManagedAVIRecorder() : m_pAVIRecorder(std::make_unique<Orlex::AVIRecorder>()) {}

// Defined here because the header only declares Orlex::AVIRecorder, and the unique_ptr needs the
// complete type to delete it.
ManagedAVIRecorder::~ManagedAVIRecorder() = default;

void ManagedAVIRecorder::Dispose() {
    m_pAVIRecorder.reset();
}

Orlex::AVIRecorder& ManagedAVIRecorder::Native(const char* operation) {
    if (!m_pAVIRecorder) {
        throw std::logic_error(std::string("ManagedAVIRecorder::") + operation +
                               ": the recorder has been disposed");
    }
    return *m_pAVIRecorder;
}

void ManagedAVIRecorder::AVIOpen(const std::string& fileName, const AviOption& option) {
    Orlex::AVIRecorder& recorder = Native("AVIOpen");
    // The record is a local passed by address, so it is valid only during the native call.
    const Orlex::AVIOption record = detail::ToNative(option);
    detail::Check(recorder.AVIOpen(NativeName(fileName), &record));
}

void ManagedAVIRecorder::AVIOpen(const std::string& fileName, const MJPGOption& option) {
    Orlex::AVIRecorder& recorder = Native("AVIOpen");
    const Orlex::MJPGOption record = detail::ToNative(option);
    detail::Check(recorder.AVIOpen(NativeName(fileName), &record));
}

void ManagedAVIRecorder::AVIOpen(const std::string& fileName, const H264Option& option) {
    Orlex::AVIRecorder& recorder = Native("AVIOpen");
    const Orlex::H264Option record = detail::ToNative(option);
    detail::Check(recorder.AVIOpen(NativeName(fileName), &record));
}

void ManagedAVIRecorder::AVIAppend(ManagedImage& image) {
    Orlex::AVIRecorder& recorder = Native("AVIAppend");
    // GetNativeImage throws std::logic_error for a disposed image, before the native recorder is
    // called.
    detail::Check(recorder.AVIAppend(detail::GetNativeImage(image)));
}

void ManagedAVIRecorder::AVIClose() {
    detail::Check(Native("AVIClose").AVIClose());
}

void ManagedAVIRecorder::SetMaximumAVISize(uint32_t size) {
    Native("SetMaximumAVISize").SetMaximumAVISize(size);
}

}  // namespace OrlexManaged
