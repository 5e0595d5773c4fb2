// System information and library version conversions.

#include "records/src/FieldRules.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

using detail::ReadText;

// Copies the host's system information and the library version into managed records, in this
// direction only; texts go through ReadText, and the OS type and byte order through translate().
void Translate::ToMgd(const Orlex::SystemInfo* native, SystemInfo& mgd) {
    mgd.osType(translate(native->osType));
    mgd.osDescription(ReadText(native->osDescription));
    mgd.byteOrder(translate(native->byteOrder));
    mgd.systemMemorySize(native->systemMemorySize);
    mgd.cpuDescription(ReadText(native->cpuDescription));
    mgd.numCpuCores(native->numCpuCores);
    // Each list stays one text; it is not split into entries here.
    mgd.driverList(ReadText(native->driverList));
    mgd.libraryList(ReadText(native->libraryList));
    mgd.gpuDescription(ReadText(native->gpuDescription));
    mgd.screenWidth(native->screenWidth);
    mgd.screenHeight(native->screenHeight);
}

void Translate::ToMgd(const Orlex::OrxVersion* native, OrxVersion& mgd) {
    // glibc's sys/sysmacros.h defines major and minor as function-like macros, so including it
    // ahead of this code would rewrite these two calls.
    mgd.major(native->major);
    mgd.minor(native->minor);
    mgd.type(native->type);
    mgd.build(native->build);
}

}  // namespace OrlexManaged
