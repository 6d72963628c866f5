// std::string and std::wstring compiled with the uninstaller's options. The C++ library's prebuilt
// copies have exception landing pads, which bring its exception runtime, the unwinder and the
// threads library into the file (about 50 KB); instantiated here, they have none.
// The installer cannot take the same: with it, GCC 12's link-time optimisation of the installer
// stops with an internal compiler error.
#include <string>

template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
