// Whether a recorded file still holds what the installation wrote, judged at the moment it is to go:
// through the handle that deletes it (or moves it aside for the restart), after the programs that
// held it were closed, since a program may save as it exits.
#pragma once
#include <cstdint>
#include <string>

#include "uninstall/RemovalPlan.h"

enum class Verdict {
    Same,       // what the installation wrote: it may go
    Other,      // something else: the user's now, kept
    Unreadable, // could not be read: kept and named, for a later run to judge
};

// What was read of the file now: its digest (when the step carries one) or its size.
struct ContentNow {
    bool read = false;  // false when the file could not be read
    std::string sha256; // as the journal writes digests
    uint64_t size = 0;
};

// The judgement of step (a RemoveFile step) on content. A step with a digest compares digests; one
// without (a record of version 1) compares the size it recorded.
Verdict JudgeContent(const RemovalStep& step, const ContentNow& content);
