// The last steps of a removal that left nothing of the installation behind: the journal forgets
// its records, the Programs and Features entry goes, then the journal, the uninstaller and the
// home. A crash between any two leaves a state that a later run finishes:
//   before Forget    everything as it was: the uninstall, run again, finds the rest gone;
//   before Entry     the entry, and a journal naming only its language: run again, it removes
//                    nothing more and goes on from the entry;
//   before Journal,  no entry, and a home as an installation leaves it whose journal names
//   Uninstaller or   nothing (or that has no journal): the next installation takes that home up
//   Home             again (PrepareUninstallHome) instead of making one beside it.
#pragma once
#include <string>
#include <vector>

#include "product/Journal.h"
#include "uninstall/Removal.h"

enum class FinalStep { Forget, Entry, Journal, Uninstaller, Home };

// Called before each step; false stops the removal there, as a crash at that point would. Null in
// the product; the tests stop at each point in turn.
typedef bool (*TFinalStepHook)(FinalStep next);
extern TFinalStepHook g_finalStepHook;

// Told what became of each step that ran.
typedef void (*TFinalStepReport)(FinalStep step, const StepResult& result, void* context);

// Runs the last steps on home, whose journal (as read; status Missing when there is none) this
// removal acted on; aside is where an uninstaller in use is moved (the running copy's folder, or
// ""). True when the entry went, after which every later step is tried; false when the journal
// could not forget its records or the entry could not be deleted: then the journal and the
// uninstaller stay, so a later run can finish.
bool FinishRemoval(const std::wstring& home, const std::wstring& aside, const JournalContents& journal,
                   TFinalStepReport report, void* context);
