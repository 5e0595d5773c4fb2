/*
 * Implements an error as a type plus a shared pointer to read-only details, so copying one only
 * shares that pointer. The details of an outer error point to those of its cause, which forms the
 * chain. Since a type is held outside its own details, each link also records the type of the
 * error below it. GetCause joins the two into an ordinary Error again, and comparison, tracing and
 * WithCause descend the chain through it.
 */
#include <Orlex/Error.h>

#include <cstdio>

namespace Orlex {

struct Error::Details {
    std::string description;
    std::string filename;
    std::string buildDate;
    unsigned int line = 0;
    // Meaningful only while `cause` is set; a real cause may itself be Undefined, so HasCause
    // tests the pointer and not this value.
    ErrorType causeType = ErrorType::Undefined;
    std::shared_ptr<const Details> cause;  // null when there is no cause
};

namespace {
const char* const kEmpty = "";
}

// The details are allocated even for type Ok with empty texts. The cause's details are shared, not
// cloned, so adding a link costs the same at any depth.
Error::Error(ErrorType type, std::string description, std::string filename, unsigned int line,
             std::string buildDate, const Error* cause)
    : m_type(type) {
    auto d = std::make_shared<Details>();
    d->description = std::move(description);
    d->filename = std::move(filename);
    d->buildDate = std::move(buildDate);
    d->line = line;
    if (cause != nullptr) {
        d->causeType = cause->m_type;
        // A cause that is a plain success value still needs details to mark the link.
        d->cause = cause->m_details ? cause->m_details : std::make_shared<Details>();
    }
    // Stored as pointer to const only once filled in; copies can then share it without a lock.
    m_details = std::move(d);
}

const char* Error::GetDescription() const noexcept {
    return m_details ? m_details->description.c_str() : kEmpty;
}
const char* Error::GetFilename() const noexcept {
    return m_details ? m_details->filename.c_str() : kEmpty;
}
const char* Error::GetBuildDate() const noexcept {
    return m_details ? m_details->buildDate.c_str() : kEmpty;
}
unsigned int Error::GetLine() const noexcept {
    return m_details ? m_details->line : 0;
}

bool Error::HasCause() const noexcept {
    return m_details && m_details->cause;
}

// The result shares ownership of its details, so it stays valid after the outer error is
// destroyed.
Error Error::GetCause() const {
    if (!HasCause()) {
        return Error(ErrorType::Undefined, nullptr);
    }
    return Error(m_details->causeType, m_details->cause);
}

// With A caused by B, adding C first builds B caused by C, then a new A on top: A, B, C. The
// original chain is unchanged, and the recursion goes as deep as the chain is long.
Error Error::WithCause(const Error& cause) const {
    // Details are immutable and shared, so the chain is rebuilt link by link down to the end.
    Error own = HasCause() ? GetCause().WithCause(cause) : cause;
    return Error(m_type, GetDescription(), GetFilename(), GetLine(), GetBuildDate(), &own);
}

bool Error::operator==(const Error& other) const noexcept {
    const Error* a = this;
    const Error* b = &other;
    Error ca, cb;
    for (;;) {
        if (a->m_type != b->m_type || a->GetLine() != b->GetLine() ||
            std::string_view(a->GetDescription()) != b->GetDescription() ||
            std::string_view(a->GetFilename()) != b->GetFilename() ||
            std::string_view(a->GetBuildDate()) != b->GetBuildDate() ||
            a->HasCause() != b->HasCause()) {
            return false;
        }
        // Both sides agree on HasCause here, so testing one is enough.
        if (!a->HasCause()) {
            return true;
        }
        // From the second round on, `a` points at `ca` itself. GetCause finishes its result, with
        // its own reference, before the assignment drops the old link.
        ca = a->GetCause();
        cb = b->GetCause();
        a = &ca;
        b = &cb;
    }
}

// Build dates are left out and no newline ends the text. A plain success gives "Ok:  [:0]".
std::string Error::Trace() const {
    std::string out;
    const Error* e = this;
    Error next;
    for (;;) {
        out += ErrorTypeName(e->m_type);
        out += ": ";
        out += e->GetDescription();
        out += " [";
        out += e->GetFilename();
        out += ':';
        out += std::to_string(e->GetLine());
        out += ']';
        if (!e->HasCause()) {
            return out;
        }
        out += '\n';
        next = e->GetCause();
        e = &next;
    }
}

void Error::PrintErrorTrace() const {
    std::fprintf(stderr, "%s\n", Trace().c_str());
}

const char* ErrorTypeName(ErrorType type) noexcept {
    // Without a default case, a value outside the list falls through to "Unnamed"; a new
    // enumerator needs its own entry here.
    switch (type) {
#define ORLEX_NAME(n)  \
    case ErrorType::n: \
        return #n;
        ORLEX_NAME(Undefined)
        ORLEX_NAME(Ok)
        ORLEX_NAME(Failed)
        ORLEX_NAME(NotImplemented)
        ORLEX_NAME(FailedBusMasterConnection)
        ORLEX_NAME(NotConnected)
        ORLEX_NAME(InitFailed)
        ORLEX_NAME(NotInitialized)
        ORLEX_NAME(InvalidParameter)
        ORLEX_NAME(InvalidSettings)
        ORLEX_NAME(InvalidBuManager)
        ORLEX_NAME(MemoryAllocationFailed)
        ORLEX_NAME(LowLevelFailure)
        ORLEX_NAME(NotFound)
        ORLEX_NAME(FailedGuid)
        ORLEX_NAME(InvalidPacketSize)
        ORLEX_NAME(InvalidMode)
        ORLEX_NAME(NotInFormat7)
        ORLEX_NAME(NotSupported)
        ORLEX_NAME(Timeout)
        ORLEX_NAME(BusMasterFailed)
        ORLEX_NAME(InvalidGeneration)
        ORLEX_NAME(LutFailed)
        ORLEX_NAME(IidcFailed)
        ORLEX_NAME(StrobeFailed)
        ORLEX_NAME(TriggerFailed)
        ORLEX_NAME(PropertyFailed)
        ORLEX_NAME(PropertyNotPresent)
        ORLEX_NAME(RegisterFailed)
        ORLEX_NAME(ReadRegisterFailed)
        ORLEX_NAME(WriteRegisterFailed)
        ORLEX_NAME(IsochFailed)
        ORLEX_NAME(IsochAlreadyStarted)
        ORLEX_NAME(IsochNotStarted)
        ORLEX_NAME(IsochStartFailed)
        ORLEX_NAME(IsochRetrieveBufferFailed)
        ORLEX_NAME(IsochStopFailed)
        ORLEX_NAME(IsochSyncFailed)
        ORLEX_NAME(IsochBandwidthExceeded)
        ORLEX_NAME(ImageConversionFailed)
        ORLEX_NAME(ImageLibraryFailure)
        ORLEX_NAME(BufferTooSmall)
        ORLEX_NAME(ImageConsistencyError)
        ORLEX_NAME(IncompatibleDriver)
#undef ORLEX_NAME
    }
    return "Unnamed";
}

}  // namespace Orlex
