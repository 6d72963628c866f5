// The stand-in progress page and the file helpers shared by the engine's Windows tests.
#include "tests/win/support/TestPage.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "platform/Reporting.h"
#include "tests/win/support/TestRun.h"

namespace {

// Runs on the thread that created the window, the same one that pumps and reads the records, so
// the vectors need no lock.
LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* page = reinterpret_cast<TestPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The user data is still zero while CreateWindowExW sends its first messages; those go to the
    // default handling.
    if (page) {
        switch (message) {
        case WM_INSTALL_LOG:
            // The text is copied into the vector here, so the record does not rely on the sender's
            // buffer later.
            page->viewLines.push_back(reinterpret_cast<const wchar_t*>(lParam));
            page->events.push_back(L"view:" + page->viewLines.back());
            return 0;
        case WM_INSTALL_PROGRESS:
            page->positions.push_back(static_cast<int>(lParam));
            page->events.push_back(L"progress:" + std::to_wstring(lParam));
            // Checked after the position is recorded, so the stopping position itself appears in
            // positions and events.
            if (static_cast<int>(lParam) == page->stopAtPosition)
                g_testThread->RequestStop();
            // g_testPage keeps the old handle after this, so later reports go to a window that no
            // longer exists.
            if (static_cast<int>(lParam) == page->destroyAtPosition)
                DestroyWindow(window);
            return 0;
        case WM_INSTALL_DONE:
            page->outcomes.push_back(static_cast<int>(lParam));
            page->events.push_back(L"done:" + std::to_wstring(lParam));
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TestPage::TestPage() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = PageProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"GlowdexTestPage";
    RegisterClassW(&windowClass); // a second registration fails harmlessly
    // A message-only window is never shown and gets no broadcasts, so little but the reports
    // reaches it.
    window = CreateWindowExW(0, L"GlowdexTestPage", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    // Set before g_testPage names the window, so no report can arrive while the procedure has no
    // page to record in.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    g_testPage = window;
}

// Must run on the creating thread, as DestroyWindow demands. If a test already destroyed the
// window, the call merely fails.
TestPage::~TestPage() {
    g_testPage = nullptr;
    DestroyWindow(window);
}

namespace {

// Tests the condition before the clock, so one already met gives true even with 0 milliseconds.
template <class Done> bool PumpUntil(Done done, DWORD milliseconds) {
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!done()) {
        ULONGLONG now = GetTickCount64();
        // Also keeps the unsigned deadline - now below from wrapping round.
        if (now >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG message;
        // The queue is emptied completely, because the wait above wakes for new input only and
        // could sleep on messages left behind. Peeking also delivers messages sent from other
        // threads.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    return true;
}

} // namespace

// Outcomes are not cleared, so a second run on the same page would return at once with the first
// one's; use a fresh page per run.
bool TestPage::WaitForOutcome(DWORD milliseconds) {
    return PumpUntil([this] { return !outcomes.empty(); }, milliseconds);
}

bool TestPage::WaitUntilDestroyed(DWORD milliseconds) {
    return PumpUntil([this] { return !IsWindow(window); }, milliseconds);
}

std::string Ansi(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The size includes the terminator: "abc" gives 4 and a string of 3. A failure gives 0 and
    // empty text gives 1, and both end as "".
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    return result;
}

// Binary mode keeps the \r\n pairs that ReadLogMessages splits at. A file that cannot be opened
// reads as "".
std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> ReadLogMessages(const std::wstring& path) {
    std::vector<std::string> messages;
    std::string bytes = ReadFileBytes(path);
    // "DD-MM-YYYY hh:mm:ss.mmm " is 24 characters, then "[Message] inst::".
    const std::string marker = "[Message] inst::";
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // The marker has 16 characters, so a good line has at least 40. The size test comes first
        // because compare throws when 24 lies past the end. The time stamp's own characters are
        // not checked.
        if (line.size() >= 24 + marker.size() && line.compare(24, marker.size(), marker) == 0)
            messages.push_back(line.substr(24 + marker.size()));
        else
            messages.push_back("BAD: " + line);
        // Steps over the \r\n. After a last line without one, start lands past the end and the
        // loop stops.
        start = end + 2;
    }
    return messages;
}

// The size is in bytes and the buffer holds 599 characters and a terminator; a longer value or one
// of another type also gives "<missing>".
std::wstring ReadRegistryString(const wchar_t* key, const wchar_t* name) {
    wchar_t value[600] = L"";
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return value;
}

void WriteRegistryString(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
    // The size counts bytes with the terminator: "abc" is stored as 8.
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value,
                    static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
}

std::wstring SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

void RemoveRegistryKey(const wchar_t* key) {
    // The tree call empties the key; the key itself goes with the second call.
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    // RegDeleteKeyW refuses a key that still has subkeys, so it must come second.
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
}
