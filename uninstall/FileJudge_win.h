// A recorded file judged through an open handle on it (uninstall/FileJudge.h).
#pragma once
#include <windows.h>

#include "uninstall/FileJudge.h"

// Judges file, opened with FILE_READ_DATA, against what step expects; the file stays locked against
// other handles' writes until file is closed. Its size and last-write time decide where they can
// (JudgeStamp); it is read whole only where they cannot. Unreadable when it cannot be locked or read.
Verdict JudgeHeldFile(HANDLE file, const RemovalStep& step);
