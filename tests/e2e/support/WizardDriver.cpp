// The driver's window finding and control access, all through messages a user's actions produce.
#include "tests/e2e/support/WizardDriver.h"

#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "resources/resource.h"
#include "tests/win/support/WaitUntil.h"

namespace {

using WindowMatch = std::function<bool(HWND)>;

// Passed by address through the LPARAM of EnumWindows. match only points at the caller's function
// object, which works because EnumWindows calls back before it returns.
struct WindowWalk {
    DWORD processId;
    const WindowMatch* match;
    HWND found;
};

// Returning TRUE goes on to the next window and FALSE ends the walk, so the first match stays in
// found. The owner is compared first, so match never sees another process's window.
BOOL CALLBACK MatchWindowOf(HWND window, LPARAM data) {
    WindowWalk* walk = reinterpret_cast<WindowWalk*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != walk->processId || !(*walk->match)(window))
        return TRUE;
    walk->found = window;
    return FALSE;
}

// The first top-level window of the process that match accepts, or null.
HWND FindWindowOf(DWORD processId, const WindowMatch& match) {
    WindowWalk walk = {processId, &match, nullptr};
    EnumWindows(MatchWindowOf, reinterpret_cast<LPARAM>(&walk));
    return walk.found;
}

// The same, waited for.
HWND WaitForWindowOf(DWORD processId, const WindowMatch& match, DWORD milliseconds) {
    HWND found = nullptr;
    // The condition stores its result in found as it runs. After a timeout found still holds the
    // null of the last try, so the result of WaitUntil can be ignored.
    WaitUntil([&] { return (found = FindWindowOf(processId, match)) != nullptr; }, milliseconds);
    return found;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

// EnumChildWindows also goes down into the children of children. A caller that wants direct
// children only must check GetParent, as Wizard::Page does.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&children));
    return children;
}

std::wstring ClassOf(HWND window) {
    // Room for 63 characters and the terminator. The name stays empty when the window is already
    // gone, so comparisons with a class name simply fail.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Waits at most five seconds, so a hung installer cannot block the test for good. A timeout or
// failure returns 0, which callers cannot tell from a real answer of 0.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

} // namespace

HWND WaitForDialogShowing(DWORD processId, const std::wstring& text, DWORD milliseconds) {
    return WaitForWindowOf(
        processId,
        [&](HWND window) {
            // "#32770" is the class Windows gives to standard dialogs. The cheap visibility and
            // class tests come first, since reading the children's texts sends messages to each of
            // them.
            if (!IsWindowVisible(window) || ClassOf(window) != L"#32770")
                return false;
            for (HWND child : Children(window))
                if (WindowText(child) == text)
                    return true;
            return false;
        },
        milliseconds);
}

namespace {

// Memory inside another process, for messages whose parameters point at data there.
class RemoteMemory {
public:
    // A failed OpenProcess or VirtualAllocEx leaves address_ null. Nothing is thrown: Write and
    // Read then return false, and that is how callers learn of it.
    RemoteMemory(HWND window, size_t bytes) : bytes_(bytes) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (process_)
            address_ = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteMemory() {
        // MEM_RELEASE requires a size of 0 and frees the whole block. It needs the process handle,
        // so the handle is closed afterwards.
        if (address_)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_)
            CloseHandle(process_);
    }
    // A copy would free the same block and close the same handle a second time.
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    void* address() const { return address_; }
    bool Write(size_t offset, const void* data, size_t size) const {
        // Refuses a range that runs past the block: with 100 bytes, offset 90 and size 10 pass,
        // offset 90 and size 11 do not.
        return address_ && offset + size <= bytes_ &&
               WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) const {
        return address_ && offset + size <= bytes_ &&
               ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    size_t bytes_;
};

// The text of the item selected in the browser's folder tree.
std::wstring BrowserSelection(HWND browser) {
    HWND tree = nullptr;
    for (HWND child : Children(browser)) {
        if (ClassOf(child) == L"SysTreeView32")
            tree = child;
    }
    // The item is a handle that means something only inside the browser's process. Here it is just
    // a number to hand back in the next message; 0 means no tree or no selection.
    LRESULT item = tree ? Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) : 0;
    if (!item)
        return L"";
    const int kChars = MAX_PATH;
    // One block holds the TVITEMW and, straight after it, room for 260 characters of text (520
    // bytes). The system does not carry the data behind TVM_ messages across processes, so both
    // must lie in the browser's memory.
    RemoteMemory remote(tree, sizeof(TVITEMW) + kChars * sizeof(wchar_t));
    TVITEMW query = {};
    query.mask = TVIF_TEXT;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    // This must be an address in the browser's process, because the tree writes the text there. It
    // is never dereferenced on this side; Read fetches the text from the same offset.
    query.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote.address()) + sizeof(TVITEMW));
    query.cchTextMax = kChars;
    wchar_t text[kChars] = L"";
    // The order matters: the query goes over, the tree fills in the text, the text comes back. The
    // chain stops at the first step that fails, and the selection then counts as empty.
    if (!remote.Write(0, &query, sizeof query) ||
        !Send(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.address())) ||
        !remote.Read(sizeof(TVITEMW), text, sizeof text))
        return L"";
    // Ends the string even if the text came back filling the whole buffer.
    text[kChars - 1] = L'\0';
    return text;
}

} // namespace

bool SelectBrowserFolder(HWND browser, const std::wstring& folder) {
    // The tree shows folder names, not paths, so only the last part can be compared:
    // "C:\Games\Glowdex" gives "Glowdex". Without a backslash, npos + 1 is 0 and the whole string
    // is kept.
    const std::wstring name = folder.substr(folder.find_last_of(L'\\') + 1);
    const size_t bytes = (folder.size() + 1) * sizeof(wchar_t);
    // Lives until the wait below is over, since every new try passes the same remote address to
    // the browser.
    RemoteMemory remote(browser, bytes);
    if (!remote.Write(0, folder.c_str(), bytes))
        return false;
    // The browser may still be settling on the folder it opened with, which would undo an early
    // selection; it is made again until the tree shows it.
    return WaitUntil(
        [&] {
            // TRUE says that the parameter is a path string; FALSE would mean an item id list.
            Send(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote.address()));
            return BrowserSelection(browser) == name;
        },
        20000);
}

std::wstring InstallerUnderTest(const std::wstring& fallback) {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"GLOWDEX_E2E_SETUP", path, MAX_PATH);
    // 0 means the variable is unset or empty. When the buffer is too small, the call returns the
    // size it needs instead of a length, so a value of MAX_PATH or more means path was not filled.
    if (length == 0 || length >= MAX_PATH)
        return fallback;
    std::fprintf(stderr, "installer under test: %ls\n", path);
    return path;
}

std::wstring InstallerProgramFiles(const std::wstring& installer) {
    DWORD type = 0;
    // This test is a 64-bit program, so a 32-bit installer runs under WOW64.
    const bool wow64 = GetBinaryTypeW(installer.c_str(), &type) && type == SCS_32BIT_BINARY && sizeof(void*) == 8;
    wchar_t folder[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, folder, wow64 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, FALSE);
    return folder;
}

std::string ProbeLayout(HWND dialog, const std::wstring& workFolder) {
    const std::wstring report = workFolder + L"\\layout-probe.txt";
    // Removes the report of an earlier run, which would otherwise be read as this one's if the
    // probe writes nothing.
    DeleteFileW(report.c_str());
    HMODULE probe = LoadLibraryW(L"Z:" GLOWDEX_LAYOUT_PROBE_DLL);
    HOOKPROC hook =
        probe ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe, "LayoutProbeHook"))) : nullptr;
    // A hook for a thread of another process must live in a DLL, which the system loads into that
    // process. Naming the dialog's thread keeps the hook out of all other threads.
    HHOOK placed =
        hook ? SetWindowsHookExW(WH_CALLWNDPROC, hook, probe, GetWindowThreadProcessId(dialog, nullptr)) : nullptr;
    std::string text;
    if (placed) {
        DWORD_PTR result = 0;
        // Sending the message makes the hook run in the dialog's thread before the dialog sees it.
        // Registering the same name gives the same message number in every process. The send
        // returns once the message is handled or after ten seconds, and only then is the report
        // opened.
        SendMessageTimeoutW(dialog, RegisterWindowMessageW(L"GlowdexLayoutProbe"), 0, 0, SMTO_ABORTIFHUNG, 10000,
                            &result);
        UnhookWindowsHookEx(placed);
        HANDLE file = CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[4096];
            DWORD got = 0;
            // A successful read of 0 bytes marks the end of the file.
            while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
                text.append(buffer, got);
            CloseHandle(file);
        }
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) // the byte-order mark of a UTF-8 stream
            text.erase(0, 3);
    }
    // Comes after the unhooking, because the hook procedure lies in this library.
    if (probe)
        FreeLibrary(probe);
    return text;
}

InstallerProcess::~InstallerProcess() {
    if (info_.hProcess) {
        // A wait of 0 only asks whether the process is still running. A test that leaves early
        // thus does not leave an installer behind; 99 becomes its exit code.
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
}

bool InstallerProcess::Start(const std::wstring& exe, const std::wstring& workFolder) {
    // The quotes keep a path with spaces together as the program's first argument.
    return Launch(exe.c_str(), L"\"" + exe + L"\"", workFolder);
}

bool InstallerProcess::StartCommandLine(const std::wstring& commandLine, const std::wstring& workFolder) {
    return Launch(nullptr, commandLine, workFolder);
}

// commandLine is taken by value because CreateProcessW may write into the buffer it is given.
bool InstallerProcess::Launch(const wchar_t* exe, std::wstring commandLine, const std::wstring& workFolder) {
    // Started again: the handles of the earlier process go first.
    if (info_.hProcess) {
        // Only the handles are closed; an earlier process that still runs is not ended, and the
        // destructor no longer knows it.
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        info_ = PROCESS_INFORMATION();
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Under load, Wine now and then fails to bring up a new process at all; that is the test
    // bench's trouble, not the installer's, so the start is tried again and the miss reported.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (CreateProcessW(exe, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(),
                           &startup, &info_))
            return true;
        // Read before anything else, as printing or sleeping could replace the error code. A later
        // successful try does not reset it, so it has meaning only after a failed start.
        startError_ = GetLastError();
        std::fprintf(stderr, "starting the installer failed (attempt %d, error %lu)\n", attempt,
                     static_cast<unsigned long>(startError_));
        Sleep(500);
    }
    return false;
}

bool InstallerProcess::WaitForExit(DWORD milliseconds, DWORD* code) {
    // False covers a failed wait as well as a timeout, and code is then left untouched. The handle
    // stays open, so waiting again is possible.
    if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0)
        return false;
    if (code)
        GetExitCodeProcess(info_.hProcess, code);
    return true;
}

HWND WaitForTopWindow(DWORD processId, const std::wstring& title, bool prefix, DWORD milliseconds) {
    return WaitForWindowOf(
        processId,
        [&](HWND window) {
            if (!IsWindowVisible(window))
                return false;
            std::wstring text = WindowText(window);
            // With title "Glowdex", a window called "Glowdex Setup" matches as a prefix but not
            // exactly. A text shorter than title never matches, since compare then sees fewer
            // characters.
            return prefix ? text.compare(0, title.size(), title) == 0 : text == title;
        },
        milliseconds);
}

namespace {

// The program file of a process, or "" when it cannot be asked.
std::wstring ImagePath(DWORD processId) {
    // The limited right is enough for the image path and is granted for more processes than full
    // query access.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return L"";
    wchar_t image[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, image, &size))
        image[0] = L'\0';
    CloseHandle(process);
    return image;
}

// Visits the ids of one snapshot. A process may have ended by the time visit gets its id, so visit
// must cope with an id that can no longer be opened.
template <typename Visit> void ForEachProcess(Visit visit) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        visit(entry.th32ProcessID);
    CloseHandle(snapshot);
}

} // namespace

DWORD FindProcess(const std::wstring& path) {
    DWORD found = 0;
    ForEachProcess([&](DWORD id) {
        // The first match is kept, ignoring case; the rest of the walk changes nothing. path must
        // not be empty, because a process that cannot be asked also has an empty image path.
        if (!found && lstrcmpiW(ImagePath(id).c_str(), path.c_str()) == 0)
            found = id;
    });
    return found;
}

namespace {

// When a process started; zero when it cannot be asked.
ULONGLONG StartTime(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return 0;
    FILETIME created, exited, kernel, user;
    ULONGLONG time = 0;
    // Joins the two halves into one number that can be compared: high 1 and low 2 give 4294967298.
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        time = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(process);
    return time;
}

} // namespace

DWORD WaitForChildProcess(DWORD parentId, const wchar_t* exeName, DWORD milliseconds) {
    DWORD child = 0;
    // Process ids come back quickly: a process whose parent had this id before is older than it.
    const ULONGLONG parentStart = StartTime(parentId);
    WaitUntil(
        [&] {
            // Taken anew on each try, since a snapshot never shows processes started after it.
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            if (snapshot == INVALID_HANDLE_VALUE)
                return false;
            PROCESSENTRY32W entry = {};
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32FirstW(snapshot, &entry); more && !child; more = Process32NextW(snapshot, &entry)) {
                // By name too: the first program of a new Wine prefix is the parent of Wine's own
                // services, which start with it.
                if (entry.th32ParentProcessID == parentId && entry.th32ProcessID != parentId &&
                    lstrcmpiW(entry.szExeFile, exeName) == 0 &&
                    StartTime(entry.th32ProcessID) >= parentStart)
                    child = entry.th32ProcessID;
            }
            CloseHandle(snapshot);
            return child != 0;
        },
        milliseconds);
    return child;
}

// The parent id is the one recorded when the process was created. That parent may have ended
// since, and its id may belong to another process by now.
DWORD ParentProcess(DWORD processId) {
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == processId)
            parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    return parent;
}

std::wstring ProcessImage(DWORD processId) {
    return ImagePath(processId);
}

std::wstring ProcessList() {
    std::wstring list;
    // Entries look like "312:C:\a.exe " with a space after each; a process that cannot be asked
    // shows just its id and the colon.
    ForEachProcess([&](DWORD id) { list += std::to_wstring(id) + L":" + ImagePath(id) + L" "; });
    return list;
}

// Looks once, without waiting, and also finds hidden windows.
HWND FindTopWindow(DWORD processId, const wchar_t* className) {
    return FindWindowOf(processId, [&](HWND window) { return ClassOf(window) == className; });
}

std::wstring WindowText(HWND window) {
    LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
    // One more than the length, for the terminator that WM_GETTEXT writes: "Next" has length 4,
    // gets a buffer of 5 and reports 4 copied. The resize then drops the terminator. The system
    // carries this text between processes itself, so no RemoteMemory is needed.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(copied));
    return text;
}

void Click(HWND button) {
    // Returns before the button has reacted. A sent message can overtake a posted one, so a state
    // read straight after the click may still be the old one; wait for the effect instead.
    PostMessageW(button, BM_CLICK, 0, 0);
}

void PressKey(HWND window, UINT key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    // The low bits are a repeat count of 1. Bit 30 says the key was down before and bit 31 that it
    // is being released, as in a real key-up.
    PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

bool Wizard::WaitForCaption(const std::wstring& caption, DWORD milliseconds) const {
    // The caption alone does not prove that a page is visible, and Control needs one to search in.
    return WaitUntil([&] { return Caption() == caption && Page() != nullptr; }, milliseconds);
}

HWND Wizard::Page() const {
    for (HWND child : Children(frame_)) {
        // Passes over hidden pages and any dialog nested deeper inside a page.
        if (GetParent(child) == frame_ && ClassOf(child) == L"#32770" && IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

HWND Wizard::Control(int id) const {
    // Looked up anew on each call, because the page changes as the wizard moves on. A handle
    // obtained here should not be kept across a page change.
    return GetDlgItem(Page(), id);
}

std::string Wizard::ButtonStates() const {
    std::string states;
    // The order of the ids is the order of the characters: with only button 1 disabled the result
    // is "011".
    for (int id = 1; id <= 3; ++id)
        states += Enabled(id) ? '1' : '0';
    return states;
}

bool Wizard::Ticked(int id) const {
    return Send(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Wizard::PickOption(int index) const {
    HWND combo = Control(IDC_OPTIONS_COMBO);
    Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL does not notify the parent, so the page would not learn of the choice. The
    // notification a user's pick causes is sent by hand, after the selection, so that a handler
    // reading the combo box finds the new entry.
    Send(Page(), WM_COMMAND, MAKEWPARAM(IDC_OPTIONS_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

int Wizard::SelectedOption() const {
    // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected.
    return static_cast<int>(Send(Control(IDC_OPTIONS_COMBO), CB_GETCURSEL, 0, 0));
}

void Wizard::TypeFolder(const std::wstring& folder) const {
    Send(Control(IDC_FOLDER_FIELD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
}

std::wstring Wizard::LogView() const {
    std::wstring text = WindowText(Control(IDC_LOG_VIEW)), lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both a CR LF pair and a lone CR become one "\n": "a\r\nb\rc" turns into "a\nb\nc". The
        // LF of a pair is skipped so that it does not count twice.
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

int Wizard::ProgressPosition() const {
    return static_cast<int>(Send(Control(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0));
}
int Wizard::ProgressUpper() const {
    // FALSE asks for the upper limit; TRUE would return the lower one.
    return static_cast<int>(Send(Control(IDC_PROGRESS_BAR), PBM_GETRANGE, FALSE, 0));
}

bool Wizard::WaitForLogViewEnd(const std::wstring& end, DWORD milliseconds) const {
    return WaitUntil(
        [&] {
            std::wstring view = LogView();
            // The size test comes first, since the subtraction would wrap around for a view
            // shorter than end. With 10 characters shown and an end of 4, the comparison starts at
            // 6. Line ends in end must be "\n", as LogView gives them.
            return view.size() >= end.size() && view.compare(view.size() - end.size(), end.size(), end) == 0;
        },
        milliseconds);
}

std::wstring QuestionBox::Text() const {
    std::wstring longest;
    for (HWND child : Children(box)) {
        // The icon of a message box is a Static control too, so the longest text is taken as the
        // question.
        std::wstring text = ClassOf(child) == L"Static" ? WindowText(child) : L"";
        if (text.size() > longest.size())
            longest = text;
    }
    return longest;
}

QuestionBox WaitForQuestion(DWORD processId, DWORD milliseconds) {
    // box is null after a timeout. Check it before calling Text, because EnumChildWindows with a
    // null parent walks the top-level windows instead.
    return QuestionBox{WaitForTopWindow(processId, L"Glowdex", false, milliseconds)};
}

void TypeKey(WORD key, bool shift) {
    INPUT inputs[4] = {};
    UINT count = 0;
    // Appends one key event. With shift the order is shift down, key down, key up, shift up, four
    // events at most, which is the size of the array.
    auto add = [&](WORD vk, bool up) {
        INPUT& input = inputs[count++];
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    };
    if (shift)
        add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift)
        add(VK_SHIFT, true);
    // One call for all events, so that no other input can come between shift and the key.
    SendInput(count, inputs, sizeof(INPUT));
}

void TypeText(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT inputs[2] = {};
        for (int i = 0; i < 2; ++i) {
            inputs[i].type = INPUT_KEYBOARD;
            // With KEYEVENTF_UNICODE the character itself goes in wScan and wVk stays 0, so the
            // result does not depend on the keyboard layout. A character made of two UTF-16 units
            // is sent as two such pairs of events.
            inputs[i].ki.wScan = c;
            inputs[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, inputs, sizeof(INPUT));
    }
}

bool BringToFront(HWND window) {
    HWND top = GetAncestor(window, GA_ROOT);
    return WaitUntil(
        [&] {
            if (GetForegroundWindow() == top)
                return true;
            // Windows may refuse the request or carry it out later, so success is judged only by
            // the foreground window seen on the next try.
            SetForegroundWindow(top);
            return false;
        },
        5000);
}

HWND FocusIn(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // GetFocus would only see the calling thread's focus; this call can ask about a thread of
    // another process. cbSize must be set for it to work.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// Copies from the screen, not from the window, so whatever covers the window ends up in the
// picture. Bring the window to the front first.
bool SaveWindowPicture(HWND window, const std::wstring& bmpPath) {
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return false;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    // Rows of 24-bit pixels, each padded to a multiple of four bytes, bottom row first.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * static_cast<DWORD>(height));
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A positive height is what declares the rows as bottom-up.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    bool copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    // GetDIBits requires that the bitmap is not selected into a device context, and a selected
    // bitmap cannot be deleted either.
    SelectObject(memory, old);
    copied = copied && GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                 reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) == height;
    // Freed before copied is checked, so a failed copy leaks nothing. The created context is
    // deleted, while the one from GetDC must be released.
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied)
        return false;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42; // "BM"
    // The pixels follow the two headers directly, as 24-bit pictures need no colour table: 14 + 40
    // = 54. A picture of 5 by 2 pixels has 2 rows of 16 bytes, so bfSize is 86.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE out = CreateFileW(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Each write must also report its full size. The first failure stops the rest and gives false,
    // and the incomplete file stays on disk.
    bool ok = WriteFile(out, &file, sizeof(file), &written, nullptr) && written == sizeof(file) &&
              WriteFile(out, &header, sizeof(header), &written, nullptr) && written == sizeof(header) &&
              WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr) &&
              written == pixels.size();
    CloseHandle(out);
    return ok;
}
