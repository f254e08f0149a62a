// Key access lists, reduced to what they grant this process. A key without a list of its own
// grants everything, as the default lists of a Windows installation grant administrators; a
// machine can deny rights on chosen keys (machine.json "registryAccess"), and RegSetKeySecurity
// replaces a key's list.
#pragma once

#include <map>
#include <string>

#include "registry/KeyPath.h"
#include "win32/types.h"

namespace win32 {

// Every right a key can grant.
REGSAM AllKeyRights();

class KeyAccessTable {
public:
    // Keys are named by their canonical path (aliases applied, control sets by number).
    void Set(const KeyPath& key, REGSAM granted);
    REGSAM Granted(const KeyPath& key) const;
    // A machine can make the writes to a key's values fail with an error code, as when a hive
    // cannot grow; ERROR_SUCCESS for the keys that take writes.
    void SetWriteFault(const KeyPath& key, LONG error);
    LONG WriteFault(const KeyPath& key) const;
    // A deleted key takes its list, and those of the keys below it, along: a new key of the same
    // name starts with the default list.
    void ForgetTree(const KeyPath& key);
    void Clear();

private:
    std::map<std::string, REGSAM> granted_;  // by the folded path
    std::map<std::string, LONG> writeFaults_;
};

}  // namespace win32
