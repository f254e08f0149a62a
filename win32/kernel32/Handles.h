// Kernel objects behind HANDLE values: files, semaphores and whatever later parts of the layer add.
#pragma once

#include <memory>

#include "win32/types.h"

namespace win32 {

struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE NewHandle(std::unique_ptr<KernelObject> object);
KernelObject* LookupHandle(HANDLE handle);
// Destroys the object; false when the handle is not open.
bool CloseKernelHandle(HANDLE handle);

template <class Object>
Object* LookupHandleAs(HANDLE handle) {
    return dynamic_cast<Object*>(LookupHandle(handle));
}

}  // namespace win32
