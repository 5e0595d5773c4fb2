#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/Export.h>

namespace Orlex {
class ImageStatistics;
}

namespace OrlexManaged {

namespace detail {
struct StatisticsAccess;
}

// Per-channel statistics of an image: choose channels, call ManagedImage::CalculateStatistics,
// then read ranges, means and histograms. Owns one native statistics object, which holds the
// channel selection and every result; this class caches nothing. docs/image-statistics.md gives
// each channel's value scale per pixel format.
//
// Every native failure arrives as OrxException (for example a channel outside Grey ..
// Lightness, or a query of a channel the last calculation did not compute); no out-parameter of
// the failing query is written then. Any operation after Dispose throws std::logic_error.
//
// Not copyable. One thread at a time: a calculation and a read must not overlap.
class ORLEX_MANAGED_API ManagedImageStatistics {
  public:
    // Every channel disabled, no results.
    ManagedImageStatistics();
    ManagedImageStatistics(const ManagedImageStatistics&) = delete;
    ManagedImageStatistics& operator=(const ManagedImageStatistics&) = delete;
    virtual ~ManagedImageStatistics();

    // Deletes the native statistics object; a second call does nothing.
    void Dispose();

    void EnableAll();
    void DisableAll();
    void EnableGreyOnly();
    // Red, green and blue only.
    void EnableRGBOnly();
    // Hue, saturation and lightness only.
    void EnableHSLOnly();
    bool GetChannelStatus(StatisticsChannel channel);
    void SetChannelStatus(StatisticsChannel channel, bool enabled);

    // The smallest and largest value the channel can take.
    void GetRange(StatisticsChannel channel, uint32_t& min, uint32_t& max);
    // The smallest and largest value that occurred.
    void GetPixelValueRange(StatisticsChannel channel, uint32_t& pixelValueMin,
                            uint32_t& pixelValueMax);
    // The number of histogram entries; 0 for a channel without results.
    void GetNumPixelValues(StatisticsChannel channel, uint32_t& numPixelValues);
    void GetMean(StatisticsChannel channel, float& mean);
    // Copies the channel's GetNumPixelValues() counts into the first entries of `histogram`;
    // later entries are left as they were. A `histogram` shorter than that gets the entries it
    // has and then std::out_of_range; one without storage (data() null) gets
    // std::invalid_argument, unless there is nothing to copy.
    void GetHistogram(StatisticsChannel channel, std::span<int32_t> histogram);
    // GetRange, GetPixelValueRange, GetNumPixelValues, GetMean and GetHistogram in this order;
    // the first that fails throws, and the out-parameters of those before it stay written.
    void GetStatistics(StatisticsChannel channel, uint32_t& rangeMin, uint32_t& rangeMax,
                       uint32_t& pixelValueMin, uint32_t& pixelValueMax, uint32_t& numPixelValues,
                       float& mean, std::span<int32_t> histogram);

  private:
    friend struct detail::StatisticsAccess;
    Orlex::ImageStatistics& Native(const char* operation);

    std::unique_ptr<Orlex::ImageStatistics> m_pImageStats;
};

}  // namespace OrlexManaged
