#include "app/PathList.h"

void PathList::Add(const void* path, bool wide) {
    if (wide) {
        const auto* text = static_cast<const WCHAR*>(path);
        std::u16string copy;
        for (; *text != 0; ++text) copy.push_back(static_cast<char16_t>(*text));
        paths_.emplace_back(std::move(copy));
    } else {
        paths_.emplace_back(std::string(static_cast<const char*>(path)));
    }
}

const void* PathList::GetAt(std::size_t index) const {
    if (index >= paths_.size()) return nullptr;
    if (const auto* narrow = std::get_if<std::string>(&paths_[index])) return narrow->c_str();
    return std::get<std::u16string>(paths_[index]).c_str();
}
