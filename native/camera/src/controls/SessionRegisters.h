/*
 * Adapts a camera session to the RegisterAccess interface. Single quadlets are addressed by an
 * offset to which the command base is added, whereas blocks take a full address that is passed on
 * unchanged. A failing access is counted in the borrowed failure counters and returned as a read
 * or write error with the session's error as its cause. The object owns neither the session nor
 * the counters and must not outlive them.
 */
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <Orlex/Transport.h>

#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/ControlModel.h"
#include "native/camera/src/controls/RegisterMap.h"

namespace Orlex::detail {

// Register access through a session; offsets are from the command base.
class SessionRegisters final : public RegisterAccess {
  public:
    SessionRegisters(Session& session, CameraCore::RegisterFailures& failures)
        : m_session(session), m_failures(failures) {}

    Error Read(uint32_t offset, uint32_t* value) override {
        if (Error e = m_session.ReadRegister(regs::kCommandBase + offset, value);
            e != ErrorType::Ok) {
            ++m_failures.reads;
            return ORLEX_ERROR(ErrorType::ReadRegisterFailed,
                               "reading register " + Hex(offset) + " failed", &e);
        }
        return {};
    }
    Error Write(uint32_t offset, uint32_t value) override {
        if (Error e = m_session.WriteRegister(regs::kCommandBase + offset, value);
            e != ErrorType::Ok) {
            ++m_failures.writes;
            return ORLEX_ERROR(ErrorType::WriteRegisterFailed,
                               "writing register " + Hex(offset) + " failed", &e);
        }
        return {};
    }
    Error ReadBlock(uint64_t address, std::span<uint32_t> out) override {
        // The session moves bytes, so a block goes through a buffer of four bytes per quadlet;
        // `out` is filled after the whole read has succeeded.
        std::vector<uint8_t> bytes(out.size() * 4);
        if (Error e = m_session.ReadMemory(address, bytes); e != ErrorType::Ok) {
            ++m_failures.reads;
            return ORLEX_ERROR(ErrorType::ReadRegisterFailed,
                               "reading " + std::to_string(out.size()) + " quadlets at " +
                                   Hex(address) + " failed",
                               &e);
        }
        // An empty span may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!out.empty()) {
            std::memcpy(out.data(), bytes.data(), bytes.size());
        }
        return {};
    }
    Error WriteBlock(uint64_t address, std::span<const uint32_t> in) override {
        std::vector<uint8_t> bytes(in.size() * 4);
        if (!in.empty()) {
            std::memcpy(bytes.data(), in.data(), bytes.size());
        }
        if (Error e = m_session.WriteMemory(address, bytes); e != ErrorType::Ok) {
            ++m_failures.writes;
            return ORLEX_ERROR(
                ErrorType::WriteRegisterFailed,
                "writing " + std::to_string(in.size()) + " quadlets at " + Hex(address) + " failed",
                &e);
        }
        return {};
    }

    static std::string Hex(uint64_t v) {
        // A 64-bit value needs at most 16 digits, with prefix and terminator 19 characters.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
        return text;
    }

  private:
    Session& m_session;
    CameraCore::RegisterFailures& m_failures;
};

}  // namespace Orlex::detail
