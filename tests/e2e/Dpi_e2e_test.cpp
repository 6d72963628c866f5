// The installer at 96 and at 192 DPI (Wine's LogPixels setting, read by each process as it starts),
// in both languages: it lays itself out at that DPI, its pictures are drawn at the size the DPI
// needs, and every control of the language chooser, the frame and the first three pages lies inside
// its parent, overlaps no sibling and shows its whole text, measured with its own font.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "resources/resource.h"
#include "tests/e2e/support/WizardDriver.h"
#include "tests/win/support/TempFolder.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/WaitUntil.h"

namespace {

const DWORD kWindowWait = 20000;
const int kNext = IDC_NEXT, kCancel = IDC_CANCEL, kAgree = IDC_AGREEMENT_BOX, kOptionCount = 13;
const wchar_t kDesktop[] = L"Control Panel\\Desktop";

// The figure after "name " in the report, or -1.
int Figure(const std::string& report, const std::string& name) {
    size_t at = report.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + name.size() + 2);
}

class DpiTest : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override {
        DWORD dpi = static_cast<DWORD>(std::get<0>(GetParam()));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &dpi, sizeof dpi),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels"); }

    // Probes one dialog: laid out at the DPI, and nothing outside, overlapping or cut.
    void ExpectLaidOut(HWND dialog, const char* where) {
        SCOPED_TRACE(where);
        const int dpi = std::get<0>(GetParam());
        const std::string report = "\n" + ProbeLayout(dialog, work.Path());
        ASSERT_GT(Figure(report, "CONTROLS"), 0) << "no probe report" << report;
        EXPECT_EQ(Figure(report, "DPI"), dpi) << report;
        EXPECT_EQ(report.find("\nFAULT"), std::string::npos) << report;
        int picture = Figure(report, "PICTURE " + std::to_string(dialog == wizard.frame() ? 10 : -1));
        EXPECT_EQ(picture, MulDiv(48, dpi, 96)) << report;
    }

    TempFolder work;
    InstallerProcess process;
    Wizard wizard{nullptr};
};

TEST_P(DpiTest, EveryControlFitsAndShowsItsWholeText) {
    const int dpi = std::get<0>(GetParam()), language = std::get<1>(GetParam());
    ASSERT_TRUE(process.Start(InstallerUnderTest(L"Z:" GLOWDEX_SETUP_EXE), work.Path()));
    HWND chooser = WaitForTopWindow(process.Id(), L"Select language", false, kWindowWait);
    ASSERT_TRUE(chooser);
    ExpectLaidOut(chooser, "language chooser");
    HWND combo = GetDlgItem(chooser, IDC_LANGUAGE_COMBO);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(language), 0);
    SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    Click(GetDlgItem(chooser, IDC_SELECT));
    HWND frame = WaitForTopWindow(process.Id(), L"Glowdex - ", true, kWindowWait);
    ASSERT_TRUE(frame);
    wizard = Wizard(frame);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Page() != nullptr; }, kWindowWait));

    const std::string report = "\n" + ProbeLayout(frame, work.Path());
    EXPECT_EQ(Figure(report, "ICON"), MulDiv(32, dpi, 96)) << "big window icon" << report;
    EXPECT_EQ(Figure(report.substr(report.find("\nICON") + 1), "ICON"), MulDiv(16, dpi, 96))
        << "small window icon" << report;
    ExpectLaidOut(frame, "welcome page");

    const std::wstring welcome = wizard.Caption();
    wizard.Press(kNext);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Caption() != welcome && wizard.Control(kAgree); }, kWindowWait));
    wizard.Tick(kAgree);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Enabled(kNext); }));
    ExpectLaidOut(frame, "agreement page");

    wizard.Press(kNext);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Control(IDC_OPTIONS_COMBO) != nullptr; }, kWindowWait));
    for (int option = 0; option < kOptionCount; ++option) {
        wizard.PickOption(option);
        ExpectLaidOut(frame, ("options page, option " + std::to_string(option + 1)).c_str());
    }

    wizard.Press(kCancel);
    QuestionBox question = WaitForQuestion(process.Id(), kWindowWait);
    ASSERT_TRUE(question.box);
    question.Answer(IDYES);
    EXPECT_TRUE(process.WaitForExit(kWindowWait));
}

INSTANTIATE_TEST_SUITE_P(RussianAndEnglish, DpiTest, testing::Combine(testing::Values(96, 192), testing::Values(0, 1)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "dpi_" +
                                    (std::get<1>(info.param) ? "English" : "Russian");
                         });

} // namespace
