// Carries out one install-script item against the current folder, and plans the journal's records
// of what it will make before it does.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/InstallJob.h"
#include "product/Journal.h"

class TJournal;

// A payload the plan writes, as the check before the first act found it whole.
struct PayloadFacts {
    UINT id;
    uint64_t size;
    std::string sha256; // as the journal writes digests; "" when the run keeps no journal
};

// What a run knows before its first act.
struct RunFacts {
    std::vector<PayloadFacts> payloads;
    // The files earlier runs recorded: what they wrote, so that a file the user changed since can be
    // told from one a run left as it was (JudgeStamp, then the digest where it must).
    std::vector<JournalRecord> earlierFiles;
    // The journal's last write before this run touched it, for records without a digest; 0 unknown.
    uint64_t journalWritten = 0;
    // The last-write time this run gives every file it writes, recorded with the file before it is
    // written (FILETIME ticks, whole even seconds, which every file system keeps exactly); 0: none.
    uint64_t stamp = 0;
};

// A file the user changed, which keeps its content, and where the shipped version goes instead.
struct KeptFile {
    std::wstring target, shipped;
};

// What planning a step decided, which carrying it out then follows. A run's whole plan is one step.
struct StepPlan {
    const RunFacts* facts = nullptr;
    std::vector<std::wstring> folders, keys; // planned to be made by an earlier item of the step
    // Keys an earlier item of the step found there. Planning reads the registry as it was before the
    // step's first act, so what one item found holds for the rest, and each key is asked for once.
    std::vector<std::wstring> presentKeys;
    // Files whose content the user changed since a run wrote them: they keep it, and the shipped
    // version goes beside each under its name with kShippedSuffix, or where that name is taken by
    // something no run wrote as it is now, the first free one of kShippedSuffix and 2 to 99.
    std::vector<KeptFile> keptFiles;
    // The folders the step writes files into, where a run ended while it wrote may have left
    // staged files; swept before the step's first act.
    std::vector<std::wstring> fileFolders;
};

// The ending of the shipped version's name beside a file the user changed ("remotes.ini.new").
const wchar_t kShippedSuffix[] = L".new";

// Plans a record for each folder of path's chain that is missing and no earlier item of the step
// planned. False when a record cannot be made.
bool PlanFolders(TJournal& journal, StepPlan& step, const wchar_t* path);

// Adds the journal records of what item will make to job.journal's planned step, and moves folder
// (kTextCapacity units) as carrying the item out will. False when a record cannot be made.
bool PlanItem(const InstallJob& job, StepPlan& step, wchar_t* folder, pugi::xml_node item);

// folder: the current folder, a buffer of kTextCapacity units, read and updated in place. step: the
// item's planned step, or null when the run keeps no journal.
// True when the item succeeded or did nothing.
bool ExecuteItem(const InstallJob& job, TReportChannel& report, wchar_t* folder, pugi::xml_node item,
                 const StepPlan* step = nullptr);
