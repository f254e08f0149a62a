// An owning, ordered list of paths: each element is a copy of the added string, wide (UTF-16) on
// the NT family and ANSI on the 9x family, as the caller says. Duplicates stay.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "win32api.h"

class PathList {
public:
    // Appends a copy of `path`: a zero-terminated WCHAR string when `wide`, else a char string.
    void Add(const void* path, bool wide);
    std::size_t Count() const { return paths_.size(); }
    // The element at `index` (zero-based), or null when out of range.
    const void* GetAt(std::size_t index) const;
    const void* First() const { return GetAt(0); }
    void Clear() { paths_.clear(); }

private:
    std::vector<std::variant<std::string, std::u16string>> paths_;
};
