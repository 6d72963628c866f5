// The wizard's window-free decisions.
#include "wizard/WizardRules.h"

#include "platform/TextJoin.h"
#include "product/FolderRule.h"

// Rows stand in PageIndex order. The progress row starts with Next disabled; FinishInstallPage
// enables it after outcome 0.
const PageRow kPageRows[kPageCount] = {
    {IDD_WELCOME, 100, 150, 151, {1, 2, 3}, {false, true, true}},
    {IDD_AGREEMENT, 200, 250, 251, {1, 2, 3}, {true, false, true}},
    {IDD_OPTIONS, 300, 350, 351, {1, 352, 3}, {true, true, true}},
    {IDD_PROGRESS, 400, 450, 451, {1, 452, 3}, {false, false, true}},
    {IDD_FINISH, 500, 550, 551, {1, 552, 3}, {false, true, false}},
};

KeyTarget TargetForKey(FrameKey key, bool focusOnEnabledPushButton, bool nextEnabled, bool cancelEnabled) {
    if (key == FrameKey::Enter && focusOnEnabledPushButton)
        return KeyTarget::FocusedButton;
    // Enter on a disabled button falls through to here, so it can still press Next.
    if (key == FrameKey::Enter && nextEnabled)
        return KeyTarget::Next;
    if (key == FrameKey::Escape && cancelEnabled)
        return KeyTarget::Cancel;
    return KeyTarget::None;
}

bool OptionSuggestsCompanion(int32_t comboIndex) {
    return comboIndex == 0 || comboIndex == 1;
}

// Option 1 with skins gives 51, 50, 1, 52, which fills the array; option 3 without skins gives 51,
// 3.
int PlanScripts(int32_t option, bool skins, uint16_t (&scripts)[4]) {
    int count = 0;
    scripts[count++] = 51;
    if (skins)
        scripts[count++] = 50;
    scripts[count++] = static_cast<uint16_t>(option);
    if (option == 1 || option == 2)
        scripts[count++] = 52;
    return count;
}

bool ComposeFolder(wchar_t* folder, int capacity, const wchar_t* base, const wchar_t* tail) {
    // With a null base, start is the output buffer itself, so JoinText must cope with a part that
    // overlaps its output.
    const wchar_t* start = base ? base : folder;
    return JoinText(folder, capacity, {start, BackslashIfMissing(start), tail});
}

bool IsDriveRoot(const wchar_t* folder) {
    // Clearing bit 0x20 turns 'd' (0x64) into 'D' (0x44). An empty folder fails the range test
    // before folder[1] is read.
    const wchar_t letter = folder[0] & ~0x20; // ASCII upper case
    if (letter < L'A' || letter > L'Z' || folder[1] != L':')
        return false;
    // "D:" skips the loop and counts as a root; "D:\a" stops at the 'a'.
    for (const wchar_t* rest = folder + 2; *rest; ++rest) {
        if (*rest != L'\\' && *rest != L'/' && *rest != L' ')
            return false;
    }
    return true;
}

FolderRefusal RefuseFolder(const wchar_t* folder) {
    // Tested first, so a root gets its own reason whatever IsPlainDrivePath says of it.
    if (IsDriveRoot(folder))
        return FolderRefusal::DriveRoot;
    return IsPlainDrivePath(std::wstring_view(folder)) ? FolderRefusal::None : FolderRefusal::NotPlain;
}
