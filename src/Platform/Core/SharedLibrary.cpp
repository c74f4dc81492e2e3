/*
 * Wraps dlopen and dlsym for load(), which runs open() before `bind` looks up a name, so symbol()
 * has a handle to search.
 */
#include "Platform/Core/SharedLibrary.hpp"

#include <dlfcn.h>

namespace veltro {

bool SharedLibrary::open() {
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) return true;
    const char* why = dlerror();
    error_ = std::string(soname_) + " could not be loaded: " + (why != nullptr ? why : "unknown reason");
    return false;
}

void* SharedLibrary::symbol(const char* name) {
    void* found = dlsym(handle_, name);
    if (found == nullptr) error_ = std::string(soname_) + " lacks " + name;
    return found;
}

}  // namespace veltro
