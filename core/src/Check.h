#pragma once

#include <Orlex/Error.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/OrxException.h>

namespace OrlexManaged::detail {

struct ORLEX_MANAGED_API ErrorAccess {
    [[noreturn]] static void Throw(const Orlex::Error& error);
};

// The check-and-throw rule, applied after every native operation that returns an Error: any
// type other than Ok becomes an OrxException holding a copy of the error.
inline void Check(const Orlex::Error& error) {
    if (error != Orlex::ErrorType::Ok) [[unlikely]] {
        ErrorAccess::Throw(error);
    }
}

}  // namespace OrlexManaged::detail
