// The desktop's shell starting things on this program's behalf: from its list of windows to the
// desktop's view, and from the view's automation object to its ShellExecute.
#include "platform/DesktopShell.h"

#include <oleauto.h>
#include <shldisp.h>
#include <shlobj.h>

#include "platform/AutoWin.h"

TShellWindowsSource g_shellWindowsSource = nullptr;

namespace {

// The service the desktop's window answers with its shell browser (shlguid.h declares it, but no
// import library of the toolchain defines it).
const GUID kTopLevelBrowser = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

// A VARIANT, cleared once.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    // A text, or nothing (VT_EMPTY) for null; false when it could not be copied.
    bool SetText(const wchar_t* text) {
        VariantClear(&v_);
        if (!text)
            return true;
        v_.bstrVal = SysAllocString(text);
        v_.vt = v_.bstrVal ? VT_BSTR : VT_EMPTY;
        return v_.bstrVal != nullptr;
    }
    void SetNumber(LONG number) {
        VariantClear(&v_);
        v_.vt = VT_I4;
        v_.lVal = number;
    }
    VARIANT& get() { return v_; }

private:
    VARIANT v_;
};

HRESULT RunningShellWindows(IShellWindows** windows) {
    return CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                            reinterpret_cast<void**>(windows));
}

bool Fail(ShellRouteFailure& failure, const wchar_t* step, HRESULT result) {
    failure.step = step;
    failure.result = result;
    return false;
}

} // namespace

bool OpenAsDesktopUser(const wchar_t* file, const wchar_t* folder, int showCommand, ShellRouteFailure& failure) {
    failure = ShellRouteFailure();
    ComPtr<IShellWindows> windows;
    HRESULT hr = (g_shellWindowsSource ? g_shellWindowsSource : RunningShellWindows)(windows.put());
    if (FAILED(hr) || !windows.get())
        return Fail(failure, L"ShellWindows", FAILED(hr) ? hr : E_NOINTERFACE);
    // The desktop's own window, not any folder window: it belongs to the shell that owns the
    // desktop, and it is there whether or not a folder is open. S_FALSE: the shell has none.
    Variant desktop, noRoot;
    desktop.SetNumber(CSIDL_DESKTOP);
    LONG window = 0;
    ComPtr<IDispatch> found;
    hr = windows->FindWindowSW(&desktop.get(), &noRoot.get(), SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.put());
    if (hr != S_OK || !found.get())
        return Fail(failure, L"FindWindowSW", hr != S_OK ? hr : E_POINTER);
    ComPtr<IServiceProvider> services;
    hr = found->QueryInterface(IID_IServiceProvider, services.putVoid());
    if (FAILED(hr))
        return Fail(failure, L"IServiceProvider", hr);
    ComPtr<IShellBrowser> browser;
    hr = services->QueryService(kTopLevelBrowser, IID_IShellBrowser, browser.putVoid());
    if (FAILED(hr))
        return Fail(failure, L"QueryService", hr);
    ComPtr<IShellView> view;
    hr = browser->QueryActiveShellView(view.put());
    if (FAILED(hr) || !view.get())
        return Fail(failure, L"QueryActiveShellView", FAILED(hr) ? hr : E_NOINTERFACE);
    ComPtr<IDispatch> background;
    hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid());
    if (FAILED(hr))
        return Fail(failure, L"GetItemObject", hr);
    ComPtr<IShellFolderViewDual> dual;
    hr = background->QueryInterface(IID_IShellFolderViewDual, dual.putVoid());
    if (FAILED(hr))
        return Fail(failure, L"IShellFolderViewDual", hr);
    ComPtr<IDispatch> application;
    hr = dual->get_Application(application.put());
    if (FAILED(hr) || !application.get())
        return Fail(failure, L"get_Application", FAILED(hr) ? hr : E_NOINTERFACE);
    ComPtr<IShellDispatch2> shell;
    hr = application->QueryInterface(IID_IShellDispatch2, shell.putVoid());
    if (FAILED(hr))
        return Fail(failure, L"IShellDispatch2", hr);

    BSTR name = SysAllocString(file);
    Variant arguments, workingFolder, verb, show;
    if (!name || !workingFolder.SetText(folder) || !verb.SetText(L"open")) {
        SysFreeString(name);
        return Fail(failure, L"SysAllocString", E_OUTOFMEMORY);
    }
    show.SetNumber(showCommand);
    // The shell's process starts it; this program holds the foreground, which the new window
    // would otherwise not be allowed to take from it.
    DWORD shellProcess = 0;
    HWND shellWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(window));
    if (shellWindow && GetWindowThreadProcessId(shellWindow, &shellProcess) && shellProcess)
        AllowSetForegroundWindow(shellProcess);
    hr = shell->ShellExecute(name, arguments.get(), workingFolder.get(), verb.get(), show.get());
    SysFreeString(name);
    if (FAILED(hr))
        return Fail(failure, L"ShellExecute", hr);
    return true;
}
