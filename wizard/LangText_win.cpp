// Texts from the chosen language table, and the language chooser that picks the table.
#include "wizard/Wizard.h"

#include "product/LangResource.h"
#include "wizard/Dpi.h"

int32_t g_langIndex = kLangRussian;

namespace {

// The picture's control has no id of its own in the chooser's template.
const int kChooserPicture = -1;

// Decoded into a buffer of the fixed size, so a text too long for it shows as nothing.
void LookUp(int32_t id, wchar_t (&text)[kLangTextCapacity]) {
    LookUpLangText(g_langTable, g_langIndex == kLangEnglish ? kLangEnglish : kLangRussian, id, text);
}

void CentreOnParent(HWND dialog) {
    HWND parent = GetParent(dialog);
    RECT area, own;
    GetWindowRect(parent ? parent : GetDesktopWindow(), &area);
    GetWindowRect(dialog, &own);
    int width = own.right - own.left, height = own.bottom - own.top;
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

} // namespace

const wchar_t* LoadLangText(int32_t id, std::wstring& out) {
    wchar_t text[kLangTextCapacity];
    LookUp(id, text);
    out = text;
    return out.c_str();
}

int SetLangText(HWND window, int32_t id) {
    wchar_t text[kLangTextCapacity];
    LookUp(id, text);
    SetWindowTextW(window, text);
    return 1;
}

// The chooser runs before any language table is loaded, so its own texts are fixed.
INT_PTR CALLBACK LangDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowTextW(dialog, L"Select language");
        HWND combo = GetDlgItem(dialog, IDC_LANGUAGE_COMBO);
        // Added in index order, so a list index is a language index.
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Russian"));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"English"));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        ShowHeaderPicture(dialog, kChooserPicture);
        CentreOnParent(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, static_cast<INT_PTR>(wParam));
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_LANGUAGE_COMBO && HIWORD(wParam) == CBN_SELCHANGE) {
            LRESULT selected = SendDlgItemMessageW(dialog, IDC_LANGUAGE_COMBO, CB_GETCURSEL, 0, 0);
            g_langIndex = selected == kLangEnglish ? kLangEnglish : kLangRussian;
        }
        return FALSE;
    }
    return FALSE;
}
