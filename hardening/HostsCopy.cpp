#include <cstring>

#include "hardening/HostsFile.h"

bool CopyHostsWithoutWormLines(std::FILE* hosts, std::FILE* copy, int* neededChange) {
    const ThreatDefinition& definition = Threat();
    char piece[1024];
    bool lineStart = true;
    bool dropping = false;
    while (std::fgets(piece, sizeof piece, hosts) != nullptr) {
        if (lineStart) {
            dropping = IsBlockedHostsLine(piece, definition);
            if (dropping) *neededChange = 1;
        }
        lineStart = std::strchr(piece, '\n') != nullptr;
        if (!dropping && std::fputs(piece, copy) == EOF) return false;
    }
    return true;
}
