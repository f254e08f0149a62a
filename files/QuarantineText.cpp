#include "files/QuarantineText.h"

#include <cstdio>

#include "files/FileText.h"

std::string ManifestPathOf(const char* path) { return path; }

std::string ManifestPathOf(const WCHAR* path) {
    if (HasLongPathPrefix(path)) path += kLongPathPrefixLength;
    int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();
    return text;
}

std::basic_string<WCHAR> WidePathOf(const std::string& manifestPath) {
    int size = MultiByteToWideChar(CP_UTF8, 0, manifestPath.c_str(), -1, nullptr, 0);
    if (size <= 1) return {};
    std::basic_string<WCHAR> path(FileText<WCHAR>::LongPathPrefix);
    path.resize(kLongPathPrefixLength + static_cast<size_t>(size));
    if (MultiByteToWideChar(CP_UTF8, 0, manifestPath.c_str(), -1, path.data() + kLongPathPrefixLength, size) == 0)
        return {};
    path.pop_back();
    return path;
}

std::string ErrorText(const char* what, DWORD error) {
    const char* plain = nullptr;
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: plain = "the disk is full"; break;
        case ERROR_SHARING_VIOLATION: plain = "another program has it open"; break;
        case ERROR_ACCESS_DENIED: plain = "access is denied"; break;
        case ERROR_FILE_NOT_FOUND: plain = "the file is not there"; break;
        case ERROR_PATH_NOT_FOUND: plain = "the folder is not there"; break;
        case ERROR_WRITE_PROTECT: plain = "the disk is write-protected"; break;
        default: break;
    }
    char detail[96];
    if (plain != nullptr) {
        std::snprintf(detail, sizeof detail, " (error %lu: %s)", static_cast<unsigned long>(error), plain);
    } else {
        std::snprintf(detail, sizeof detail, " (error %lu)", static_cast<unsigned long>(error));
    }
    return what + std::string(detail);
}
