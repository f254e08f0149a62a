// The machine-readable report of a run (/REPORT=<path>): one JSON document with the program, the
// computer, the times, the options, the outcome, the counters and every action of the log. Its
// format is described in docs/report.md.
#pragma once

#include <string>

#include "app/Outcome.h"
#include "app/RunOptions.h"

// Notes when the run begins.
void MarkRunStart();

// The report's document for the run so far.
std::string RunReportText(const RunOptions& options, const RunFacts& facts);

// Writes the report to options.ReportFileName: a temporary file beside it, flushed, then renamed
// over it, so that a reader never finds half a report. A failure is logged with its reason.
void WriteRunReport(const RunOptions& options, const RunFacts& facts);

// The report this process tried to write ("" when none), and the Windows error that kept it from
// being written (0 when it was written).
const std::string& AttemptedReportFileName();
DWORD ReportWriteError();
