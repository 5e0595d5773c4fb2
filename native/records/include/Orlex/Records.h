#pragma once

// The device library's records: plain structs with exact byte layouts, the wire format between
// applications and the library. Sizes and offsets are pinned below; defaults are set by the
// default constructors.

#include <cstddef>
#include <cstdint>

namespace Orlex {

// Values a camera embeds in an image, as raw 32-bit words.
struct ImageMetadata {
    uint32_t embeddedTimeStamp = 0;
    uint32_t embeddedGain = 0;
    uint32_t embeddedShutter = 0;
    uint32_t embeddedBrightness = 0;
    uint32_t embeddedExposure = 0;
    uint32_t embeddedWhiteBalance = 0;
    uint32_t embeddedFrameCounter = 0;
    uint32_t embeddedStrobePattern = 0;
    uint32_t embeddedGPIOPinState = 0;
    uint32_t embeddedROIPosition = 0;
    uint32_t reserved[31] = {};
};
static_assert(sizeof(ImageMetadata) == 164);
static_assert(offsetof(ImageMetadata, embeddedTimeStamp) == 0);
static_assert(offsetof(ImageMetadata, embeddedGain) == 4);
static_assert(offsetof(ImageMetadata, embeddedShutter) == 8);
static_assert(offsetof(ImageMetadata, embeddedBrightness) == 12);
static_assert(offsetof(ImageMetadata, embeddedExposure) == 16);
static_assert(offsetof(ImageMetadata, embeddedWhiteBalance) == 20);
static_assert(offsetof(ImageMetadata, embeddedFrameCounter) == 24);
static_assert(offsetof(ImageMetadata, embeddedStrobePattern) == 28);
static_assert(offsetof(ImageMetadata, embeddedGPIOPinState) == 32);
static_assert(offsetof(ImageMetadata, embeddedROIPosition) == 36);
static_assert(offsetof(ImageMetadata, reserved) == 40);

// A point in time (seconds and microseconds) with the IEEE 1394 cycle time.
struct alignas(8) TimeStamp {
    int64_t seconds = 0;
    uint32_t microSeconds = 0;
    uint32_t cycleSeconds = 0;
    uint32_t cycleCount = 0;
    uint32_t cycleOffset = 0;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(TimeStamp) == 56);
static_assert(alignof(TimeStamp) == 8);
static_assert(offsetof(TimeStamp, seconds) == 0);
static_assert(offsetof(TimeStamp, microSeconds) == 8);
static_assert(offsetof(TimeStamp, cycleSeconds) == 12);
static_assert(offsetof(TimeStamp, cycleCount) == 16);
static_assert(offsetof(TimeStamp, cycleOffset) == 20);
static_assert(offsetof(TimeStamp, reserved) == 24);

}  // namespace Orlex
