// The image's metadata and time stamp, converted into new value objects on every call.
#include <Orlex/Image.h>
#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/MetadataRecords.h>

#include "records/src/Translate.h"

namespace OrlexManaged {

ImageMetadata ManagedImage::imageMetadata() const {
    const Orlex::ImageMetadata native = Native("imageMetadata").GetMetadata();
    ImageMetadata metadata;
    Translate::ToMgd(&native, metadata);
    return metadata;
}

TimeStamp ManagedImage::timeStamp() const {
    const Orlex::TimeStamp native = Native("timeStamp").GetTimeStamp();
    TimeStamp stamp;
    Translate::ToMgd(&native, stamp);
    return stamp;
}

}  // namespace OrlexManaged
