// Forced into every C++ file of the Windows builds (-include, see CMakeLists.txt). The C++ library declares
// its std::string and std::wstring (and a few other templates) as instantiated inside the library,
// so every program links the library's prebuilt copies: each a whole object with unwind tables,
// which keep all its members, used or not, through --gc-sections. Instantiated here instead, only
// the members the code calls are compiled, without unwind tables like the rest of the installer.
#pragma once
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
