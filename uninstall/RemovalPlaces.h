// What the removal planner weighs the journal against, read from this machine: the shell's and the
// system's folders, whose account this is (and other accounts' shortcut folders where they can be
// found), and what the recorded files hold now.
#pragma once
#include "uninstall/RemovalPlan.h"

RemovalPlaces ResolvePlaces(const JournalContents& journal);
