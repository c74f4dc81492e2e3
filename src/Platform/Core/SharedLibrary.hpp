#pragma once

#include <mutex>
#include <string>

namespace veltro {

// A shared library loaded the first time a feature needs it rather than at the program's start,
// which would map, relocate and set it up for every launch. `Functions` is a struct of function
// pointers that `bind` fills with find(). Any thread; loaded once for the process, never unloaded.
class SharedLibrary {
public:
    // `soname` as the dynamic loader finds it, e.g. "libsndfile.so.1".
    explicit SharedLibrary(const char* soname) : soname_(soname) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at the first call, with `bind(*this, functions)` taking its functions;
    // later calls give the first outcome. True when the library and every function were found;
    // otherwise error() says why.
    template <class Functions, class Bind>
    bool load(Functions& functions, Bind bind) {
        std::call_once(once_, [&] { loaded_ = open() && bind(*this, functions); });
        return loaded_;
    }

    // Inside `bind`: the function `name` of the library into `function`; false (and error() set)
    // when the library has none.
    template <class F>
    bool find(F& function, const char* name) {
        function = reinterpret_cast<F>(symbol(name));
        return function != nullptr;
    }

    const char* soname() const { return soname_; }
    // Why the library could not be loaded; empty while it could (or has not been tried).
    const std::string& error() const { return error_; }

private:
    bool open();
    void* symbol(const char* name);

    const char* soname_;
    void* handle_ = nullptr;
    std::once_flag once_;
    bool loaded_ = false;
    std::string error_;
};

}  // namespace veltro
