// The real installer, started as a user starts it and driven through its own windows: what the
// user sees at every step, and what lands on disk and in the log.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/support/WizardDriver.h"
#include "tests/win/support/TempFolder.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/WaitUntil.h"

namespace {

// The x86_64 build, or the file GLOWDEX_E2E_SETUP names (the shipped i686 one in e2e.wizard.i686).
const std::wstring kSetup = InstallerUnderTest(L"Z:" GLOWDEX_SETUP_EXE);
// The same installer, downloading its companion program from the local server (127.0.0.1).
const wchar_t kLocalSetup[] = L"Z:" GLOWDEX_LOCAL_SETUP_EXE;
const DWORD kWindowWait = 20000;
const DWORD kRunWait = 60000;
const int kBack = IDC_BACK, kNext = IDC_NEXT, kCancel = IDC_CANCEL;
const int kAgree = IDC_AGREEMENT_BOX, kSkins = IDC_SKINS_BOX, kShortcut = IDC_SHORTCUT_BOX, kFolder = IDC_FOLDER_FIELD,
          kCompanion = IDC_COMPANION_BOX, kRunProgram = IDC_RUN_PROGRAM_BOX;
const wchar_t kComplete[] = L"\nInstallation complete.....\n";
const wchar_t kAborted[] = L"\nInstallation aborted. Installation not complete !!!!\n";

std::wstring ProgramFiles(const wchar_t* tail) { return InstallerProgramFiles(kSetup) + L"\\" + tail; }

class WizardTest : public ::testing::Test {
protected:
    // Starts the installer, answers the language chooser and returns once the wizard shows.
    void Start(int language, const std::wstring& setup = kSetup) {
        ASSERT_TRUE(process.Start(setup, work.Path())) << "error " << process.StartError();
        HWND chooser = WaitForTopWindow(process.Id(), L"Select language", false, kWindowWait);
        ASSERT_TRUE(chooser) << "no language chooser";
        if (language != 0) {
            HWND combo = GetDlgItem(chooser, IDC_LANGUAGE_COMBO);
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(language), 0);
            SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        }
        Click(GetDlgItem(chooser, IDC_SELECT));
        HWND frame = WaitForTopWindow(process.Id(), L"Glowdex - ", true, kWindowWait);
        ASSERT_TRUE(frame) << "no wizard";
        wizard = Wizard(frame);
        ASSERT_TRUE(wizard.WaitForCaption(language == 0 ? L"Glowdex - шаг 1 из 4" : L"Glowdex - step 1 of 4"));
    }

    // From the welcome page to the options page, agreeing on the way.
    void GoToOptions() {
        wizard.Press(kNext);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
        wizard.Tick(kAgree);
        ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
        wizard.Press(kNext);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));
    }

    // Cancel asks; Yes ends the installer with exit code 0. While a run is still ending Cancel
    // only repeats the stop request, so it is pressed again until the question comes.
    void CancelAndConfirm() {
        QuestionBox question;
        ASSERT_TRUE(WaitUntil(
            [&] {
                wizard.Press(kCancel);
                question = WaitForQuestion(process.Id(), 1000);
                return question.box != nullptr;
            },
            kWindowWait));
        question.Answer(IDYES);
        DWORD code = 99;
        ASSERT_TRUE(process.WaitForExit(kWindowWait, &code));
        EXPECT_EQ(code, 0u);
    }

    // Leaves a complete run through the finish page without starting anything.
    void CancelOrFinish() {
        ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
        wizard.Press(kNext);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - finall"));
        wizard.Press(kNext);
        DWORD code = 99;
        ASSERT_TRUE(process.WaitForExit(kWindowWait, &code));
        EXPECT_EQ(code, 0u);
    }

    TempFolder work;
    InstallerProcess process;
    Wizard wizard{nullptr};
};

TEST_F(WizardTest, InstallsIntoATypedFolderWithBlanksAndStartsTheProgramFromThere) {
    Start(1);
    EXPECT_EQ(wizard.ButtonStates(), "011");
    EXPECT_EQ(WindowText(GetDlgItem(wizard.frame(), 8)), L"Installation");
    EXPECT_EQ(WindowText(wizard.Button(kNext)), L"Next");

    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
    EXPECT_EQ(wizard.ButtonStates(), "101");
    EXPECT_GT(WindowText(wizard.Control(IDC_AGREEMENT_VIEW)).size(), 300u) << "agreement text";
    wizard.Tick(kAgree);
    EXPECT_TRUE(WaitUntil([&] { return wizard.ButtonStates() == "111"; }));
    wizard.Tick(kAgree);
    EXPECT_TRUE(WaitUntil([&] { return wizard.ButtonStates() == "101"; }));
    wizard.Tick(kAgree);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
    wizard.Press(kNext);

    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));
    EXPECT_EQ(WindowText(wizard.Button(kNext)), L"Install");
    EXPECT_EQ(wizard.SelectedOption(), 0);
    EXPECT_TRUE(wizard.Ticked(kCompanion));
    EXPECT_TRUE(wizard.Ticked(kShortcut));
    EXPECT_FALSE(wizard.Ticked(kSkins));
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), ProgramFiles(L"Glowdex"));

    const std::wstring chosen = L"C:\\glowdex e2e\\Chosen Folder\\Nimbrel";
    RemoveTree(chosen);
    wizard.Tick(kCompanion);
    ASSERT_TRUE(WaitUntil([&] { return !wizard.Ticked(kCompanion); }));
    wizard.TypeFolder(chosen);
    wizard.Press(kNext);

    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));
    EXPECT_EQ(wizard.ButtonStates(), "001");
    ASSERT_TRUE(wizard.WaitForLogViewEnd(kComplete, kRunWait)) << Ansi(wizard.LogView());
    EXPECT_TRUE(WaitUntil([&] { return wizard.ButtonStates() == "010"; }));
    EXPECT_EQ(wizard.ProgressUpper(), 69 + 54 + 26);
    EXPECT_EQ(wizard.ProgressPosition(), 69 + 54 + 26);
    EXPECT_NE(wizard.LogView().find(L"Installation directory: " + chosen + L"\n"), std::wstring::npos);
    EXPECT_TRUE(FileExists(chosen + L"\\Glowdex.exe"));

    std::vector<std::string> log = ReadLogMessages(work.File(L"install_glowdex.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Start installation");
    EXPECT_EQ(log.back(), "End installation");

    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - finall"));
    EXPECT_EQ(wizard.ButtonStates(), "010");
    EXPECT_EQ(WindowText(wizard.Button(kNext)), L"Finish");
    wizard.Tick(kRunProgram);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Ticked(kRunProgram); }));
    wizard.Press(kNext);

    DWORD code = 99;
    ASSERT_TRUE(process.WaitForExit(kWindowWait, &code));
    EXPECT_EQ(code, 0u);
    // The program started is the one in the chosen folder, whose path has blanks in it.
    const std::wstring program = chosen + L"\\Glowdex.exe";
    DWORD programId = 0;
    HWND window = nullptr;
    bool shown = WaitUntil(
        [&] {
            programId = FindProcess(program);
            window = programId ? FindTopWindow(programId, L"Glowdex") : nullptr;
            return window != nullptr;
        },
        kRunWait);
    if (!shown) {
        log = ReadLogMessages(work.File(L"install_glowdex.log"));
        FAIL() << (programId ? "the program runs but shows no window" : "the program does not run")
               << "; processes: " << Ansi(ProcessList()) << "; last log line: " << (log.empty() ? "" : log.back());
    }
    // Started by the desktop's shell, as the signed-in user, not by the elevated installer.
    const DWORD parent = ParentProcess(programId);
    EXPECT_NE(parent, process.Id()) << "the installer started the program with its own rights";
    const std::wstring parentImage = ProcessImage(parent);
    const size_t slash = parentImage.find_last_of(L'\\');
    EXPECT_EQ(lstrcmpiW(parentImage.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str(), L"explorer.exe"), 0)
        << "started by " << Ansi(parentImage);
    HANDLE programProcess = OpenProcess(SYNCHRONIZE, FALSE, programId);
    PostMessageW(window, WM_USER + 100, 0, 0);
    EXPECT_EQ(WaitForSingleObject(programProcess, kWindowWait), WAIT_OBJECT_0);
    CloseHandle(programProcess);
    RemoveTree(L"C:\\glowdex e2e");
}

TEST_F(WizardTest, RussianShowsAsRussianWhateverTheSystemCodePage) {
    Start(0);
    EXPECT_EQ(WindowText(wizard.Button(kNext)), L"Далее");
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - шаг 2 из 4"));
    EXPECT_EQ(WindowText(wizard.Control(kAgree)), L"Я согласен с условиями соглашения и хочу продолжить установку");
    std::wstring agreement = WindowText(wizard.Control(IDC_AGREEMENT_VIEW));
    size_t cyrillic = 0;
    for (wchar_t c : agreement)
        cyrillic += c >= 0x0410 && c <= 0x044F;
    EXPECT_GT(cyrillic, agreement.size() / 2) << "agreement shown as: " << Ansi(agreement);

    wizard.Press(kCancel);
    QuestionBox question = WaitForQuestion(process.Id(), kWindowWait);
    ASSERT_TRUE(question.box);
    EXPECT_EQ(question.Text(), L"Действительно хотите прекратить установку ?");
    question.Answer(IDYES);
    DWORD code = 99;
    ASSERT_TRUE(process.WaitForExit(kWindowWait, &code));
    EXPECT_EQ(code, 0u);
}

// The wizard used with the keyboard alone. Keys are typed into the input queue, as a keyboard
// types them, so they reach the window that holds the installer's focus, or nothing when no window
// does; a key posted to a window of the test's choosing could not show either.
class KeyboardTest : public WizardTest {
protected:
    // Arrows and Enter in the language chooser, then the wizard, which must hold the focus.
    void StartByKeyboard() {
        ASSERT_TRUE(process.Start(kSetup, work.Path())) << "error " << process.StartError();
        HWND chooser = WaitForTopWindow(process.Id(), L"Select language", false, kWindowWait);
        ASSERT_TRUE(chooser) << "no language chooser";
        HWND combo = GetDlgItem(chooser, IDC_LANGUAGE_COMBO);
        ASSERT_TRUE(BringToFront(chooser));
        ASSERT_TRUE(WaitUntil([&] { return FocusIn(chooser) == combo; })) << "the chooser's list has no focus";
        TypeKey(VK_DOWN);
        ASSERT_TRUE(WaitUntil([&] { return SendMessageW(combo, CB_GETCURSEL, 0, 0) == 1; }));
        TypeKey(VK_RETURN);
        HWND frame = WaitForTopWindow(process.Id(), L"Glowdex - ", true, kWindowWait);
        ASSERT_TRUE(frame) << "no wizard";
        wizard = Wizard(frame);
        ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 1 of 4"));
        ExpectFocus(wizard.Button(kNext), "welcome page");
    }

    // After every page change the focus is where a dialog puts it, so keys reach the wizard.
    void ExpectFocus(HWND expected, const char* where) {
        EXPECT_TRUE(WaitUntil([&] { return FocusIn(wizard.frame()) == expected; }))
            << where << ": the focus is on control " << GetDlgCtrlID(FocusIn(wizard.frame())) << " ("
            << (FocusIn(wizard.frame()) ? "a window" : "no window") << "), expected control " << GetDlgCtrlID(expected);
    }

    // Tab until the focus reaches target, at most once round the wizard's tab stops.
    void TabTo(HWND target) {
        for (int i = 0; i < 12 && FocusIn(wizard.frame()) != target; ++i) {
            HWND before = FocusIn(wizard.frame());
            TypeKey(VK_TAB);
            WaitUntil([&] { return FocusIn(wizard.frame()) != before; }, 2000);
        }
        ASSERT_EQ(FocusIn(wizard.frame()), target) << "Tab never reached control " << GetDlgCtrlID(target);
    }

    void AnswerQuestion(WORD key) {
        QuestionBox question = WaitForQuestion(process.Id(), kWindowWait);
        ASSERT_TRUE(question.box) << "no question";
        EXPECT_EQ(question.Text(), L"Really want to stop the installation ?");
        TypeKey(key);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question.box); }));
    }
};

TEST_F(KeyboardTest, InstallsWithTheKeyboardAlone) {
    const std::wstring folder = L"C:\\glowdex e2e\\keyboard";
    RemoveTree(L"C:\\glowdex e2e");
    StartByKeyboard();
    TypeKey(VK_RETURN);

    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
    ExpectFocus(wizard.Control(IDC_AGREEMENT_VIEW), "agreement page");
    TabTo(wizard.Control(kAgree));
    TypeKey(VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Ticked(kAgree) && wizard.Enabled(kNext); }));
    // Back with the focus on it goes back, not on.
    TabTo(wizard.Button(kBack));
    TypeKey(VK_RETURN);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 1 of 4"));
    ExpectFocus(wizard.Button(kNext), "welcome page again");
    TypeKey(VK_RETURN);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
    ExpectFocus(wizard.Control(IDC_AGREEMENT_VIEW), "agreement page again");
    TabTo(wizard.Control(kAgree));
    TypeKey(VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
    // Enter on the box is the default button, Next.
    TypeKey(VK_RETURN);

    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));
    ExpectFocus(wizard.Control(IDC_OPTIONS_COMBO), "options page");
    TabTo(wizard.Control(kCompanion));
    TypeKey(VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return !wizard.Ticked(kCompanion); }));
    // Tabbing into the field selects its text, so typing replaces it.
    TabTo(wizard.Control(kFolder));
    TypeText(folder);
    ASSERT_TRUE(WaitUntil([&] { return WindowText(wizard.Control(kFolder)) == folder; }))
        << Ansi(WindowText(wizard.Control(kFolder)));
    TypeKey(VK_RETURN);

    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));
    ExpectFocus(wizard.Control(IDC_LOG_VIEW), "progress page");
    ASSERT_TRUE(wizard.WaitForLogViewEnd(kComplete, kRunWait)) << Ansi(wizard.LogView());
    ASSERT_TRUE(WaitUntil([&] { return wizard.ButtonStates() == "010"; }));
    ExpectFocus(wizard.Button(kNext), "the complete run");
    TypeKey(VK_RETURN);

    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - finall"));
    ExpectFocus(wizard.Control(kRunProgram), "finish page");
    TypeKey(VK_RETURN);
    DWORD code = 99;
    ASSERT_TRUE(process.WaitForExit(kWindowWait, &code)) << "Enter on the finish page did not finish";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(FileExists(folder + L"\\Glowdex.exe"));
    RemoveTree(L"C:\\glowdex e2e");
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonAndNeverADisabledOne) {
    StartByKeyboard();
    // Escape is Cancel, with its question; No keeps the wizard where it was, focus and all.
    TypeKey(VK_ESCAPE);
    AnswerQuestion('N');
    EXPECT_EQ(wizard.Caption(), L"Glowdex - step 1 of 4");
    ExpectFocus(wizard.Button(kNext), "welcome page after the question");
    TypeKey(VK_RETURN);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));

    // With Next disabled, Enter in the agreement does nothing: not Next, not the dialog manager's
    // Back. The keys behind it are handled after it, so the tick shows it has been.
    TypeKey(VK_RETURN);
    TabTo(wizard.Control(kAgree));
    TypeKey(VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Ticked(kAgree); }));
    EXPECT_EQ(wizard.Caption(), L"Glowdex - step 2 of 4");
    // Enter on Cancel is Cancel, not Next.
    TabTo(wizard.Button(kCancel));
    TypeKey(VK_RETURN);
    AnswerQuestion('N');
    EXPECT_EQ(wizard.Caption(), L"Glowdex - step 2 of 4");
    ExpectFocus(wizard.Button(kCancel), "agreement page after the question");
    TabTo(wizard.Button(kNext));
    TypeKey(VK_RETURN);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));

    // Enter on Select opens the folder browser instead of starting the installation.
    TabTo(wizard.Control(IDC_BROWSE_BUTTON));
    TypeKey(VK_RETURN);
    HWND browser = WaitForDialogShowing(process.Id(), L"Dir", kWindowWait);
    ASSERT_TRUE(browser) << "Enter on Select did not open the folder browser";
    EXPECT_EQ(wizard.Caption(), L"Glowdex - step 3 of 4");
    TypeKey(VK_ESCAPE);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser) && IsWindowEnabled(wizard.frame()); }));
    ExpectFocus(wizard.Control(IDC_BROWSE_BUTTON), "options page after the browser");

    TabTo(wizard.Control(kCompanion));
    TypeKey(VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return !wizard.Ticked(kCompanion); }));
    // The folder field takes no more than a folder can hold: typing stops at 259 characters. The
    // Tab behind the text shows when every key before it has been handled.
    TabTo(wizard.Control(kFolder));
    TypeText(L"C:\\" + std::wstring(270, L'k'));
    TypeKey(VK_END);
    TypeText(L"xyz");
    TypeKey(VK_TAB);
    ExpectFocus(wizard.Control(IDC_BROWSE_BUTTON), "after the folder");
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), L"C:\\" + std::wstring(256, L'k'));
    // Shift+Tab back into the field selects it whole, and the real folder replaces it.
    TypeKey(VK_TAB, true);
    ExpectFocus(wizard.Control(kFolder), "the folder again");
    // A drive's root is no install folder: refused where it is typed, the wizard staying on the page
    // with the folder selected for a new one.
    TypeText(L"C:\\");
    ASSERT_TRUE(WaitUntil([&] { return WindowText(wizard.Control(kFolder)) == L"C:\\"; }));
    TypeKey(VK_RETURN);
    QuestionBox refusal = WaitForQuestion(process.Id(), kWindowWait);
    ASSERT_TRUE(refusal.box) << "a drive root was taken";
    EXPECT_NE(refusal.Text().find(L"cannot be installed into the root of a drive"), std::wstring::npos)
        << Ansi(refusal.Text());
    refusal.Answer(IDOK);
    ExpectFocus(wizard.Control(kFolder), "the folder after the refusal");
    EXPECT_EQ(wizard.Caption(), L"Glowdex - step 3 of 4");
    TypeText(L"C:\\glowdex e2e\\keys");
    ASSERT_TRUE(WaitUntil([&] { return WindowText(wizard.Control(kFolder)) == L"C:\\glowdex e2e\\keys"; }));
    TypeKey(VK_RETURN);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));

    // While the run goes on, Enter does nothing and Escape stops the run, without a question.
    ExpectFocus(wizard.Control(IDC_LOG_VIEW), "progress page");
    TypeKey(VK_RETURN);
    TypeKey(VK_ESCAPE);
    ASSERT_TRUE(wizard.WaitForLogViewEnd(kAborted, kRunWait)) << Ansi(wizard.LogView());
    EXPECT_FALSE(WaitForQuestion(process.Id(), 0).box);
    EXPECT_TRUE(WaitUntil([&] { return wizard.ButtonStates() == "001"; }));
    EXPECT_EQ(wizard.Caption(), L"Glowdex - step 4 of 4");
    ExpectFocus(wizard.Button(kCancel), "the stopped run");
    // Now Escape asks; No keeps the wizard, Yes ends it.
    TypeKey(VK_ESCAPE);
    AnswerQuestion('N');
    TypeKey(VK_RETURN);
    AnswerQuestion('Y');
    DWORD code = 99;
    ASSERT_TRUE(process.WaitForExit(kWindowWait, &code));
    EXPECT_EQ(code, 0u);
    RemoveTree(L"C:\\glowdex e2e");
}

// The largest plan (the full program with the skins) into a long folder reports more than the
// 32,767 characters a rich edit holds by default; the view still shows it to its closing line.
TEST_F(WizardTest, LogViewShowsTheLargestPlanIntoALongFolderToTheEnd) {
    std::wstring folder = L"C:\\glowdex e2e";
    while (folder.size() < 200)
        folder += L"\\LongFolderNameThatMakesEveryPathOfTheRunLong";
    folder.resize(200); // ends in a letter: Windows drops a trailing blank or dot
    RemoveTree(L"C:\\glowdex e2e");
    Start(1);
    GoToOptions();
    wizard.PickOption(0);
    wizard.Tick(kSkins);
    wizard.Tick(kCompanion);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Ticked(kSkins) && !wizard.Ticked(kCompanion); }));
    wizard.TypeFolder(folder);
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));
    EXPECT_TRUE(wizard.WaitForLogViewEnd(kComplete, kRunWait))
        << wizard.LogView().size() << " characters: " << Ansi(wizard.LogView());
    EXPECT_GT(wizard.LogView().size(), 32767u);
    // Wine's rich edit takes text past its limit when a program replaces the selection; Windows'
    // cuts it there. So the limit itself must hold the whole log.
    LRESULT limit = SendMessageW(wizard.Control(IDC_LOG_VIEW), EM_GETLIMITTEXT, 0, 0);
    EXPECT_GT(static_cast<size_t>(limit), wizard.LogView().size() + 4096) << "the view holds " << limit;
    EXPECT_EQ(wizard.ProgressPosition(), wizard.ProgressUpper());
    CancelOrFinish();
    RemoveTree(L"C:\\glowdex e2e");
}

TEST_F(WizardTest, OptionsPageShownAgainShowsWhatIsStored) {
    Start(1);
    GoToOptions();
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);

    wizard.PickOption(3);
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), std::wstring(windows) + L"\\");
    EXPECT_FALSE(wizard.Ticked(kCompanion));
    wizard.Tick(kShortcut);
    wizard.Tick(kSkins);
    ASSERT_TRUE(WaitUntil([&] { return !wizard.Ticked(kShortcut) && wizard.Ticked(kSkins); }));

    wizard.Press(kBack);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
    EXPECT_EQ(wizard.ButtonStates(), "101");
    EXPECT_FALSE(wizard.Ticked(kAgree));
    wizard.Tick(kAgree);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));
    EXPECT_EQ(wizard.SelectedOption(), 3);
    EXPECT_FALSE(wizard.Ticked(kCompanion));
    EXPECT_FALSE(wizard.Ticked(kShortcut));
    EXPECT_TRUE(wizard.Ticked(kSkins));
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), std::wstring(windows) + L"\\");

    wizard.PickOption(1);
    EXPECT_TRUE(wizard.Ticked(kCompanion));
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), ProgramFiles(L"Glowdex"));
    CancelAndConfirm();
}

TEST_F(WizardTest, FolderBrowserOwnsTheWizardAndAddsNimbrelForTheFullProgram) {
    Start(1);
    GoToOptions();
    const std::wstring apps = L"C:\\glowdex e2e\\Apps";
    ASSERT_TRUE(CreateDirectoryW(L"C:\\glowdex e2e", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(apps.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring proposed = WindowText(wizard.Control(kFolder));

    // Cancelled: nothing changes. While it is open the wizard takes no input, so it cannot move on
    // and start the installation with a folder still being chosen.
    Click(wizard.Control(IDC_BROWSE_BUTTON));
    HWND browser = WaitForDialogShowing(process.Id(), L"Dir", kWindowWait);
    ASSERT_TRUE(browser);
    EXPECT_FALSE(IsWindowEnabled(wizard.frame()));
    Click(GetDlgItem(browser, IDCANCEL));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser) && IsWindowEnabled(wizard.frame()); }));
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), proposed);

    // Confirmed with option 1: the program's own folder below the one picked.
    Click(wizard.Control(IDC_BROWSE_BUTTON));
    browser = WaitForDialogShowing(process.Id(), L"Dir", kWindowWait);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(SelectBrowserFolder(browser, apps));
    Click(GetDlgItem(browser, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(wizard.Control(kFolder)) == apps + L"\\Nimbrel"; }))
        << Ansi(WindowText(wizard.Control(kFolder)));

    // With another option the folder picked is taken as it is.
    wizard.PickOption(2);
    Click(wizard.Control(IDC_BROWSE_BUTTON));
    browser = WaitForDialogShowing(process.Id(), L"Dir", kWindowWait);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(SelectBrowserFolder(browser, apps));
    Click(GetDlgItem(browser, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(wizard.Control(kFolder)) == apps; }))
        << Ansi(WindowText(wizard.Control(kFolder)));
    CancelAndConfirm();
    RemoveTree(L"C:\\glowdex e2e");
}

TEST_F(WizardTest, CloseBoxDuringARunEndsTheInstallerPromptlyWithAWholeLog) {
    Start(1);
    GoToOptions();
    wizard.Tick(kCompanion);
    ASSERT_TRUE(WaitUntil([&] { return !wizard.Ticked(kCompanion); }));
    wizard.TypeFolder(L"C:\\glowdex e2e\\closed");
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));

    PostMessageW(wizard.frame(), WM_SYSCOMMAND, SC_CLOSE, 0);
    DWORD code = 99;
    ASSERT_TRUE(process.WaitForExit(kWindowWait, &code)) << "the installer did not end";
    EXPECT_EQ(code, 0u);
    std::vector<std::string> log = ReadLogMessages(work.File(L"install_glowdex.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Start installation");
    for (const std::string& line : log)
        EXPECT_EQ(line.rfind("BAD: ", 0), std::string::npos) << line;
    RemoveTree(L"C:\\glowdex e2e");
}

TEST_F(WizardTest, TickedCompanionBoxDownloadsVerifiesAndStartsPlayClaw) {
    const std::wstring saveTo = L"C:\\glowdex e2e\\PlayClaw folder";
    // The installer starts from a folder of its own that goes with it: its note lands here instead.
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_NOTE", (saveTo + L"\\playclaw-started.txt").c_str());
    Start(1, kLocalSetup);
    GoToOptions();
    EXPECT_TRUE(wizard.Ticked(kCompanion));
    wizard.TypeFolder(L"C:\\glowdex e2e\\with companion");
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 4 of 4"));

    // The run asks where to save the companion installer once its plan is done.
    RemoveTree(saveTo);
    ASSERT_TRUE(CreateDirectoryW(L"C:\\glowdex e2e", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(saveTo.c_str(), nullptr));
    HWND browser = WaitForDialogShowing(process.Id(), L"Save PlayClaw", kRunWait);
    ASSERT_TRUE(browser) << "no folder browser";
    ASSERT_TRUE(SelectBrowserFolder(browser, saveTo));
    Click(GetDlgItem(browser, IDOK));

    ASSERT_TRUE(wizard.WaitForLogViewEnd(kComplete, kRunWait)) << Ansi(wizard.LogView());
    std::wstring view = wizard.LogView();
    size_t downloaded = view.find(L"Download PlayClaw complete\n");
    size_t installed = view.find(L"PlayClaw install complete\n");
    EXPECT_NE(downloaded, std::wstring::npos) << Ansi(view);
    EXPECT_NE(installed, std::wstring::npos) << Ansi(view);
    EXPECT_LT(downloaded, installed);
    EXPECT_TRUE(FileExists(saveTo + L"\\playclaw5.3045.exe"));
    EXPECT_TRUE(FileExists(saveTo + L"\\playclaw-started.txt")) << "the verified installer ran";
    SetEnvironmentVariableW(L"GLOWDEX_STANDIN_NOTE", nullptr);
    CancelOrFinish();
    RemoveTree(L"C:\\glowdex e2e");
}

TEST_F(WizardTest, ADllPlantedBesideTheInstallerIsNeverLoaded) {
    // A downloads folder holding the installer and DLLs named like the RichEdit library and the
    // shell library, which the installer loads only on first use (the options page asks the shell
    // for Program Files); the installer is started from there, as a browser starts it. Wine would
    // take its own libraries first; told to prefer ones found on the search path, it looks where
    // Windows looks.
    const wchar_t overrides[] = L"Software\\Wine\\AppDefaults\\glowdex-setup.exe\\DllOverrides";
    const std::wstring setup = work.File(L"glowdex-setup.exe");
    ASSERT_TRUE(CopyFileW(kSetup.c_str(), setup.c_str(), FALSE));
    for (const wchar_t* name : {L"riched32", L"shell32"}) {
        WriteRegistryString(overrides, name, L"native,builtin");
        const std::wstring planted = work.File((std::wstring(name) + L".dll").c_str());
        ASSERT_TRUE(CopyFileW(L"Z:" GLOWDEX_PLANTED_DLL, planted.c_str(), FALSE));
    }
    Start(1, setup);
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 2 of 4"));
    EXPECT_GT(WindowText(wizard.Control(IDC_AGREEMENT_VIEW)).size(), 300u) << "the system's RichEdit shows the agreement";
    wizard.Tick(kAgree);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
    wizard.Press(kNext);
    ASSERT_TRUE(wizard.WaitForCaption(L"Glowdex - step 3 of 4"));
    EXPECT_EQ(WindowText(wizard.Control(kFolder)), ProgramFiles(L"Glowdex")) << "the system's shell names the folder";
    EXPECT_FALSE(FileExists(work.File(L"planted-dll-loaded.txt")));
    CancelAndConfirm();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\glowdex-setup.exe");
}

} // namespace
