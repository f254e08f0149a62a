// A control library in the maker's manner for the Wine test: its pause and resume entry points
// (exported under the maker's names by ResidentLibrary.def) each append one line to
// C:\resident.txt, so that the test sees which was called and in which order.
#include <windows.h>

namespace {

void AppendLine(const char* line, DWORD length) {
    HANDLE file = CreateFileA("C:\\resident.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, length, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" INT_PTR WINAPI ResidentPause() {
    AppendLine("pause\r\n", 7);
    return 0;
}

extern "C" INT_PTR WINAPI ResidentResume() {
    AppendLine("resume\r\n", 8);
    return 0;
}
