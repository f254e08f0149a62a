// The drives of the machine, as machine.json lists them: their root strings and their types.
#include <cstring>
#include <string>

#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

using namespace win32;

DWORD WINAPI GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    std::string strings;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (CurrentMachine().Drive(letter) == nullptr) continue;
        strings += letter;
        strings += ":\\";
        strings += '\0';
    }
    // The list ends with an empty string; the result counts it only when it does not fit.
    if (buffer == nullptr || strings.size() + 1 > size) return static_cast<DWORD>(strings.size() + 1);
    std::memcpy(buffer, strings.data(), strings.size());
    buffer[strings.size()] = '\0';
    return static_cast<DWORD>(strings.size());
}

UINT WINAPI GetDriveTypeA(LPCSTR rootPathName) {
    const Machine& machine = CurrentMachine();
    std::string root = rootPathName != nullptr ? rootPathName : machine.Config().currentDirectory.substr(0, 3);
    // A root is "X:\"; anything longer or without its backslash names no root.
    bool isRoot = (root.size() == 3 && root[1] == ':' && (root[2] == '\\' || root[2] == '/')) ||
                  (root.size() == 2 && root[1] == ':');
    const DriveConfig* drive = isRoot ? machine.Drive(root[0]) : nullptr;
    if (drive == nullptr) return DRIVE_NO_ROOT_DIR;
    switch (drive->kind) {
        case DriveKind::Fixed: return DRIVE_FIXED;
        case DriveKind::Remote: return DRIVE_REMOTE;
        case DriveKind::Removable: return DRIVE_REMOVABLE;
        case DriveKind::CdRom: return DRIVE_CDROM;
    }
    return DRIVE_UNKNOWN;
}

WIN32_EXPORT("KERNEL32.DLL", GetLogicalDriveStringsA);
WIN32_EXPORT("KERNEL32.DLL", GetDriveTypeA);
