// A hook procedure that the end-to-end tests place into the installer's thread: on the message
// "GlowdexLayoutProbe" sent to one of its dialogs, it measures that dialog from inside the process,
// where the controls' fonts can be used, and writes what does not fit to layout-probe.txt in the
// installer's current folder. Fonts belong to the process that made them, so this cannot be measured
// from the test's side.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Report {
    FILE* out;
    int controls = 0;
};

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
    return text;
}

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Adjoining controls (Back and Next) may share the pixel that the rounding of dialog units gives
// both; more than one dialog unit is an overlap.
bool Overlap(const RECT& a, const RECT& b, UINT dpi) {
    RECT common;
    const LONG slack = MulDiv(2, static_cast<int>(dpi), 96);
    return IntersectRect(&common, &a, &b) && common.right - common.left > slack && common.bottom - common.top > slack;
}

void Fault(Report& report, HWND window, const char* what, long need, long room) {
    std::fwprintf(report.out, L"FAULT %d %ls \"%ls\": %s needs %ld, has %ld\n", GetDlgCtrlID(window),
                  ClassOf(window).c_str(), TextOf(window).c_str(), what, need, room);
}

// The text as the control draws it, with its own font: width and height of the one line, or of the
// lines it wraps into at width (0: no wrapping).
SIZE TextSize(HWND window, const std::wstring& text, int width, UINT flags) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
    RECT box = {0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CALCRECT | DT_EXPANDTABS | flags | (width ? DT_WORDBREAK : DT_SINGLELINE));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return {box.right - box.left, text.empty() ? metrics.tmHeight : box.bottom - box.top};
}

void CheckText(Report& report, HWND window, UINT dpi) {
    const std::wstring kind = ClassOf(window);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    const std::wstring text = TextOf(window);
    if (lstrcmpiW(kind.c_str(), L"Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        SIZE need = TextSize(window, text, 0, 0);
        int room = width;
        if (type == BS_GROUPBOX) {
            room -= MulDiv(2 * 8, dpi, 96); // the frame's line on both sides of the caption
        } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                   type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
            room -= MulDiv(13 + 4, dpi, 96); // the box and the gap before the text
        } else {
            room -= 2 * MulDiv(3, dpi, 96); // the button's edges
        }
        if (need.cx > room)
            Fault(report, window, "text width", need.cx, room);
        if (type != BS_GROUPBOX && need.cy > height)
            Fault(report, window, "text height", need.cy, height);
    } else if (lstrcmpiW(kind.c_str(), L"Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        if (type == SS_ICON) {
            HICON icon = reinterpret_cast<HICON>(SendMessageW(window, STM_GETICON, 0, 0));
            ICONINFO parts{};
            BITMAP bitmap{};
            if (icon && GetIconInfo(icon, &parts)) {
                GetObjectW(parts.hbmColor ? parts.hbmColor : parts.hbmMask, sizeof bitmap, &bitmap);
                if (parts.hbmColor)
                    DeleteObject(parts.hbmColor);
                DeleteObject(parts.hbmMask);
            }
            std::fwprintf(report.out, L"PICTURE %d %ld\n", GetDlgCtrlID(window), bitmap.bmWidth);
            if (bitmap.bmWidth > width || bitmap.bmWidth > height)
                Fault(report, window, "picture", bitmap.bmWidth, width < height ? width : height);
        } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
            SIZE need = TextSize(window, text, width, (style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
            if (need.cx > width)
                Fault(report, window, "text width", need.cx, width);
            if (need.cy > height)
                Fault(report, window, "text height", need.cy, height);
        }
    } else if (lstrcmpiW(kind.c_str(), L"ComboBox") == 0) {
        LRESULT selected = SendMessageW(window, CB_GETCURSEL, 0, 0);
        if (selected >= 0) {
            std::wstring item(static_cast<size_t>(SendMessageW(window, CB_GETLBTEXTLEN, selected, 0)) + 1, L'\0');
            item.resize(
                static_cast<size_t>(SendMessageW(window, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(&item[0]))));
            SIZE need = TextSize(window, item, 0, DT_NOPREFIX);
            COMBOBOXINFO parts{};
            parts.cbSize = sizeof parts;
            GetComboBoxInfo(window, &parts);
            const int room = parts.rcItem.right - parts.rcItem.left;
            if (need.cx > room)
                Fault(report, window, "selected item width", need.cx, room);
            if (need.cy > parts.rcItem.bottom - parts.rcItem.top)
                Fault(report, window, "selected item height", need.cy, parts.rcItem.bottom - parts.rcItem.top);
        }
    } else if (lstrcmpiW(kind.c_str(), L"Edit") == 0) {
        // A long folder scrolls sideways by design; the line itself must show whole.
        SIZE need = TextSize(window, L"Ag", 0, 0);
        if (need.cy > height)
            Fault(report, window, "text height", need.cy, height);
    }
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

// Every visible control of a dialog lies inside its parent's client area; siblings overlap only when
// one holds the other (a group box its fields, the header band its texts and picture).
void CheckDialog(Report& report, HWND dialog, UINT dpi) {
    std::vector<HWND> all;
    EnumChildWindows(dialog, CollectChildren, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> visible;
    for (HWND child : all) {
        if (IsWindowVisible(child) && ClassOf(GetParent(child)) != L"ComboBox" && ClassOf(child) != L"ComboLBox")
            visible.push_back(child);
    }
    for (HWND child : visible) {
        ++report.controls;
        RECT own = RectInParent(child), room;
        GetClientRect(GetParent(child), &room);
        if (!Inside(own, room))
            std::fwprintf(report.out, L"FAULT %d %ls: at %ld,%ld-%ld,%ld outside its parent's 0,0-%ld,%ld\n",
                          GetDlgCtrlID(child), ClassOf(child).c_str(), own.left, own.top, own.right, own.bottom,
                          room.right, room.bottom);
        for (HWND other : visible) {
            if (other <= child || GetParent(other) != GetParent(child))
                continue;
            RECT theirs = RectInParent(other);
            if (Overlap(own, theirs, dpi) && !Inside(own, theirs) && !Inside(theirs, own))
                std::fwprintf(report.out, L"FAULT %d %ls overlaps %d %ls\n", GetDlgCtrlID(child),
                              ClassOf(child).c_str(), GetDlgCtrlID(other), ClassOf(other).c_str());
        }
        CheckText(report, child, dpi);
    }
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK LayoutProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(L"GlowdexLayoutProbe");
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == probe) {
        HDC screen = GetDC(message->hwnd);
        const UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(message->hwnd, screen);
        FILE* out = _wfopen(L"layout-probe.txt", L"w, ccs=UTF-8");
        if (out) {
            Report report{out};
            std::fwprintf(out, L"DPI %u\n", dpi);
            HICON big = reinterpret_cast<HICON>(SendMessageW(message->hwnd, WM_GETICON, ICON_BIG, 0));
            HICON small = reinterpret_cast<HICON>(SendMessageW(message->hwnd, WM_GETICON, ICON_SMALL, 0));
            for (HICON icon : {big, small}) {
                ICONINFO parts{};
                BITMAP bitmap{};
                if (icon && GetIconInfo(icon, &parts)) {
                    GetObjectW(parts.hbmColor ? parts.hbmColor : parts.hbmMask, sizeof bitmap, &bitmap);
                    if (parts.hbmColor)
                        DeleteObject(parts.hbmColor);
                    DeleteObject(parts.hbmMask);
                }
                std::fwprintf(out, L"ICON %ld\n", bitmap.bmWidth);
            }
            CheckDialog(report, message->hwnd, dpi);
            std::fwprintf(out, L"CONTROLS %d\n", report.controls);
            std::fclose(out);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
