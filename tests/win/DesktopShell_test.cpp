// Starting a program through the desktop's shell: under Wine the shell's own process starts it,
// not the caller; where the shell cannot be reached or refuses (a stand-in list of its windows),
// nothing is started at all and the failing call is named.
#include "platform/DesktopShell.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/AutoWin.h"
#include "tests/win/support/TempFolder.h"
#include "tests/win/support/WaitUntil.h"

namespace {

const wchar_t kStandin[] = L"Z:" GLOWDEX_STANDIN_EXE;
const wchar_t kProgramName[] = L"Shell Started Glowdex.exe";

struct ProcessEntry {
    DWORD id = 0, parent = 0;
};

// The running process of the program file exeName (no folder), with its parent.
ProcessEntry FindByName(const wchar_t* exeName) {
    ProcessEntry found;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more && !found.id;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, exeName) == 0)
            found = {entry.th32ProcessID, entry.th32ParentProcessID};
    }
    return found;
}

std::wstring ExeNameOf(DWORD processId) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == processId)
            return entry.szExeFile;
    }
    return {};
}

// The stand-in program closes when asked as the installer asks running copies to close.
void CloseStandin(DWORD processId) {
    UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
    HWND window = nullptr;
    WaitUntil([&] {
        window = FindWindowW(L"Glowdex", nullptr);
        DWORD owner = 0;
        return window && GetWindowThreadProcessId(window, &owner) && owner == processId;
    });
    if (window)
        PostMessageW(window, WM_USER + 100, 0, 0);
    if (process.valid() && WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.get(), 1);
}

class DesktopShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // Once per process, as the installer sets it; later calls give the first one's result.
        ASSERT_EQ(SecureComCalls(), S_OK);
        program = work.File(kProgramName);
        ASSERT_TRUE(CopyFileW(kStandin, program.c_str(), FALSE)) << GetLastError();
    }
    void TearDown() override {
        g_shellWindowsSource = nullptr;
        g_comSecurity = S_OK;
        if (DWORD left = FindByName(kProgramName).id)
            CloseStandin(left);
        CoUninitialize();
    }
    TempFolder work;
    std::wstring program;
};

TEST_F(DesktopShellTest, TheShellStartsTheProgramNotTheCaller) {
    ShellRouteFailure failure;
    ASSERT_TRUE(OpenAsDesktopUser(program.c_str(), work.Path().c_str(), SW_SHOWNORMAL, failure))
        << "stopped at " << failure.step << " with 0x" << std::hex << failure.result;
    ProcessEntry started;
    ASSERT_TRUE(WaitUntil([&] { return (started = FindByName(kProgramName)).id != 0; }, 30000)) << "nothing started";
    EXPECT_NE(started.parent, GetCurrentProcessId());
    EXPECT_EQ(lstrcmpiW(ExeNameOf(started.parent).c_str(), L"explorer.exe"), 0);
    CloseStandin(started.id);
}

// The window the shell's list names gets the foreground only when Explorer owns it; the list is
// served by whatever registered it, so a window of any other process gets nothing.
TEST_F(DesktopShellTest, OnlyExplorerMayTakeTheForeground) {
    ComPtr<IShellWindows> windows;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                               reinterpret_cast<void**>(windows.put())),
              S_OK);
    VARIANT desktop, noRoot;
    VariantInit(&desktop);
    VariantInit(&noRoot);
    desktop.vt = VT_I4;
    desktop.lVal = CSIDL_DESKTOP;
    LONG window = 0;
    ComPtr<IDispatch> found;
    ASSERT_EQ(windows->FindWindowSW(&desktop, &noRoot, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.put()), S_OK);
    const HWND desktopWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(window));
    DWORD owner = 0;
    GetWindowThreadProcessId(desktopWindow, &owner);
    wchar_t image[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
    QueryFullProcessImageNameW(process.get(), 0, image, &size);
    const DWORD shell = ForegroundShellProcess(desktopWindow);
    EXPECT_NE(shell, 0u) << "window " << window << " of process " << owner << " ("
                         << std::string(image, image + lstrlenW(image)) << ")";
    EXPECT_EQ(lstrcmpiW(ExeNameOf(shell).c_str(), L"explorer.exe"), 0);

    HWND own = CreateWindowExW(0, L"STATIC", L"not the shell", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ForegroundShellProcess(own), 0u);
    DestroyWindow(own);
    EXPECT_EQ(ForegroundShellProcess(nullptr), 0u);
}

// A list of the shell's windows that answers FindWindowSW as told; it is also the only object it
// hands out, an automation object with no services.
class StandinShellWindows : public IShellWindows {
public:
    StandinShellWindows(HRESULT result, bool hands) : result_(result), hands_(hands) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IShellWindows)
            return E_NOINTERFACE;
        *out = static_cast<IShellWindows*>(this);
        AddRef();
        return S_OK;
    }
    // Lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Item(VARIANT, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Register(IDispatch*, LONG, int, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterPending(LONG, VARIANT*, VARIANT*, int, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revoke(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNavigate(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnActivated(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindWindowSW(VARIANT*, VARIANT*, int, LONG* window, int, IDispatch** found) override {
        *window = 0;
        *found = hands_ ? static_cast<IDispatch*>(this) : nullptr;
        return result_;
    }
    HRESULT STDMETHODCALLTYPE OnCreated(LONG, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessAttachDetach(VARIANT_BOOL) override { return E_NOTIMPL; }

private:
    HRESULT result_;
    bool hands_;
};

StandinShellWindows* g_standin = nullptr;
HRESULT g_sourceResult = S_OK;

HRESULT StandinSource(IShellWindows** windows) {
    *windows = g_standin;
    return g_sourceResult;
}

struct UnreachableCase {
    const char* name;
    HRESULT comSecurity;  // what setting COM's security gave
    HRESULT sourceResult; // what asking for the shell's window list gives
    HRESULT findResult;   // what the list's FindWindowSW gives
    bool handsObject;     // whether it hands out an object
    const wchar_t* step;  // the call named
    HRESULT reported;     // the result named
};

class UnreachableShellTest : public DesktopShellTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableShellTest, NothingIsStartedAndTheFailingCallIsNamed) {
    const UnreachableCase& c = GetParam();
    StandinShellWindows standin(c.findResult, c.handsObject);
    g_standin = FAILED(c.sourceResult) ? nullptr : &standin;
    g_sourceResult = c.sourceResult;
    g_shellWindowsSource = StandinSource;
    g_comSecurity = c.comSecurity;
    ShellRouteFailure failure;
    EXPECT_FALSE(OpenAsDesktopUser(program.c_str(), work.Path().c_str(), SW_SHOWNORMAL, failure));
    EXPECT_STREQ(failure.step, c.step);
    EXPECT_EQ(failure.result, c.reported);
    // Any other way of starting it (CreateProcess, ShellExecute here) would have it running by now.
    EXPECT_EQ(FindByName(kProgramName).id, 0u) << "started with the caller's own rights";
}

INSTANTIATE_TEST_SUITE_P(
    Shells, UnreachableShellTest,
    ::testing::Values(
        // COM's security came too late (an interface had crossed before): custom-marshalled
        // objects would be taken, so the shell is not asked at all.
        UnreachableCase{"ComNotSecured", RPC_E_TOO_LATE, S_OK, S_OK, true, L"CoInitializeSecurity", RPC_E_TOO_LATE},
        // No shell running to serve its window list.
        UnreachableCase{"NoShell", S_OK, CO_E_SERVER_EXEC_FAILURE, S_OK, false, L"ShellWindows",
                        CO_E_SERVER_EXEC_FAILURE},
        // A shell without a desktop window (another program as the shell, or none shown yet).
        UnreachableCase{"NoDesktopWindow", S_OK, S_OK, S_FALSE, false, L"FindWindowSW", S_FALSE},
        // A shell that refuses this caller.
        UnreachableCase{"Refused", S_OK, S_OK, E_ACCESSDENIED, false, L"FindWindowSW", E_ACCESSDENIED},
        // A desktop window that is no shell browser.
        UnreachableCase{"NoBrowser", S_OK, S_OK, S_OK, true, L"IServiceProvider", E_NOINTERFACE}),
    [](const ::testing::TestParamInfo<UnreachableCase>& info) { return std::string(info.param.name); });

} // namespace
