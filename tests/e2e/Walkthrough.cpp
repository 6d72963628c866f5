// A walk through one complete English installation, for a newcomer without a display: it starts
// the installer, answers every page as a user would, and saves a picture of the language chooser
// and of each page. Used by ./run.sh; prints each step, and on failure which step failed.
//
//   walkthrough.exe INSTALLER PICTURE_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "resources/resource.h"
#include "tests/e2e/support/WizardDriver.h"
#include "tests/win/support/WaitUntil.h"

namespace {

const DWORD kWindowWait = 30000;
const DWORD kRunWait = 180000;
const int kNext = IDC_NEXT, kAgree = IDC_AGREEMENT_BOX, kCompanion = IDC_COMPANION_BOX;

std::wstring g_pictures;
int g_step = 0;

int Fail(const char* what) {
    std::printf("walk-through: step %d failed: %s\n", g_step, what);
    std::fflush(stdout);
    return 1;
}

void Step(const char* what) {
    std::printf("walk-through: step %d: %s\n", ++g_step, what);
    std::fflush(stdout);
}

// Lets the installer finish painting what it has just shown, then saves the window as name.bmp.
// A walk-through, not a test: a short settle time is all a picture needs.
bool Picture(HWND window, const wchar_t* name) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    Sleep(500);
    return SaveWindowPicture(window, g_pictures + L"\\" + name + L".bmp");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::printf("usage: walkthrough.exe INSTALLER PICTURE_FOLDER\n");
        return 2;
    }
    g_pictures = argv[2];
    CreateDirectoryW(g_pictures.c_str(), nullptr);
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);

    Step("start the installer");
    InstallerProcess process;
    if (!process.Start(argv[1], here))
        return Fail("the installer did not start");

    Step("language chooser: English, Select");
    HWND chooser = WaitForTopWindow(process.Id(), L"Select language", false, kWindowWait);
    if (!chooser)
        return Fail("no language chooser appeared");
    HWND combo = GetDlgItem(chooser, IDC_LANGUAGE_COMBO);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    if (!Picture(chooser, L"1-language"))
        return Fail("no picture of the language chooser");
    Click(GetDlgItem(chooser, IDC_SELECT));

    Step("welcome page: Next");
    HWND frame = WaitForTopWindow(process.Id(), L"Glowdex - ", true, kWindowWait);
    if (!frame)
        return Fail("no wizard appeared");
    Wizard wizard(frame);
    if (!wizard.WaitForCaption(L"Glowdex - step 1 of 4"))
        return Fail("the welcome page did not show");
    if (!Picture(frame, L"2-welcome"))
        return Fail("no picture of the welcome page");
    wizard.Press(kNext);

    Step("agreement page: agree, Next");
    if (!wizard.WaitForCaption(L"Glowdex - step 2 of 4"))
        return Fail("the agreement page did not show");
    wizard.Tick(kAgree);
    if (!WaitUntil([&] { return wizard.Enabled(kNext); }, kWindowWait))
        return Fail("ticking the agreement did not enable Next");
    if (!Picture(frame, L"3-agreement"))
        return Fail("no picture of the agreement page");
    wizard.Press(kNext);

    Step("options page: the full program without the companion download, Install");
    if (!wizard.WaitForCaption(L"Glowdex - step 3 of 4"))
        return Fail("the options page did not show");
    // The companion program would be fetched from its vendor's server, which a walk-through
    // on a build machine neither needs nor may reach.
    if (wizard.Ticked(kCompanion))
        wizard.Tick(kCompanion);
    if (!WaitUntil([&] { return !wizard.Ticked(kCompanion); }, kWindowWait))
        return Fail("the companion box stayed ticked");
    if (!Picture(frame, L"4-options"))
        return Fail("no picture of the options page");
    wizard.Press(kNext);

    Step("progress page: the installation runs");
    if (!wizard.WaitForCaption(L"Glowdex - step 4 of 4"))
        return Fail("the progress page did not show");
    if (!wizard.WaitForLogViewEnd(L"\nInstallation complete.....\n", kRunWait))
        return Fail("the installation did not complete; see install_glowdex.log");
    if (!WaitUntil([&] { return wizard.Enabled(kNext); }, kWindowWait))
        return Fail("Next did not become enabled after the run");
    if (!Picture(frame, L"5-progress"))
        return Fail("no picture of the progress page");
    wizard.Press(kNext);

    Step("finish page: Finish");
    if (!wizard.WaitForCaption(L"Glowdex - finall"))
        return Fail("the finish page did not show");
    if (!Picture(frame, L"6-finish"))
        return Fail("no picture of the finish page");
    wizard.Press(kNext);
    DWORD code = 99;
    if (!process.WaitForExit(kWindowWait, &code))
        return Fail("the installer did not end after Finish");
    if (code != 0)
        return Fail("the installer ended with a code other than 0");
    std::printf("walk-through: complete\n");
    return 0;
}
