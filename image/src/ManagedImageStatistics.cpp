/*
 * Wraps one owned native statistics object and turns the errors it returns into exceptions. The
 * channel switches and getters reach it through Native, which throws once Dispose has run, and
 * hand the returned error to Check. ManagedImage::CalculateStatistics passes the same native
 * object to an image's calculation, and the getters read from that object.
 */
#include <OrlexManaged/ManagedImageStatistics.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <Orlex/Image.h>
#include <Orlex/ImageStatistics.h>
#include <OrlexManaged/ManagedImage.h>

#include "core/src/Check.h"
#include "image/src/ImageAccess.h"
#include "image/src/StatisticsAccess.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::Check;

namespace detail {

// The disposed check runs before the address is taken, so the result is never null. The pointer
// dangles once the statistics object is disposed or destroyed.
Orlex::ImageStatistics* StatisticsAccess::Native(ManagedImageStatistics& statistics) {
    return &statistics.Native("GetNativeImageStatistics");
}

Orlex::ImageStatistics* GetNativeImageStatistics(ManagedImageStatistics& statistics) {
    return StatisticsAccess::Native(statistics);
}

}  // namespace detail

ManagedImageStatistics::ManagedImageStatistics()
    : m_pImageStats(std::make_unique<Orlex::ImageStatistics>()) {}

ManagedImageStatistics::~ManagedImageStatistics() = default;

// Frees the native object early. A second call does nothing, because resetting an empty pointer
// has no effect, but later operations throw from Native.
void ManagedImageStatistics::Dispose() {
    m_pImageStats.reset();
}

// The operation name only serves the message: GetMean after Dispose gives
// "ManagedImageStatistics::GetMean: the statistics object was disposed".
Orlex::ImageStatistics& ManagedImageStatistics::Native(const char* operation) {
    if (!m_pImageStats) {
        throw std::logic_error(std::string("ManagedImageStatistics::") + operation +
                               ": the statistics object was disposed");
    }
    return *m_pImageStats;
}

void ManagedImageStatistics::EnableAll() {
    Check(Native("EnableAll").EnableAll());
}

void ManagedImageStatistics::DisableAll() {
    Check(Native("DisableAll").DisableAll());
}

void ManagedImageStatistics::EnableGreyOnly() {
    Check(Native("EnableGreyOnly").EnableGreyOnly());
}

void ManagedImageStatistics::EnableRGBOnly() {
    Check(Native("EnableRGBOnly").EnableRGBOnly());
}

void ManagedImageStatistics::EnableHSLOnly() {
    Check(Native("EnableHSLOnly").EnableHSLOnly());
}

bool ManagedImageStatistics::GetChannelStatus(StatisticsChannel channel) {
    bool enabled = false;
    Check(Native("GetChannelStatus").GetChannelStatus(Translate::translate(channel), &enabled));
    return enabled;
}

void ManagedImageStatistics::SetChannelStatus(StatisticsChannel channel, bool enabled) {
    Check(Native("SetChannelStatus").SetChannelStatus(Translate::translate(channel), enabled));
}

void ManagedImageStatistics::GetRange(StatisticsChannel channel, uint32_t& min, uint32_t& max) {
    // The native call writes to locals, and the caller's references are assigned only after Check
    // passes, so a failed call leaves both unchanged. The other scalar getters follow the same
    // pattern.
    unsigned int lo = 0, hi = 0;
    Check(Native("GetRange").GetRange(Translate::translate(channel), &lo, &hi));
    min = lo;
    max = hi;
}

void ManagedImageStatistics::GetPixelValueRange(StatisticsChannel channel, uint32_t& pixelValueMin,
                                                uint32_t& pixelValueMax) {
    unsigned int lo = 0, hi = 0;
    Check(Native("GetPixelValueRange").GetPixelValueRange(Translate::translate(channel), &lo, &hi));
    pixelValueMin = lo;
    pixelValueMax = hi;
}

void ManagedImageStatistics::GetNumPixelValues(StatisticsChannel channel,
                                               uint32_t& numPixelValues) {
    unsigned int n = 0;
    Check(Native("GetNumPixelValues").GetNumPixelValues(Translate::translate(channel), &n));
    numPixelValues = n;
}

void ManagedImageStatistics::GetMean(StatisticsChannel channel, float& mean) {
    float value = 0.0f;
    Check(Native("GetMean").GetMean(Translate::translate(channel), &value));
    mean = value;
}

void ManagedImageStatistics::GetHistogram(StatisticsChannel channel, std::span<int32_t> histogram) {
    Orlex::ImageStatistics& native = Native("GetHistogram");
    const auto nativeChannel = Translate::translate(channel);
    unsigned int n = 0;
    Check(native.GetNumPixelValues(nativeChannel, &n));
    const int* counts = nullptr;
    Check(native.GetHistogram(nativeChannel, &counts));
    // A channel without entries succeeds even with a null span, so this test must stay ahead of
    // the null checks.
    if (n == 0) {
        return;
    }
    if (histogram.data() == nullptr) {
        throw std::invalid_argument("ManagedImageStatistics::GetHistogram: histogram is null");
    }
    if (counts == nullptr) {
        throw std::logic_error("ManagedImageStatistics::GetHistogram: the native object reported " +
                               std::to_string(n) + " entries but no histogram");
    }
    // Copies what fits before reporting a short span: with 256 entries and room for 100, the first
    // 100 are written and then out_of_range is thrown. With room for 300, the last 44 elements
    // keep their old values.
    const size_t copied = std::min<size_t>(n, histogram.size());
    std::copy_n(counts, copied, histogram.begin());
    if (copied < n) {
        throw std::out_of_range("ManagedImageStatistics::GetHistogram: histogram has " +
                                std::to_string(histogram.size()) + " entries but the channel has " +
                                std::to_string(n));
    }
}

// Runs the single getters in turn, not as one atomic read: if one throws, outputs from the earlier
// ones stay written. The histogram comes last, so a span that is too short still leaves the scalar
// results filled in.
void ManagedImageStatistics::GetStatistics(StatisticsChannel channel, uint32_t& rangeMin,
                                           uint32_t& rangeMax, uint32_t& pixelValueMin,
                                           uint32_t& pixelValueMax, uint32_t& numPixelValues,
                                           float& mean, std::span<int32_t> histogram) {
    GetRange(channel, rangeMin, rangeMax);
    GetPixelValueRange(channel, pixelValueMin, pixelValueMax);
    GetNumPixelValues(channel, numPixelValues);
    GetMean(channel, mean);
    GetHistogram(channel, histogram);
}

void ManagedImage::CalculateStatistics(ManagedImageStatistics& statistics) {
    // Unwrapped before the image is touched, so disposed statistics are reported first, under the
    // name GetNativeImageStatistics. Ownership stays with the statistics object, which must
    // outlive the call.
    Orlex::ImageStatistics* native = detail::GetNativeImageStatistics(statistics);
    Check(Native("CalculateStatistics").CalculateStatistics(native));
}

}  // namespace OrlexManaged
