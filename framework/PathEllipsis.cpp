#include "framework/PathEllipsis.h"

std::string FitPathEllipsis(const std::string& text, size_t width) {
    static const std::string kEllipsis = "...";
    if (text.size() <= width) return text;
    if (width <= kEllipsis.size()) return kEllipsis.substr(0, width);
    size_t lastSeparator = text.find_last_of("\\/");
    std::string tail = lastSeparator == std::string::npos ? text : text.substr(lastSeparator);
    size_t room = width - kEllipsis.size();
    if (tail.size() >= room) return kEllipsis + tail.substr(tail.size() - room);
    return text.substr(0, room - tail.size()) + kEllipsis + tail;
}
