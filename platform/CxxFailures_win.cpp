// What the C++ library does on the failures the shipped programs never recover from (a string past
// its largest size, memory exhausted): end the process at once, as the uncaught exception would
// have. Neither program catches an exception, so nothing is lost; what is saved is
// the library's exception and message machinery (error classes, their narrow strings, the symbol
// demangler of the default terminate handler), which would otherwise be a third of the file's code.
// Linked into glowdex-setup.exe and glowdex-uninstall.exe only: the tests keep the library's own
// versions.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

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

// Memory exhausted ends the process as the library's std::bad_alloc would have; the nothrow forms
// return null as before. The library's own versions would bring its exception runtime along (the
// nothrow ones catch), and with it the unwinder and the threads library it locks with.
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1))
        return block;
    std::abort();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
