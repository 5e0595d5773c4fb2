#pragma once

#include <cstdint>

#include <Orlex/Export.h>

namespace Orlex {

// Result type of every device-library operation. Ok is success; every other value is failure.
enum class ErrorType : int32_t {
    Undefined = -1,
    Ok = 0,
    Failed = 1,
    NotImplemented = 2,
    FailedBusMasterConnection = 3,
    NotConnected = 4,
    InitFailed = 5,
    NotInitialized = 6,
    InvalidParameter = 7,
    InvalidSettings = 8,
    InvalidBuManager = 9,
    MemoryAllocationFailed = 10,
    LowLevelFailure = 11,
    NotFound = 12,
    FailedGuid = 13,
    InvalidPacketSize = 14,
    InvalidMode = 15,
    NotInFormat7 = 16,
    NotSupported = 17,
    Timeout = 18,
    BusMasterFailed = 19,
    InvalidGeneration = 20,
    LutFailed = 21,
    IidcFailed = 22,
    StrobeFailed = 23,
    TriggerFailed = 24,
    PropertyFailed = 25,
    PropertyNotPresent = 26,
    RegisterFailed = 27,
    ReadRegisterFailed = 28,
    WriteRegisterFailed = 29,
    IsochFailed = 30,
    IsochAlreadyStarted = 31,
    IsochNotStarted = 32,
    IsochStartFailed = 33,
    IsochRetrieveBufferFailed = 34,
    IsochStopFailed = 35,
    IsochSyncFailed = 36,
    IsochBandwidthExceeded = 37,
    ImageConversionFailed = 38,
    ImageLibraryFailure = 39,
    BufferTooSmall = 40,
    ImageConsistencyError = 41,
    IncompatibleDriver = 42,
};

// The enumerator's name ("NotFound"), or "Unnamed" for a value no enumerator has.
ORLEX_API const char* ErrorTypeName(ErrorType type) noexcept;

}  // namespace Orlex
