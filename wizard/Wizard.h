// The wizard's windows and the state they share: language texts, the frame and its page table,
// the pages, and the program-wide choices the pages write and the installation run reads.
#pragma once
#include <windows.h>

#include <string>

#include "platform/Reporting.h"
#include "product/LangText.h"
#include "resources/resource.h"
#include "wizard/Globals.h"
#include "wizard/WizardRules.h"

// Private messages between the frame and its pages; WM_USER + 4 to + 6 are the run's reports.
#define WM_ACTIVE_PAGE (WM_USER + 1)
#define WM_STOP_INSTALL (WM_USER + 2)
#define WM_LEAVE_PAGE (WM_USER + 3)

struct PAGE_INFO {
    int32_t templateId;
    wchar_t caption[260];
    DLGPROC dialogProc;
    wchar_t title[260];
    wchar_t subtitle[260];
    wchar_t label1[260], label2[260], label3[260];
    int32_t enable1, enable2, enable3;
};

// Start-up
extern HFONT g_fontBold;
extern HFONT g_fontLarge;
extern HMODULE g_richEditLib;
extern int32_t g_langIndex;

// Frame
extern PAGE_INFO g_pages[kPageCount];
extern int32_t g_pageCount;
extern int32_t g_currentPage;
extern bool g_finishReached;

// Options page
extern int32_t g_option;
extern bool g_installSkins;
extern int32_t g_totalOperations;
// Whether the options page has been shown, and whether an option change has made the folder bold:
// a later visit shows what is stored instead of the first visit's defaults.
extern bool g_optionsShown;
extern bool g_folderBold;

// Finish page
extern bool g_runProgram;
extern bool g_visitWebsite;

// Texts of the chosen language table; a missing id gives "".
const wchar_t* LoadLangText(int32_t id, std::wstring& out);
int SetLangText(HWND window, int32_t id);
INT_PTR CALLBACK LangDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void InitPageTable();
int ShowPage(HWND frame, int32_t show, int32_t leave);
INT_PTR CALLBACK FrameDlgProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Page handlers that PageDlgProc dispatches to.
void ShowOptionsPage(HWND page);
void ChangeOption(HWND page);
void BrowseForFolder(HWND page);
void BuildPlan(HWND page);
// False, having said why and put the focus on the folder, when the folder typed in page may not be
// installed into (a drive root).
bool AcceptFolder(HWND page);
void ShowProgressPage(HWND page);
void AppendToLogView(HWND page, const wchar_t* text);
void FinishInstallPage(HWND page, LPARAM outcome);

// The worker thread's routine: the installation run of g_program's job. Returns 0.
int InstallThreadProc(int argument, const char* stopRequest);

// The web page the finish step opens (its host is a build setting).
extern const wchar_t kWebsiteAddress[];
