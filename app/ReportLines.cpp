#include "app/ReportLines.h"

#include <cstdarg>
#include <cstdio>

#include "app/Log.h"

void Report(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(MessageBuffer, kMaxLineLength + 1, format, arguments);
    va_end(arguments);
    ReportLine();
}

void LogOnly(const char* text) {
    if (!RunBuffersAllocated()) return;
    std::snprintf(MessageBuffer, kMaxLineLength + 1, "%s", text);
    WriteLogLine();
}
