// Locking the computer's shares down after a removal, so that the worm cannot come back through
// them. Each variant sets `found` and `secured` (the counts of the summary) and writes nothing to
// the log.
#pragma once

#include "win32api.h"

// The NT family. With `fix`: every share that is open to everyone (its list is exactly Everyone
// with full control) gets a descriptor that admits the Administrators group only; any other
// share keeps the descriptor it had. Then the hidden drive shares C$ to Z$ get that descriptor
// too, or with `deleteAdministrative` are deleted. A share counts as secured when the run leaves
// it admitting the Administrators only. A share whose descriptor cannot be read is not known to
// be open and keeps the Administrators-only descriptor: it is never left without one. Returns 1
// when the drive shares were reached, else 0.
int SecureSharesNT(int* found, int* secured, int fix, int deleteAdministrative);

// The 9x family. With `fix`: every share without passwords, apart from the hidden drive shares,
// gets the first 8 characters of `readWritePassword` and `readOnlyPassword` in upper case as
// its passwords; a share that has one of the two keeps both. A share counts as secured when it
// receives a password. With `deleteAdministrative`: the hidden drive shares C$ to Z$ are deleted.
// Returns 1 when the share list could be opened, else 0.
int SecureShares9x(int* found, int* secured, const char* readWritePassword, const char* readOnlyPassword, int fix,
                   int deleteAdministrative);
