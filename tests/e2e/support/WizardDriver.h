// Drives the real installer through its own windows, as a user would: find a window, click a
// button, tick a box, pick a list entry, type a folder, press a key, read what is shown.
#pragma once
#include <windows.h>

#include <string>

// The installer process, started in a folder of the test's choosing (where its log lands).
class InstallerProcess {
public:
    InstallerProcess() = default;
    ~InstallerProcess();
    InstallerProcess(const InstallerProcess&) = delete;
    InstallerProcess& operator=(const InstallerProcess&) = delete;

    bool Start(const std::wstring& exe, const std::wstring& workFolder);
    // Starts a whole command line as the shell starts a registered one: CreateProcess without an
    // application name, so the system splits the program from its arguments.
    bool StartCommandLine(const std::wstring& commandLine, const std::wstring& workFolder);
    DWORD Id() const { return info_.dwProcessId; }
    // Why the last Start failed.
    DWORD StartError() const { return startError_; }
    // True when the process ended within the deadline; its exit code then goes to code.
    bool WaitForExit(DWORD milliseconds, DWORD* code = nullptr);

private:
    bool Launch(const wchar_t* exe, std::wstring commandLine, const std::wstring& workFolder);

    PROCESS_INFORMATION info_ = {};
    DWORD startError_ = 0;
};

// The installer the walks run against: the file named by the environment variable GLOWDEX_E2E_SETUP
// (a Windows path), else fallback. The shipped 32-bit file is run this way too.
std::wstring InstallerUnderTest(const std::wstring& fallback);
// Its Program Files folder as it sees it: a 32-bit program on 64-bit Windows sees
// "Program Files (x86)".
std::wstring InstallerProgramFiles(const std::wstring& installer);

// Measures a dialog of the installer from inside its process (tests/e2e/support/LayoutProbe.cpp,
// placed into the dialog's thread as a hook) and returns the report, which the probe writes to
// layout-probe.txt in the installer's current folder, workFolder: "FAULT ..." lines for every
// control outside its parent, overlapping a sibling or cutting its text, and the sizes of the
// window icons and pictures. Empty when the probe could not be placed.
std::string ProbeLayout(HWND dialog, const std::wstring& workFolder);

// A visible top-level window of the process whose title satisfies match, waited for.
HWND WaitForTopWindow(DWORD processId, const std::wstring& title, bool prefix, DWORD milliseconds);

// The id of a running process started from the program file path (0: none), every running
// process as "id:path" for a failure message, and a top-level window of a class of one process.
DWORD FindProcess(const std::wstring& path);
std::wstring ProcessList();
// The id of the process that started processId (0: unknown), and a running process's program file.
DWORD ParentProcess(DWORD processId);
std::wstring ProcessImage(DWORD processId);
// A process of the program file exeName (no folder) that the parent started (the uninstaller runs
// from a copy it starts), waited for; 0: none.
DWORD WaitForChildProcess(DWORD parentId, const wchar_t* exeName, DWORD milliseconds);
HWND FindTopWindow(DWORD processId, const wchar_t* className);

// A visible dialog of the process that holds a control showing text, waited for.
HWND WaitForDialogShowing(DWORD processId, const std::wstring& text, DWORD milliseconds);

std::wstring WindowText(HWND window);
// Selects folder in a shell folder browser of another process: the path is written into that
// process, where the browser reads it.
bool SelectBrowserFolder(HWND browser, const std::wstring& folder);
// Posted, so a click that opens a modal box does not block the driver.
void Click(HWND button);
void PressKey(HWND window, UINT key);

// The wizard frame and the page it shows.
class Wizard {
public:
    explicit Wizard(HWND frame) : frame_(frame) {}
    HWND frame() const { return frame_; }
    std::wstring Caption() const { return WindowText(frame_); }
    // Waits until the frame shows the page with that caption.
    bool WaitForCaption(const std::wstring& caption, DWORD milliseconds = 10000) const;
    HWND Page() const;
    HWND Control(int id) const; // on the page shown
    HWND Button(int id) const { return GetDlgItem(frame_, id); }
    bool Enabled(int id) const { return IsWindowEnabled(Button(id)) != FALSE; }
    // Back, Next, Cancel as "101"-style flags, for compact expectations.
    std::string ButtonStates() const;
    void Press(int id) const { Click(Button(id)); }
    void Tick(int id) const { Click(Control(id)); }
    bool Ticked(int id) const;
    void PickOption(int index) const;
    int SelectedOption() const;
    void TypeFolder(const std::wstring& folder) const;
    std::wstring LogView() const; // line ends as "\n"
    int ProgressPosition() const;
    int ProgressUpper() const;
    bool WaitForLogViewEnd(const std::wstring& end, DWORD milliseconds) const;

private:
    HWND frame_;
};

// The question box that Cancel shows: its text, and answering it.
struct QuestionBox {
    HWND box = nullptr;
    std::wstring Text() const;
    void Answer(int id) const { Click(GetDlgItem(box, id)); }
};
QuestionBox WaitForQuestion(DWORD processId, DWORD milliseconds);

// Keys typed as a user types them: into the input queue (SendInput), so they reach whatever window
// of the foreground application holds the keyboard focus, and nothing when none does.
void TypeKey(WORD key, bool shift = false);
void TypeText(const std::wstring& text);
// Makes window's top-level window the foreground window, the one typed keys go to.
bool BringToFront(HWND window);
// The window that holds the keyboard focus in the thread owning window; null when none does.
HWND FocusIn(HWND window);

// The window as the screen shows it, saved as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const std::wstring& bmpPath);
