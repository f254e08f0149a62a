// scanner-rules NDB_FILE YARA_FILE: writes the threat's file signatures, in plain form, as a
// ClamAV body-signature database and as YARA rules, each signature at its exact place, so that
// the peer scanners look for what the floor and Mendrix look for. Run at benchmark time into the
// work folder; the output holds the plain patterns and must not be committed.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/PlainSignatures.h"

namespace {

std::string Hex(const PlainPattern& pattern) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i) {
        if (pattern.wildcard[i]) {
            text += "??";
        } else {
            text += digits[pattern.bytes[i] >> 4];
            text += digits[pattern.bytes[i] & 15];
        }
    }
    return text;
}

// The size below which the pattern's place lies outside the file: the scan's own bound.
std::uint32_t ImpliedMinimum(const PlainPattern& pattern) {
    return pattern.fromStart ? pattern.offset + static_cast<std::uint32_t>(pattern.bytes.size()) : pattern.offset;
}

// ClamAV: Name:TargetType:Offset:HexSignature, with "EOF-n" for places counted from the end and
// "n,maxshift" for a pattern that may lie anywhere in its window.
std::string ClamLine(int number, const PlainSignature& signature) {
    if (signature.patterns.size() != 1)
        throw std::runtime_error("signature " + std::to_string(number) +
                                 " has more than one slot; a .ndb line holds one pattern");
    const PlainPattern& pattern = signature.patterns[0];
    if (signature.minimumSize > ImpliedMinimum(pattern))
        throw std::runtime_error("signature " + std::to_string(number) +
                                 " needs a larger file than its pattern's place; a .ndb line cannot say so");
    std::string offset = pattern.fromStart ? std::to_string(pattern.offset) : "EOF-" + std::to_string(pattern.offset);
    const std::uint32_t shift = pattern.window - static_cast<std::uint32_t>(pattern.bytes.size());
    if (shift != 0) offset += "," + std::to_string(shift);
    return "Bench.Tolvane.File" + std::to_string(number) + ":0:" + offset + ":" + Hex(pattern) + "\n";
}

std::string YaraRule(int number, const PlainSignature& signature) {
    std::string strings, condition = "filesize >= " + std::to_string(signature.minimumSize);
    for (std::size_t i = 0; i < signature.patterns.size(); ++i) {
        const PlainPattern& pattern = signature.patterns[i];
        const std::string name = "$p" + std::to_string(i);
        strings += "    " + name + " = { " + Hex(pattern) + " }\n";
        const std::string start =
            pattern.fromStart ? std::to_string(pattern.offset) : "filesize - " + std::to_string(pattern.offset);
        const std::uint32_t shift = pattern.window - static_cast<std::uint32_t>(pattern.bytes.size());
        condition += " and " + name + (shift == 0 ? " at " + start
                                                   : " in (" + start + ".." + start + " + " + std::to_string(shift) + ")");
    }
    return "rule tolvane_file_" + std::to_string(number) + "\n{\n  strings:\n" + strings + "  condition:\n    " +
           condition + "\n}\n\n";
}

void WriteText(const char* file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: scanner-rules NDB_FILE YARA_FILE\n"
                     "Writes the threat's file signatures in plain form for clamscan and yara.\n");
        return 2;
    }
    try {
        const auto signatures = PlainFileSignatures(*TolvaneDefinition().FileSignatures);
        std::string ndb, yara;
        for (std::size_t s = 0; s < signatures.size(); ++s) {
            ndb += ClamLine(static_cast<int>(s + 1), signatures[s]);
            yara += YaraRule(static_cast<int>(s + 1), signatures[s]);
        }
        WriteText(argv[1], ndb);
        WriteText(argv[2], yara);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scanner-rules: %s\n", error.what());
        return 1;
    }
    return 0;
}
