// IsBadStringPtr: whether a string can be read up to its terminator or a number of characters.
// The string is read under a fault guard, as Windows reads it under an exception handler; a drive
// walk probes every path it builds, so the probe makes no system call. Readability is a property
// of whole pages: one touch of each page the string reaches tells it, and the terminator is then
// looked for with plain reads.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "kernel32/Exports.h"
#include "kernel32/FaultGuard.h"
#include "win32/kernel32.h"

namespace {

template <typename Char>
struct Probe {
    const Char* text;
    UINT_PTR maximum;
    std::uintptr_t end;  // just past the last byte the probe may read
};

std::uintptr_t PageSize() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Whether a terminator is among the first `count` characters, all on readable memory.
bool HoldsTerminator(const char* text, UINT_PTR count) { return std::memchr(text, 0, count) != nullptr; }

// Four characters at a time once aligned: a path is probed on every call that takes one.
bool HoldsTerminator(const char16_t* text, UINT_PTR count) {
    const char16_t* end = text + count;
    while (text < end && reinterpret_cast<std::uintptr_t>(text) % sizeof(std::uint64_t) != 0) {
        if (*text == 0) return true;
        ++text;
    }
    constexpr std::uint64_t kLows = 0x0001000100010001;
    constexpr std::uint64_t kHighs = 0x8000800080008000;
    while (end - text >= 4) {
        std::uint64_t word = 0;
        std::memcpy(&word, text, sizeof word);
        if (((word - kLows) & ~word & kHighs) != 0) break;
        text += 4;
    }
    for (; text < end; ++text)
        if (*text == 0) return true;
    return false;
}

template <typename Char>
BOOL ReadsToTheEnd(void* context) {
    const auto* probe = static_cast<const Probe<Char>*>(context);
    const Char* text = probe->text;
    UINT_PTR left = probe->maximum;
    while (left != 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(text);
        const std::uintptr_t pageEnd = (at | (PageSize() - 1)) + 1;
        UINT_PTR count = (pageEnd - at) / sizeof(Char);  // the characters wholly on this page
        if (count == 0) {
            // A character that runs onto the next page is read as a whole.
            if (*reinterpret_cast<const volatile Char*>(text) == 0) return TRUE;
            count = 1;
        } else {
            if (count > left) count = left;
            static_cast<void>(*reinterpret_cast<const volatile char*>(text));
            if (HoldsTerminator(text, count)) return TRUE;
        }
        text += count;
        left -= count;
    }
    return TRUE;
}

template <typename Char>
bool InsideProbe(const void* address, void* context) {
    const auto* probe = static_cast<const Probe<Char>*>(context);
    auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= reinterpret_cast<std::uintptr_t>(probe->text) && at < probe->end;
}

template <typename Char>
BOOL IsBadString(const Char* text, UINT_PTR maximum) {
    if (maximum == 0) return FALSE;
    if (text == nullptr) return TRUE;
    auto begin = reinterpret_cast<std::uintptr_t>(text);
    std::uintptr_t room = (std::numeric_limits<std::uintptr_t>::max() - begin) / sizeof(Char);
    std::uintptr_t end = maximum > room ? std::numeric_limits<std::uintptr_t>::max() : begin + maximum * sizeof(Char);
    Probe<Char> probe{text, maximum, end};
    return win32::ReadUnderGuard(ReadsToTheEnd<Char>, &probe, InsideProbe<Char>) ? FALSE : TRUE;
}

}  // namespace

BOOL WINAPI IsBadStringPtrA(LPCSTR text, UINT_PTR maximum) { return IsBadString(text, maximum); }

BOOL WINAPI IsBadStringPtrW(LPCWSTR text, UINT_PTR maximum) { return IsBadString(text, maximum); }

WIN32_EXPORT("KERNEL32.DLL", IsBadStringPtrA);
WIN32_EXPORT("KERNEL32.DLL", IsBadStringPtrW);
