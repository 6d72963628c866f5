// What a removal leaves for the next one: the journal's records whose objects are still there.
#pragma once
#include <vector>

#include "product/Journal.h"
#include "uninstall/RemovalPlan.h"

// The records of journal that still name something after plan ran, where gone[i] tells whether
// plan.steps[i] removed its object or found it gone. A record stays unless a gone step stands for
// it (a whole settings key for every key and value at or below it); Language and BaseFolder
// records always stay, so a later run reads and places the rest as this one did.
std::vector<JournalRecord> RemainingRecords(const JournalContents& journal, const RemovalPlan& plan,
                                            const std::vector<bool>& gone);
