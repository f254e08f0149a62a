// A control library in the maker's manner for the Wine test: its pause and resume entry points
// (exported under the maker's names by ResidentLibrary.def) each append one line to
// C:\resident.txt, saying which was called and whether the threat file C:\Tools\probe.exe was
// still there, so that the test sees the order of the calls and where the walk came between.
#include <windows.h>

namespace {

void AppendCall(const char* call) {
    char line[64];
    bool present = GetFileAttributesA("C:\\Tools\\probe.exe") != INVALID_FILE_ATTRIBUTES;
    int length = wsprintfA(line, "%s %s\r\n", call, present ? "present" : "absent");
    HANDLE file = CreateFileA("C:\\resident.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" INT_PTR WINAPI ResidentPause() {
    AppendCall("pause");
    return 0;
}

extern "C" INT_PTR WINAPI ResidentResume() {
    AppendCall("resume");
    return 0;
}
