// The options page: what to install, the extras, the folder; leaving it builds the plan.
#include <windows.h>

#include <climits>

#include "engine/BaseFolders.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "platform/FolderBrowser.h"
#include "wizard/Wizard.h"

int32_t g_option = 1;
bool g_installSkins = false;
int32_t g_totalOperations = 0;
bool g_optionsShown = false;
bool g_folderBold = false;

namespace {

// Controls whose language texts carry their own ids.
const int kTextIds[] = {IDC_OPTIONS_LABEL, IDC_SKINS_BOX,     IDC_SHORTCUT_BOX,
                        IDC_FOLDER_GROUP,  IDC_BROWSE_BUTTON, IDC_COMPANION_BOX};
const int kFirstOptionText = 360;
const int32_t kDriveRootRefused = 309;
const int32_t kFolderRefused = 720;

void Tick(HWND page, int id, bool ticked) {
    CheckDlgButton(page, id, ticked ? BST_CHECKED : BST_UNCHECKED);
}

// The folder the option's script proposes: its base folder, a backslash and its folder text,
// starting from g_installDir (or from nothing) when the base folder is of another kind. A proposal
// that does not fit the folder is refused, and g_installDir keeps what it held.
bool ProposeFolder(int32_t script, bool fromNothing) {
    pugi::xml_document document;
    LoadXmlResource(g_hInstance, static_cast<UINT>(script) & 0xFFFF, document);
    pugi::xml_node installPath = InstallPathNode(document);
    wchar_t text[kTextCapacity];
    ToWide(ElementText(installPath), text, kTextCapacity);

    // Only these two base folders are proposed; an option into the application-data folder keeps
    // the folder the user had, as the run does not use it.
    BaseFolder type = InstallPathType(installPath);
    wchar_t special[MAX_PATH];
    const wchar_t* base = nullptr;
    if ((type == BaseFolder::ProgramFiles || type == BaseFolder::WindowsDir) && SpecialBaseFolder(type, special))
        base = special;

    wchar_t folder[kTextCapacity] = L"";
    if (!fromNothing)
        lstrcpynW(folder, g_installDir, kTextCapacity);
    if (!ComposeFolder(folder, kTextCapacity, base, text))
        return false;
    lstrcpynW(g_installDir, folder, kTextCapacity);
    return true;
}

void BoldFolder(HWND page) {
    HWND field = GetDlgItem(page, IDC_FOLDER_FIELD);
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontBold), FALSE);
    UpdateWindow(field);
}

} // namespace

void ShowOptionsPage(HWND page) {
    OutputDebugStringW(L"WM_ACTIVE_PAGE Page 2");
    for (int id : kTextIds)
        SetLangText(GetDlgItem(page, id), id);

    // The first visit shows the defaults; a later one shows what the earlier visit stored, so
    // what the page shows is always what the installation will use.
    bool firstVisit = !g_optionsShown;
    g_optionsShown = true;
    if (firstVisit)
        g_desktopShortcut = true;
    Tick(page, IDC_COMPANION_BOX, g_downloadPlayClaw);
    Tick(page, IDC_SHORTCUT_BOX, g_desktopShortcut);
    Tick(page, IDC_SKINS_BOX, g_installSkins);

    std::wstring text;
    for (int i = 0; i < kOptionCount; ++i)
        SendDlgItemMessageW(page, IDC_OPTIONS_COMBO, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(LoadLangText(kFirstOptionText + i, text)));
    SendDlgItemMessageW(page, IDC_OPTIONS_COMBO, CB_SETCURSEL, static_cast<WPARAM>(g_option - 1), 0);

    if (firstVisit)
        ProposeFolder(g_option, false);
    // The folder is stored in kTextCapacity units: typing stops at its last character instead of
    // the text being cut without a word when the page is left.
    SendDlgItemMessageW(page, IDC_FOLDER_FIELD, EM_LIMITTEXT, kTextCapacity - 1, 0);
    SetDlgItemTextW(page, IDC_FOLDER_FIELD, g_installDir);
    if (g_folderBold)
        BoldFolder(page);
}

void ChangeOption(HWND page) {
    int32_t index = static_cast<int32_t>(SendDlgItemMessageW(page, IDC_OPTIONS_COMBO, CB_GETCURSEL, 0, 0));
    g_option = index + 1;
    g_downloadPlayClaw = OptionSuggestsCompanion(index);
    Tick(page, IDC_COMPANION_BOX, g_downloadPlayClaw);
    if (ProposeFolder(g_option, true))
        SetDlgItemTextW(page, IDC_FOLDER_FIELD, g_installDir);
    g_folderBold = true;
    BoldFolder(page);
}

void BrowseForFolder(HWND page) {
    // Owned by the wizard, so the wizard cannot move on (and start the installation, which reads
    // the folder) while the browser is still open. It opens on the folder last stored, not on what
    // may have been typed since.
    wchar_t path[MAX_PATH];
    if (BrowseForFolderPath(GetParent(page), L"Dir", g_installDir, path) == FolderChoice::Closed)
        return;
    bool fits = g_option != 1 || ComposeFolder(path, MAX_PATH, nullptr, L"Nimbrel");
    if (fits) {
        SetDlgItemTextW(page, IDC_FOLDER_FIELD, path);
        lstrcpynW(g_installDir, path, kTextCapacity);
    }
}

bool AcceptFolder(HWND page) {
    wchar_t folder[kTextCapacity];
    GetDlgItemTextW(page, IDC_FOLDER_FIELD, folder, kTextCapacity);
    const FolderRefusal refusal = RefuseFolder(folder);
    if (refusal == FolderRefusal::None)
        return true;
    std::wstring text;
    MessageBoxW(GetParent(page),
                LoadLangText(refusal == FolderRefusal::DriveRoot ? kDriveRootRefused : kFolderRefused, text),
                L"Glowdex", MB_OK | MB_ICONWARNING);
    HWND field = GetDlgItem(page, IDC_FOLDER_FIELD);
    SendMessageW(GetParent(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    return false;
}

void BuildPlan(HWND page) {
    GetDlgItemTextW(page, IDC_FOLDER_FIELD, g_installDir, kTextCapacity);
    g_plan.clear();
    uint16_t scripts[4];
    int count = PlanScripts(g_option, g_installSkins, scripts);
    long long total = 0;
    for (int i = 0; i < count; ++i) {
        pugi::xml_document document;
        LoadXmlResource(g_hInstance, scripts[i], document);
        ITEM_ACTION entry = {};
        entry.resource_id = scripts[i];
        entry.total = DeclaredTotal(document);
        total += entry.total;
        g_plan.add(entry);
    }
    g_totalOperations = static_cast<int32_t>(total > INT_MAX ? INT_MAX : total < INT_MIN ? INT_MIN : total);
}
