#pragma once

#include <cstdint>
#include <memory>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>

namespace Orlex {

namespace detail {
struct StatisticsAccess;
}

// Per-channel statistics of one image: which channels are computed, the range of values a
// channel can take, the range of values that occurred, the number of histogram bins, the mean
// and the histogram. Image::CalculateStatistics fills it for the enabled channels; the getters
// read the results of the last successful calculation. docs/image-statistics.md gives the value
// scale of every channel for every pixel format.
//
// A new object has every channel disabled and no results. A calculation replaces the results
// of every channel: enabled channels get new results, disabled ones lose theirs. A failed
// calculation leaves the object as it was.
//
// Not synchronised: one thread at a time (a calculation and a read must not overlap).
class ORLEX_API ImageStatistics {
  public:
    using StatisticsChannel = Orlex::StatisticsChannel;

    ImageStatistics();
    ImageStatistics(const ImageStatistics& other);
    ImageStatistics& operator=(const ImageStatistics& other);
    virtual ~ImageStatistics();

    // Channel selection. Each returns Ok; the selection takes effect at the next calculation.
    virtual Error EnableAll();
    virtual Error DisableAll();
    virtual Error EnableGreyOnly();
    // Red, green and blue.
    virtual Error EnableRGBOnly();
    // Hue, saturation and lightness.
    virtual Error EnableHSLOnly();
    virtual Error GetChannelStatus(StatisticsChannel channel, bool* pEnabled) const;
    virtual Error SetChannelStatus(StatisticsChannel channel, bool enabled);

    // The getters below fail with InvalidParameter for a channel outside Grey .. Lightness or
    // a null out-pointer, and write nothing then.

    // The smallest and largest value the channel can take for the image's format (0 and 255 for
    // an 8-bit grey channel, 0 and 359 for hue). NotFound when the channel has no results.
    virtual Error GetRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const;
    // The smallest and largest value that occurred. NotFound when the channel has no results or
    // counted no pixel.
    virtual Error GetPixelValueRange(StatisticsChannel channel, unsigned int* pPixelValueMin,
                                     unsigned int* pPixelValueMax) const;
    // The number of histogram entries: max - min + 1 of GetRange, 0 when the channel has no
    // results. Entry i counts the pixels of value min + i.
    virtual Error GetNumPixelValues(StatisticsChannel channel, unsigned int* pNumPixelValues) const;
    // The mean value of the counted pixels. NotFound when the channel has no results or counted
    // no pixel.
    virtual Error GetMean(StatisticsChannel channel, float* pPixelValueMean) const;
    // The address of the channel's GetNumPixelValues() counts, owned by this object and valid
    // until the next calculation, assignment or destruction. Null when the channel has no
    // results (and GetNumPixelValues() is 0).
    virtual Error GetHistogram(StatisticsChannel channel, const int** ppHistogram) const;

  private:
    friend struct detail::StatisticsAccess;
    struct Results;
    std::unique_ptr<Results> m_pResults;
};

}  // namespace Orlex
