// The desktop's shell starting things on this program's behalf: from its list of windows to the
// desktop's view, and from the view's automation object to its ShellExecute.
#include "platform/DesktopShell.h"

#include <oleauto.h>
#include <shldisp.h>
#include <shlobj.h>

#include "platform/AutoWin.h"
#include "platform/TextJoin.h"

TShellWindowsSource g_shellWindowsSource = nullptr;
HRESULT g_comSecurity = E_UNEXPECTED;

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

HRESULT SecureComCalls() {
    if (SUCCEEDED(g_comSecurity))
        return g_comSecurity;
    // Who may call into this process: COM wants an absolute descriptor with owner and group.
    BYTE administrators[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
    DWORD administratorsSize = sizeof administrators, systemSize = sizeof system;
    alignas(DWORD) BYTE aclBuffer[128];
    auto* acl = reinterpret_cast<PACL>(aclBuffer);
    SECURITY_DESCRIPTOR descriptor;
    const DWORD rights = COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize) ||
        !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
        !InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, rights, administrators) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, rights, system) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, administrators, FALSE) ||
        !SetSecurityDescriptorGroup(&descriptor, administrators, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) {
        g_comSecurity = HRESULT_FROM_WIN32(GetLastError());
        return g_comSecurity;
    }
    g_comSecurity = CoInitializeSecurity(&descriptor, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                         RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NO_CUSTOM_MARSHAL, nullptr);
    return g_comSecurity;
}

DWORD ForegroundShellProcess(HWND window) {
    DWORD process = 0, session = 0, ownSession = 0;
    if (!window || !GetWindowThreadProcessId(window, &process) || !process ||
        !ProcessIdToSessionId(process, &session) || !ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) ||
        session != ownSession)
        return 0;
    wchar_t image[MAX_PATH];
    UniqueHandle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    DWORD size = MAX_PATH;
    if (!opened.valid() || !QueryFullProcessImageNameW(opened.get(), 0, image, &size))
        return 0;
    // Windows keeps it in its own folder, Wine in the system folder; only administrators can
    // change either.
    for (UINT(WINAPI * folderOf)(LPWSTR, UINT) : {GetWindowsDirectoryW, GetSystemDirectoryW}) {
        wchar_t expected[MAX_PATH];
        UINT length = folderOf(expected, MAX_PATH);
        if (length > 0 && length < MAX_PATH &&
            JoinText(expected, MAX_PATH, {expected, SeparatorAfter(expected), L"explorer.exe"}) &&
            CompareStringOrdinal(image, -1, expected, -1, TRUE) == CSTR_EQUAL)
            return process;
    }
    return 0;
}

bool OpenAsDesktopUser(const wchar_t* file, const wchar_t* folder, int showCommand, ShellRouteFailure& failure) {
    failure = ShellRouteFailure();
    if (FAILED(g_comSecurity))
        return Fail(failure, L"CoInitializeSecurity", g_comSecurity);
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
    // would otherwise not be allowed to take from it. Only the system's own Explorer gets it: the
    // window's handle came from whatever serves the window list.
    if (DWORD shellProcess = ForegroundShellProcess(reinterpret_cast<HWND>(static_cast<LONG_PTR>(window))))
        AllowSetForegroundWindow(shellProcess);
    hr = shell->ShellExecute(name, arguments.get(), workingFolder.get(), verb.get(), show.get());
    SysFreeString(name);
    if (FAILED(hr))
        return Fail(failure, L"ShellExecute", hr);
    return true;
}
