// Shortening a path for a one-line display, as DrawText's path ellipsis does: the end of the path
// (its file name) is kept, and the middle gives way to "...".
#pragma once

#include <string>

// Fits `text` into `width` characters. A text that fits is returned as it is.
std::string FitPathEllipsis(const std::string& text, size_t width);
