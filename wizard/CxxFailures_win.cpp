// What the C++ library does on the failures the installer never recovers from (a string past its
// largest size, memory exhausted inside the library): end the process at once, as the uncaught
// exception would have. The installer catches no exception, so nothing is lost; what is saved is
// the library's exception and message machinery (error classes, their narrow strings, the symbol
// demangler of the default terminate handler), which would otherwise be a third of the file's code.
// Linked into glowdex-setup.exe only: the tests keep the library's own versions.
#include <bits/functexcept.h>

#include <cstdlib>

namespace std {

void __throw_bad_exception() {
    std::abort();
}
void __throw_bad_alloc() {
    std::abort();
}
void __throw_bad_array_new_length() {
    std::abort();
}
void __throw_bad_cast() {
    std::abort();
}
void __throw_bad_typeid() {
    std::abort();
}
void __throw_logic_error(const char*) {
    std::abort();
}
void __throw_domain_error(const char*) {
    std::abort();
}
void __throw_invalid_argument(const char*) {
    std::abort();
}
void __throw_length_error(const char*) {
    std::abort();
}
void __throw_out_of_range(const char*) {
    std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
    std::abort();
}
void __throw_runtime_error(const char*) {
    std::abort();
}
void __throw_range_error(const char*) {
    std::abort();
}
void __throw_overflow_error(const char*) {
    std::abort();
}
void __throw_underflow_error(const char*) {
    std::abort();
}

} // namespace std

namespace __gnu_cxx {

// The default handler of std::terminate prints the exception's demangled type before it aborts;
// a GUI program has nowhere to print it.
void __verbose_terminate_handler() {
    std::abort();
}

} // namespace __gnu_cxx
