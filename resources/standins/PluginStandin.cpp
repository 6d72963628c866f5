// Development stand-in for the Glowdex remote-control plug-in module that the plug-in options
// install into each host program under that host's own file name.
#include <windows.h>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}

// Interface version the host checks before it calls anything else.
__declspec(dllexport) DWORD WINAPI GlowdexPluginVersion() {
    return 0x00010000;
}

// Forwards a remote button to Glowdex; the stand-in accepts every button and does nothing.
__declspec(dllexport) BOOL WINAPI GlowdexPluginButton(const wchar_t* button, DWORD repeat) {
    return button != nullptr && repeat < 0x10000;
}

} // extern "C"
