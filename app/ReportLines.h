// Formatting one line into MessageBuffer and writing it, in one call.
#pragma once

// To the log and the summary text.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// To the log only; nothing when the run's buffers are gone.
void LogOnly(const char* text);
