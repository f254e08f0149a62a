// The report's word on what the run could not cover (app/Shortfalls.h): the member "shortfalls",
// written only when there is any, as docs/report.md describes.
#pragma once

#include "app/JsonWriter.h"

void WriteShortfalls(JsonWriter& json);
