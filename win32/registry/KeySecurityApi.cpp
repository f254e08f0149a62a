// RegSetKeySecurity: a new access list for a key, reduced to what it grants the program.
#include <optional>
#include <string>

#include "acl/DaclAccess.h"
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "registry/Registry.h"
#include "win32/acl.h"
#include "win32/errors.h"

LONG WINAPI RegSetKeySecurity(HKEY hKey, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    if (descriptor == nullptr) return ERROR_INVALID_PARAMETER;
    // The audit list needs a privilege that no key handle carries; owner and group need
    // WRITE_OWNER. Neither changes what a machine image does.
    if ((information & SACL_SECURITY_INFORMATION) != 0) return ERROR_ACCESS_DENIED;
    if ((information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0) {
        if (const LONG error = win32::TheRegistry().CheckKeyRights(hKey, WRITE_OWNER); error != ERROR_SUCCESS) {
            return error;
        }
    }
    if ((information & DACL_SECURITY_INFORMATION) == 0) return ERROR_SUCCESS;

    const win32::ProcessToken token = win32::HasCurrentMachine() ? win32::CurrentMachine().Config().token
                                                                 : win32::AdministratorToken("");
    const std::optional<REGSAM> granted = win32::KeyRightsGranted(descriptor, token);
    if (!granted) return ERROR_INVALID_SECURITY_DESCR;
    std::string keyPath;
    const LONG result = win32::TheRegistry().SetKeyAccess(hKey, *granted, keyPath);
    if (result == ERROR_SUCCESS && win32::HasCurrentMachine()) {
        win32::CurrentMachine().Record({{"event", "RegSetKeySecurity"}, {"key", keyPath}, {"granted", *granted}});
    }
    return result;
}

WIN32_EXPORT("ADVAPI32.DLL", RegSetKeySecurity);
