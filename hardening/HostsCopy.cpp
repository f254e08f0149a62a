#include <cstring>

#include "hardening/HostsFile.h"

namespace {

constexpr std::size_t kPieceSize = 1024;

// Reads the next piece of a line as fgets would (up to a line feed, which it keeps, or 1023
// characters), but counts what it read: the threat can put zero bytes into the file, and a piece
// measured as a C string would lose the rest of its line and its line end.
std::size_t ReadPiece(std::FILE* hosts, char (&piece)[kPieceSize]) {
    std::size_t length = 0;
    while (length < kPieceSize - 1) {
        const int c = std::getc(hosts);
        if (c == EOF) break;
        piece[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    piece[length] = '\0';
    return length;
}

}  // namespace

bool CopyHostsWithoutWormLines(std::FILE* hosts, std::FILE* copy, int* neededChange) {
    const ThreatDefinition& definition = Threat();
    char piece[kPieceSize];
    bool lineStart = true;
    bool dropping = false;
    for (std::size_t length = ReadPiece(hosts, piece); length != 0; length = ReadPiece(hosts, piece)) {
        // A zero byte ends the text the check reads; the bytes after it go or stay with their line.
        if (lineStart) {
            dropping = IsBlockedHostsLine(piece, definition);
            if (dropping) ++*neededChange;
        }
        lineStart = piece[length - 1] == '\n';
        if (!dropping && copy != nullptr && std::fwrite(piece, 1, length, copy) != length) return false;
    }
    return !std::ferror(hosts);
}
