// A .reg file that cannot be read or applied; the message names the line (and the file when
// it was read from one) and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace regfile {

class RegFileError : public std::runtime_error {
public:
    RegFileError(const std::string& message, int line) : std::runtime_error(message), line_(line) {}

    // 0 when the failure concerns no particular line.
    int Line() const { return line_; }

private:
    int line_;
};

}  // namespace regfile
