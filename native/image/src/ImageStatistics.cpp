/*
 * Keeps statistics per colour channel, hands them out through checked getters, and starts their
 * computation for an image. A caller picks channels with the enable methods, passes the object to
 * Image::CalculateStatistics, and then reads the values. Flags and results live together in one
 * Results object, indexed by the channel's number. Getters return an Error instead of throwing for
 * a bad channel, a null pointer or a missing value, and write their outputs only on success.
 */
#include <Orlex/ImageStatistics.h>

#include <string>

#include <Orlex/Image.h>

#include "native/image/src/PixelFormatInfo.h"
#include "native/image/src/StatisticsKernel.h"

namespace Orlex {

namespace {

using Channel = ImageStatistics::StatisticsChannel;

// Indexed by the numeric channel value, so the order must follow StatisticsChannel, from Grey at 0
// to Lightness at 6.
constexpr const char* kChannelNames[kStatisticsChannels] = {
    "Grey", "Red", "Green", "Blue", "Hue", "Saturation", "Lightness"};

// Guards every array index made from a caller's channel, since a cast can put any integer into the
// enum: -1 and 7 are both refused.
bool ValidChannel(Channel channel) {
    const auto c = static_cast<int32_t>(channel);
    return c >= 0 && c < kStatisticsChannels;
}

Error BadChannel(const char* operation, Channel channel) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string("ImageStatistics::") + operation + ": statistics channel " +
                           std::to_string(static_cast<int32_t>(channel)) +
                           " is not one of Grey (0) .. Lightness (6)");
}

Error NullOut(const char* operation, const char* argument) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string("ImageStatistics::") + operation + ": " + argument + " is null");
}

// Looks the channel up in kChannelNames, so the caller must have passed ValidChannel first; the
// same holds for NoPixels.
Error NoResults(const char* operation, Channel channel) {
    return ORLEX_ERROR(ErrorType::NotFound,
                       std::string("ImageStatistics::") + operation + ": the " +
                           kChannelNames[static_cast<int>(channel)] +
                           " channel has no results (enable it, then calculate statistics)");
}

// Separate from NoResults: here the calculation did run for the channel, but its pixel count is
// zero.
Error NoPixels(const char* operation, Channel channel) {
    return ORLEX_ERROR(ErrorType::NotFound,
                       std::string("ImageStatistics::") + operation + ": the " +
                           kChannelNames[static_cast<int>(channel)] +
                           " channel counted no pixel in the last calculation");
}

}  // namespace

ImageStatistics::ImageStatistics() : m_pResults(std::make_unique<Results>()) {}

ImageStatistics::ImageStatistics(const ImageStatistics& other)
    : m_pResults(std::make_unique<Results>(*other.m_pResults)) {}

// Assigns into the existing Results object, so the two objects stay independent and m_pResults
// keeps pointing to the same place.
ImageStatistics& ImageStatistics::operator=(const ImageStatistics& other) {
    if (this != &other) {
        *m_pResults = *other.m_pResults;
    }
    return *this;
}

// Defined where Results is a complete type, which unique_ptr needs in order to delete it.
ImageStatistics::~ImageStatistics() = default;

// Changes flags alone. Results of an earlier calculation stay readable, because the getters test
// valid and not enabled.
Error ImageStatistics::EnableAll() {
    m_pResults->enabled.fill(true);
    return {};
}

Error ImageStatistics::DisableAll() {
    m_pResults->enabled.fill(false);
    return {};
}

Error ImageStatistics::EnableGreyOnly() {
    m_pResults->enabled.fill(false);
    m_pResults->enabled[static_cast<int>(Channel::Grey)] = true;
    return {};
}

Error ImageStatistics::EnableRGBOnly() {
    // Clearing first drops whatever was enabled before, so exactly the flags at 1, 2 and 3 end up
    // set.
    m_pResults->enabled.fill(false);
    for (Channel c : {Channel::Red, Channel::Green, Channel::Blue}) {
        m_pResults->enabled[static_cast<int>(c)] = true;
    }
    return {};
}

Error ImageStatistics::EnableHSLOnly() {
    m_pResults->enabled.fill(false);
    for (Channel c : {Channel::Hue, Channel::Saturation, Channel::Lightness}) {
        m_pResults->enabled[static_cast<int>(c)] = true;
    }
    return {};
}

Error ImageStatistics::GetChannelStatus(Channel channel, bool* pEnabled) const {
    if (!ValidChannel(channel)) {
        return BadChannel("GetChannelStatus", channel);
    }
    if (pEnabled == nullptr) {
        return NullOut("GetChannelStatus", "pEnabled");
    }
    *pEnabled = m_pResults->enabled[static_cast<int>(channel)];
    return {};
}

Error ImageStatistics::SetChannelStatus(Channel channel, bool enabled) {
    if (!ValidChannel(channel)) {
        return BadChannel("SetChannelStatus", channel);
    }
    m_pResults->enabled[static_cast<int>(channel)] = enabled;
    return {};
}

Error ImageStatistics::GetRange(Channel channel, unsigned int* pMin, unsigned int* pMax) const {
    if (!ValidChannel(channel)) {
        return BadChannel("GetRange", channel);
    }
    if (pMin == nullptr || pMax == nullptr) {
        // When both pointers are null, the message names pMin.
        return NullOut("GetRange", pMin == nullptr ? "pMin" : "pMax");
    }
    const ChannelResults& r = m_pResults->channels[static_cast<int>(channel)];
    // There is no test of count here, unlike in GetPixelValueRange: the range can be read even if
    // no pixel was counted.
    if (!r.valid) {
        return NoResults("GetRange", channel);
    }
    *pMin = r.rangeMin;
    *pMax = r.rangeMax;
    return {};
}

Error ImageStatistics::GetPixelValueRange(Channel channel, unsigned int* pPixelValueMin,
                                          unsigned int* pPixelValueMax) const {
    if (!ValidChannel(channel)) {
        return BadChannel("GetPixelValueRange", channel);
    }
    if (pPixelValueMin == nullptr || pPixelValueMax == nullptr) {
        return NullOut("GetPixelValueRange",
                       pPixelValueMin == nullptr ? "pPixelValueMin" : "pPixelValueMax");
    }
    const ChannelResults& r = m_pResults->channels[static_cast<int>(channel)];
    if (!r.valid) {
        return NoResults("GetPixelValueRange", channel);
    }
    // Without a counted pixel there is no smallest or largest value to report, so the outputs stay
    // untouched.
    if (r.count == 0) {
        return NoPixels("GetPixelValueRange", channel);
    }
    *pPixelValueMin = r.pixelMin;
    *pPixelValueMax = r.pixelMax;
    return {};
}

Error ImageStatistics::GetNumPixelValues(Channel channel, unsigned int* pNumPixelValues) const {
    if (!ValidChannel(channel)) {
        return BadChannel("GetNumPixelValues", channel);
    }
    if (pNumPixelValues == nullptr) {
        return NullOut("GetNumPixelValues", "pNumPixelValues");
    }
    // Does not ask for valid results: an empty histogram gives 0 and success.
    const ChannelResults& r = m_pResults->channels[static_cast<int>(channel)];
    *pNumPixelValues = static_cast<unsigned int>(r.histogram.size());
    return {};
}

Error ImageStatistics::GetMean(Channel channel, float* pPixelValueMean) const {
    if (!ValidChannel(channel)) {
        return BadChannel("GetMean", channel);
    }
    if (pPixelValueMean == nullptr) {
        return NullOut("GetMean", "pPixelValueMean");
    }
    const ChannelResults& r = m_pResults->channels[static_cast<int>(channel)];
    if (!r.valid) {
        return NoResults("GetMean", channel);
    }
    // A mean over zero pixels has no value, so this is an error and not 0.
    if (r.count == 0) {
        return NoPixels("GetMean", channel);
    }
    *pPixelValueMean = r.mean;
    return {};
}

// Lends a pointer into this object's own histogram without copying it. The caller must not free it
// or use it after this object is gone, and should fetch it again after another calculation. Its
// length comes from GetNumPixelValues. An empty histogram yields a null pointer together with
// success, so the pointer needs its own check.
Error ImageStatistics::GetHistogram(Channel channel, const int** ppHistogram) const {
    if (!ValidChannel(channel)) {
        return BadChannel("GetHistogram", channel);
    }
    if (ppHistogram == nullptr) {
        return NullOut("GetHistogram", "ppHistogram");
    }
    const ChannelResults& r = m_pResults->channels[static_cast<int>(channel)];
    *ppHistogram = r.histogram.empty() ? nullptr : r.histogram.data();
    return {};
}

// Formats the computation does not read are first converted by Convert: YUV and JPEG-framed
// YUV into BGR, signed 16-bit into their unsigned forms.
namespace {

// Returns true and sets *pTarget when a conversion is known; on false *pTarget is left unwritten,
// so it must not be read.
bool StatisticsSource(PixelFormat format, PixelFormat* pTarget) {
    using P = PixelFormat;
    switch (format) {
        case P::PixelFormat411Yuv8:
        case P::PixelFormat422Yuv8:
        case P::PixelFormat444Yuv8:
        case P::PixelFormat422Yuv8Jpeg:
            *pTarget = P::PixelFormatBgr;
            return true;
        case P::PixelFormatSignedMono16:
            *pTarget = P::PixelFormatMono16;
            return true;
        case P::PixelFormatSignedRgb16:
            *pTarget = P::PixelFormatRgb16;
            return true;
        default:
            return false;
    }
}

// Borrows the pixels instead of copying them, so the image must outlive the returned buffer.
detail::PixelBuffer BufferOf(const Image& image) {
    detail::PixelBuffer buffer;
    buffer.pData = image.GetData();
    buffer.dataSize = image.GetDataSize();
    image.GetDimensions(&buffer.rows, &buffer.cols, &buffer.stride, &buffer.format,
                        &buffer.bayerFormat);
    return buffer;
}

}  // namespace

Error Image::CalculateStatistics(ImageStatistics* pStatistics) const {
    if (pStatistics == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Image::CalculateStatistics: pStatistics is null");
    }
    PixelFormat target;
    // Formats the computation reads directly skip the conversion. SignedMono16, if not among them,
    // is converted into Mono16 first. A format that neither test accepts goes on unconverted, and
    // ComputeStatistics decides the outcome. target is read only inside this branch, where
    // StatisticsSource has set it.
    if (!detail::IsStatisticsFormat(GetPixelFormat()) &&
        StatisticsSource(GetPixelFormat(), &target)) {
        Image converted;
        const Error e = Convert(target, &converted);
        if (e != ErrorType::Ok) {
            // The conversion's own error is passed along as the last argument, next to a message
            // that names both formats.
            return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                               "Image::CalculateStatistics: statistics of " +
                                   detail::PixelFormatName(GetPixelFormat()) +
                                   " are computed from its conversion into " +
                                   detail::PixelFormatName(target) + ", which failed",
                               &e);
        }
        // converted owns the pixels behind the buffer, so the computation has to finish inside
        // this block.
        return detail::ComputeStatistics(BufferOf(converted), pStatistics);
    }
    return detail::ComputeStatistics(BufferOf(*this), pStatistics);
}

}  // namespace Orlex
