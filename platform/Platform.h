// Which Windows the program runs on, its boot mode, and the registry string reads made before
// the late-bound functions exist.
#pragma once

#include "win32api.h"

struct PlatformFlagSet {
    int IsNT = 0;
    int Is9x = 0;
    int IsNT4 = 0;
    int IsWin2000 = 0;
    int IsWinME = 0;
};

// Set by IdentifyPlatform, never cleared.
extern PlatformFlagSet PlatformFlags;

// Non-zero when the Windows being cleaned is offline: its drive is cleaned from another system, so
// nothing of that Windows runs or holds a file, and what would wait for its next start is done at
// once. Set by the program's entry point before the run; the Windows program runs on the Windows
// it cleans and leaves it 0.
extern int OfflineSystem;

// Fills PlatformFlags; non-zero for a version this program knows.
int IdentifyPlatform();
// Asks the system itself, without PlatformFlags.
int IsNTSystem();
// The major version of the Windows being cleaned, asked of the system; 0 when it does not say.
DWORD WindowsMajorVersion();
// Non-zero when the current boot mode satisfies `required` (0 normal, 1 safe, 2 safe with network).
int CheckBootMode(int required);

constexpr DWORD kRegistryStringBufferSize = 1024;
// Reads one value into a caller's buffer of kRegistryStringBufferSize bytes; 1 on success.
int ReadRegistryString(HKEY root, const char* subKey, const char* valueName, char* buffer);
