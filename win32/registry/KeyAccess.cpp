#include "registry/KeyAccess.h"

#include "hive/NameFolding.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace win32 {
namespace {

std::string FoldedPath(const KeyPath& key) { return hive::FoldName(JoinKeyPath(key)); }

}  // namespace

REGSAM AllKeyRights() { return KEY_ALL_ACCESS; }

void KeyAccessTable::Set(const KeyPath& key, REGSAM granted) { granted_[FoldedPath(key)] = granted & AllKeyRights(); }

REGSAM KeyAccessTable::Granted(const KeyPath& key) const {
    const auto found = granted_.find(FoldedPath(key));
    return found == granted_.end() ? AllKeyRights() : found->second;
}

void KeyAccessTable::SetWriteFault(const KeyPath& key, LONG error) { writeFaults_[FoldedPath(key)] = error; }

LONG KeyAccessTable::WriteFault(const KeyPath& key) const {
    const auto found = writeFaults_.find(FoldedPath(key));
    return found == writeFaults_.end() ? ERROR_SUCCESS : found->second;
}

void KeyAccessTable::ForgetTree(const KeyPath& key) {
    const std::string folded = FoldedPath(key);
    granted_.erase(folded);
    const std::string below = folded + '\\';
    for (auto entry = granted_.lower_bound(below); entry != granted_.end() && entry->first.starts_with(below);) {
        entry = granted_.erase(entry);
    }
}

void KeyAccessTable::Clear() {
    granted_.clear();
    writeFaults_.clear();
}

}  // namespace win32
