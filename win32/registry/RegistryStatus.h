// The outcome of setting up the registry (mounting a hive, adding an alias): a Win32 error
// code for the program and a message for a person.
#pragma once

#include <string>
#include <utility>

#include "win32/types.h"
#include "win32/errors.h"

namespace win32 {

class [[nodiscard]] RegistryStatus {
public:
    static RegistryStatus Success() { return RegistryStatus(ERROR_SUCCESS, {}); }
    static RegistryStatus Failure(LONG code, std::string message) {
        return RegistryStatus(code, std::move(message));
    }

    bool Ok() const { return code_ == ERROR_SUCCESS; }
    LONG Code() const { return code_; }
    const std::string& Message() const { return message_; }

private:
    RegistryStatus(LONG code, std::string message) : code_(code), message_(std::move(message)) {}

    LONG code_;
    std::string message_;
};

}  // namespace win32
