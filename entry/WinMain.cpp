// The Windows program: the application object and the entry that runs it.
#include <windows.h>

#include "app/RemovalApp.h"

namespace {
CRemovalApp removalApp;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunApplication(); }
