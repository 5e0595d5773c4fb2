/*
 * Copies each public option object into a new native record returned by value, so the caller owns
 * it and can pass its address to a native call, as the Save overloads do. Values are not
 * range-checked here. A public option takes effect only if its overload assigns it.
 */
#include "image/src/OptionRecords.h"

namespace OrlexManaged::detail {

Orlex::PNGOption ToNative(const PngOption& option) {
    Orlex::PNGOption r;
    r.interlaced = option.interlaced();
    r.compressionLevel = option.compressionLevel();
    return r;
}

Orlex::PPMOption ToNative(const PpmOption& option) {
    Orlex::PPMOption r;
    r.binaryFile = option.binaryFile();
    return r;
}

Orlex::PGMOption ToNative(const PgmOption& option) {
    Orlex::PGMOption r;
    r.binaryFile = option.binaryFile();
    return r;
}

Orlex::TIFFOption ToNative(const TiffOption& option) {
    Orlex::TIFFOption r;
    // The cast goes through int32_t without a lookup, so a value of 99 arrives as 99 even if no
    // enumerator has it.
    r.compression = translate(option.compression());
    return r;
}

Orlex::JPEGOption ToNative(const JpegOption& option) {
    Orlex::JPEGOption r;
    r.progressive = option.progressive();
    r.quality = option.quality();
    return r;
}

Orlex::JPG2Option ToNative(const Jpg2Option& option) {
    Orlex::JPG2Option r;
    r.quality = option.quality();
    return r;
}

Orlex::BMPOption ToNative(const BMPOption& option) {
    Orlex::BMPOption r;
    r.indexedColor_8bit = option.indexedColor_8bit();
    return r;
}

// The image Save overloads do not use this record or the two below, which carry video options.
Orlex::AVIOption ToNative(const AviOption& option) {
    Orlex::AVIOption r;
    r.frameRate = option.frameRate();
    return r;
}

Orlex::MJPGOption ToNative(const MJPGOption& option) {
    Orlex::MJPGOption r;
    r.frameRate = option.frameRate();
    r.quality = option.quality();
    return r;
}

Orlex::H264Option ToNative(const H264Option& option) {
    Orlex::H264Option r;
    r.frameRate = option.frameRate();
    r.width = option.width();
    r.height = option.height();
    r.bitrate = option.bitrate();
    return r;
}

}  // namespace OrlexManaged::detail
