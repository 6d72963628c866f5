// The driver's window finding and control access, all through messages a user's actions produce.
#include "tests/e2e/support/WizardDriver.h"

#include <commctrl.h>
#include <shlobj.h>

#include <vector>

#include "tests/win/support/WaitUntil.h"

namespace {

struct Search {
    DWORD processId;
    const std::wstring* title;
    bool prefix;
    HWND found;
};

BOOL CALLBACK MatchTopWindow(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    std::wstring text = WindowText(window);
    bool match = search->prefix ? text.compare(0, search->title->size(), *search->title) == 0 : text == *search->title;
    if (!match)
        return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&children));
    return children;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

struct DialogSearch {
    DWORD processId;
    const std::wstring* text;
    HWND found;
};

BOOL CALLBACK MatchDialogShowing(HWND window, LPARAM data) {
    DialogSearch* search = reinterpret_cast<DialogSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window) || ClassOf(window) != L"#32770")
        return TRUE;
    for (HWND child : Children(window)) {
        if (WindowText(child) == *search->text) {
            search->found = window;
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

HWND WaitForDialogShowing(DWORD processId, const std::wstring& text, DWORD milliseconds) {
    DialogSearch search = {processId, &text, nullptr};
    WaitUntil(
        [&] {
            EnumWindows(MatchDialogShowing, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        milliseconds);
    return search.found;
}

bool SelectBrowserFolder(HWND browser, const std::wstring& folder) {
    DWORD processId = 0;
    GetWindowThreadProcessId(browser, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        return false;
    size_t bytes = (folder.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool selected = remote && WriteProcessMemory(process, remote, folder.c_str(), bytes, nullptr);
    if (selected)
        Send(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote));
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return selected;
}

InstallerProcess::~InstallerProcess() {
    if (info_.hProcess) {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
}

bool InstallerProcess::Start(const std::wstring& exe, const std::wstring& workFolder) {
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(),
                          &startup, &info_) != FALSE;
}

bool InstallerProcess::WaitForExit(DWORD milliseconds, DWORD* code) {
    if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0)
        return false;
    if (code)
        GetExitCodeProcess(info_.hProcess, code);
    return true;
}

HWND WaitForTopWindow(DWORD processId, const std::wstring& title, bool prefix, DWORD milliseconds) {
    Search search = {processId, &title, prefix, nullptr};
    WaitUntil(
        [&] {
            EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        milliseconds);
    return search.found;
}

std::wstring WindowText(HWND window) {
    LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(copied));
    return text;
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PressKey(HWND window, UINT key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

bool Wizard::WaitForCaption(const std::wstring& caption, DWORD milliseconds) const {
    return WaitUntil([&] { return Caption() == caption && Page() != nullptr; }, milliseconds);
}

HWND Wizard::Page() const {
    for (HWND child : Children(frame_)) {
        if (GetParent(child) == frame_ && ClassOf(child) == L"#32770" && IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

HWND Wizard::Control(int id) const { return GetDlgItem(Page(), id); }

std::string Wizard::ButtonStates() const {
    std::string states;
    for (int id = 1; id <= 3; ++id)
        states += Enabled(id) ? '1' : '0';
    return states;
}

bool Wizard::Ticked(int id) const { return Send(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Wizard::PickOption(int index) const {
    HWND combo = Control(302);
    Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Send(Page(), WM_COMMAND, MAKEWPARAM(302, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

int Wizard::SelectedOption() const { return static_cast<int>(Send(Control(302), CB_GETCURSEL, 0, 0)); }

void Wizard::TypeFolder(const std::wstring& folder) const {
    Send(Control(306), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
}

std::wstring Wizard::LogView() const {
    std::wstring text = WindowText(Control(402)), lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            lines += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    return lines;
}

int Wizard::ProgressPosition() const { return static_cast<int>(Send(Control(401), PBM_GETPOS, 0, 0)); }
int Wizard::ProgressUpper() const { return static_cast<int>(Send(Control(401), PBM_GETRANGE, FALSE, 0)); }

bool Wizard::WaitForLogViewEnd(const std::wstring& end, DWORD milliseconds) const {
    return WaitUntil(
        [&] {
            std::wstring view = LogView();
            return view.size() >= end.size() && view.compare(view.size() - end.size(), end.size(), end) == 0;
        },
        milliseconds);
}

std::wstring QuestionBox::Text() const {
    std::wstring longest;
    for (HWND child : Children(box)) {
        std::wstring text = ClassOf(child) == L"Static" ? WindowText(child) : L"";
        if (text.size() > longest.size())
            longest = text;
    }
    return longest;
}

QuestionBox WaitForQuestion(DWORD processId, DWORD milliseconds) {
    return QuestionBox{WaitForTopWindow(processId, L"Glowdex", false, milliseconds)};
}
