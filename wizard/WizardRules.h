// The wizard's decisions that need no window: the page table's text ids and button states, what a
// key press in the frame means, the plan an option gives and how folders are composed.
#pragma once
#include <cstdint>

#include "resources/resource.h"

const int kPageCount = 5;
enum PageIndex : int32_t { kPageWelcome, kPageAgreement, kPageOptions, kPageProgress, kPageFinish };
// Ids of the frame's three buttons, which are also their positions in PageRow::enabled.
enum FrameButton : int32_t { kButtonBack = IDC_BACK, kButtonNext = IDC_NEXT, kButtonCancel = IDC_CANCEL };

// One page: its dialog template and the language text ids of what the frame shows with it.
struct PageRow {
    int32_t templateId;
    int32_t caption, title, subtitle;
    int32_t labels[3];
    bool enabled[3]; // Back, Next, Cancel when the page is shown
};
extern const PageRow kPageRows[kPageCount];

// What a key pressed in the wizard presses. Enter presses the push button that has the focus
// while it is enabled, and anywhere else Next, the default button; Escape presses Cancel. A
// disabled target is no press at all: no path may trigger a disabled Back, Next or Cancel.
enum class FrameKey { Enter, Escape, Other };
enum class KeyTarget { None, FocusedButton, Next, Cancel };
KeyTarget TargetForKey(FrameKey key, bool focusOnEnabledPushButton, bool nextEnabled, bool cancelEnabled);

const int kOptionCount = 13;
// The first two options are the full program, whose users mostly want the companion program too.
bool OptionSuggestsCompanion(int32_t comboIndex);

// The scripts a plan runs, in order: settings, the skins when asked for, the option's own script,
// the media-centre add-on for the full program. Returns how many ids were written (at most 4).
int PlanScripts(int32_t option, bool skins, uint16_t (&scripts)[4]);

// folder becomes base (or stays as it is when base is null), a backslash when missing, then
// tail. When the result would not fit capacity units, folder is left as it was and the result
// is false.
bool ComposeFolder(wchar_t* folder, int capacity, const wchar_t* base, const wchar_t* tail);

// True when folder names the root of a drive ("D:", "D:\\"): the wizard installs nowhere there, since
// everything the installation writes must lie in a folder of its own that the uninstaller can
// prove is the installation's.
bool IsDriveRoot(const wchar_t* folder);

// Why the wizard refuses folder, or None. It installs only where the uninstaller can remove what
// it wrote: into a folder the uninstaller's own rule accepts (IsPlainDrivePath: no share, no "."
// or ".." component, no name ending in a dot or a blank, ...), and never into a drive root.
enum class FolderRefusal { None, DriveRoot, NotPlain };
FolderRefusal RefuseFolder(const wchar_t* folder);
