// What every list of the snapshot library shares: data counted by the cursors on it, the index
// movement over it, address ranges searched by halves, and the text caches of name accessors.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "processes/SnapshotCursor.h"

// Snapshot data lives as long as a cursor stands on it; cursors of one thread only touch it, so
// the count is a plain one.
class SnapshotData {
public:
    virtual ~SnapshotData() = default;
    void AddReference() { ++references_; }
    void DropReference() {
        if (--references_ == 0) delete this;
    }
    virtual DWORD ElementCount() const = 0;

private:
    DWORD references_ = 0;
};

// The index movement of a list over `Data`; subclasses add the element accessors of `Interface`.
template <typename Interface, typename Data>
class ListCursor : public Interface {
public:
    explicit ListCursor(Data* data) : data_(data) { data_->AddReference(); }

    void Release() override { delete this; }
    bool IsEmpty() override { return Count() == 0; }
    bool IsFirst() override { return index_ == 0; }
    bool IsLast() override { return Count() == index_ + 1; }
    bool MoveNext() override {
        if (index_ + 1 >= Count()) return false;
        ++index_;
        return true;
    }
    bool MovePrev() override {
        if (index_ == 0) return false;
        --index_;
        return true;
    }
    bool MoveFirst() override {
        index_ = 0;
        return true;
    }
    bool MoveLast() override {
        if (Count() == 0) return false;
        index_ = Count() - 1;
        return true;
    }
    DWORD Count() override { return data_->ElementCount(); }

protected:
    ~ListCursor() override { data_->DropReference(); }
    Data* data_;
    DWORD index_ = 0;
};

// Hands a new list to its caller standing on its first element, or releases it when it is empty.
template <typename Cursor>
Cursor* NonEmptyOrNull(Cursor* list) {
    if (list != nullptr && list->IsEmpty()) {
        list->Release();
        return nullptr;
    }
    return list;
}

// Builds a cursor without letting a failed allocation escape: the caller sees null.
template <typename Cursor, typename... Arguments>
Cursor* NewCursor(Arguments&&... arguments) {
    return new (std::nothrow) Cursor(static_cast<Arguments&&>(arguments)...);
}

struct AddressRange {
    ULONG_PTR Base;
    ULONG_PTR Size;
};

// Index of the range of `ranges` (sorted by base, not overlapping) that holds `address`; -1 if none.
long FindRange(const std::vector<AddressRange>& ranges, ULONG_PTR address);

// Text of an accessor, kept by the cursor until its next call; never shrinks.
class TextCache {
public:
    // Room for at least `size` bytes; false (and no room at all) when it cannot be had.
    bool Reserve(std::size_t size);
    char* Text() { return text_.data(); }
    std::size_t Capacity() const { return text_.size(); }
    long Index = -1;

private:
    std::vector<char> text_;
};

// Writes `characters` UTF-16 characters of `wide`, up to the first null one, into `out` as ANSI
// text cut to `capacity` bytes with its terminator.
void NarrowText(const WCHAR* wide, std::size_t characters, char* out, std::size_t capacity);
