#include "app/ArgumentLine.h"

#include <cctype>
#include <cstring>

namespace {

// The switches whose value ParseCommandLine takes without the quotes around it. No switch read
// before them begins like one of them, so a token that begins with one is read as that switch.
const char* const kQuotableSwitches[] = {"/LOG=", "/EXCLUDE=", "/REPORT=", "/QUARANTINE=", "/RESTORE="};
const char kQuotableSwitchNames[] = "/LOG=, /REPORT=, /EXCLUDE=, /QUARANTINE= or /RESTORE=";

size_t QuotableSwitchLength(const std::string& argument) {
    for (const char* name : kQuotableSwitches) {
        const size_t length = std::strlen(name);
        if (argument.size() < length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = std::toupper(static_cast<unsigned char>(argument[i])) == name[i];
        if (same) return length;
    }
    return 0;
}

bool HasQuotes(const std::string& value) { return value.size() >= 2 && value.front() == '"' && value.back() == '"'; }

// The token that carries `argument`; empty, with `error` set, when no token can.
std::string TokenOf(const std::string& argument, std::string& error) {
    if (argument.find_first_of(" \"") == std::string::npos) return argument;
    const size_t name = QuotableSwitchLength(argument);
    if (name == 0) {
        error = "\"" + argument + "\" is not one switch: only the value of " + kQuotableSwitchNames +
                " may hold a blank or be quoted; give each switch as an argument of its own";
        return {};
    }
    std::string value = argument.substr(name);
    // Quotes around the whole value are the Windows way of writing it, and not part of it.
    if (HasQuotes(value)) value = value.substr(1, value.size() - 2);
    if (value.find('"') != std::string::npos) {
        error = "the value of " + argument.substr(0, name) + " holds a double quote, which no file name can hold: " +
                argument;
        return {};
    }
    return argument.substr(0, name) + '"' + value + '"';
}

}  // namespace

ArgumentLine CommandLineOfArguments(const std::string& program, const std::vector<std::string>& arguments) {
    ArgumentLine result{program, {}};
    for (const std::string& argument : arguments) {
        const std::string token = TokenOf(argument, result.error);
        if (!result.error.empty()) return result;
        result.line += ' ' + token;
    }
    return result;
}
