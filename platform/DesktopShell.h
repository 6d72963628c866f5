// Starting a program or opening a web page through the desktop's shell, so that it runs as the
// user who owns the desktop and with that user's rights, never with this elevated program's.
#pragma once
#include <windows.h>

#include <exdisp.h>

// Where the route through the shell stopped: the call that failed, for the log, and its result.
struct ShellRouteFailure {
    const wchar_t* step = L"";
    HRESULT result = S_OK;
};

// Sets this process's COM security for an elevated program that talks to objects of the user's
// session: an object whose data asks for a custom unmarshaller is refused (that code would run
// here, with this program's rights), a server called may identify this program but never act as
// it, and only Administrators and SYSTEM may call into it. Once per process, after COM is
// initialised on the calling thread and before any interface has crossed a process: the first
// such crossing sets the system's defaults for good. Its result is kept in g_comSecurity.
HRESULT SecureComCalls();

// What SecureComCalls gave (E_UNEXPECTED until it has run): OpenAsDesktopUser asks the shell for
// nothing unless it succeeded. Tests set it.
extern HRESULT g_comSecurity;

// The process behind window, the desktop's shell window, when it is explorer.exe of the Windows
// or the system folder in this program's session: the only process this program lets take the foreground from
// it. 0 for any other.
DWORD ForegroundShellProcess(HWND window);

// Has the desktop's shell open file (a program's full path or a web address) with folder as the
// working folder (null: none), shown with showCommand. The shell starts it, so its parent is the
// shell, not this program. False, with failure naming the call and its result, when the shell
// cannot be reached or refuses, or COM's security was not set (step "CoInitializeSecurity"):
// nothing is then started, and nothing is started any other way. COM must be initialised on the
// calling thread (an apartment, for the UI thread).
bool OpenAsDesktopUser(const wchar_t* file, const wchar_t* folder, int showCommand, ShellRouteFailure& failure);

// The first step, the shell's list of its windows; a test puts a stand-in here to show what an
// unreachable or refusing shell does. Null in the product: the running shell's own list.
typedef HRESULT (*TShellWindowsSource)(IShellWindows** windows);
extern TShellWindowsSource g_shellWindowsSource;
