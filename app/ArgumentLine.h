// The Windows command line of a program that is handed its arguments apart: each argument becomes
// one token of the line, whatever it holds, so that ParseCommandLine reads back exactly those
// switches. A value with blanks is written in quotes (/EXCLUDE="C:\MY FILES"), the one way the
// line can carry a blank inside a token.
#pragma once

#include <string>
#include <vector>

struct ArgumentLine {
    std::string line;   // the program's name, then one token per argument
    std::string error;  // the first argument the line cannot carry whole, and why; empty when none
};

// An argument may hold blanks only in the value of a switch whose value may be quoted (/LOG=,
// /REPORT=, /EXCLUDE=, /QUARANTINE=, /RESTORE=), and a double quote only around such a value, as
// Windows writes it. Anything else would end its token early or swallow the next argument.
ArgumentLine CommandLineOfArguments(const std::string& program, const std::vector<std::string>& arguments);
