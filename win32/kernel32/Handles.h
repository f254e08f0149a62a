// Kernel objects behind HANDLE values: files, semaphores and whatever later parts of the layer add.
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>

#include "win32/types.h"

namespace win32 {

struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE NewHandle(std::unique_ptr<KernelObject> object);
KernelObject* LookupHandle(HANDLE handle);
// Destroys the object; false when the handle is not open.
bool CloseKernelHandle(HANDLE handle);

// An object of a final class is told by its exact type, which costs less than a cast; the
// functions on files look up a handle on every call.
template <class Object>
Object* LookupHandleAs(HANDLE handle) {
    KernelObject* object = LookupHandle(handle);
    if constexpr (std::is_final_v<Object>) {
        return object != nullptr && typeid(*object) == typeid(Object) ? static_cast<Object*>(object) : nullptr;
    } else {
        return dynamic_cast<Object*>(object);
    }
}

}  // namespace win32
