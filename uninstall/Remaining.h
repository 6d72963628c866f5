// What a removal leaves for the next one: the journal's records whose objects a later run can
// still remove.
#pragma once
#include <vector>

#include "product/Journal.h"
#include "uninstall/RemovalPlan.h"

// What became of a planned step, as far as its records are concerned.
enum class StepEnd {
    Gone,  // removed, or found gone
    Later, // still there, and a later run can finish it: held, waiting for a restart, unreadable now
    Kept,  // kept for good (changed, not empty, reached through a link): named by this run, then let go
};

// True when a record the planner kept for reason may yet be acted on by a later run: the user's
// settings (a run with the box ticked) and another account's records (that account's run). Every
// other reason holds whatever run comes: such a record is named and let go.
bool LaterRunMayAct(KeepReason reason);

// The records of journal that a later run can still act on after plan ran, where ends[i] tells
// what became of plan.steps[i]. A record goes when a step that stands for it is Gone or Kept (a
// whole settings key for every key and value at or below it) or when the plan kept it for a reason
// no later run can meet; a folder or key kept for good stays while a record that stays lies
// below it. Language and BaseFolder records always stay, so a later run reads and places the rest
// as this one did.
std::vector<JournalRecord> RemainingRecords(const JournalContents& journal, const RemovalPlan& plan,
                                            const std::vector<StepEnd>& ends);
