// The installation run on the worker thread: notify running programs, migrate the predecessor's
// settings, carry out every script of the plan, then report the outcome.
#include "engine/InstallRun.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "engine/BaseFolders.h"
#include "engine/Executor.h"
#include "engine/Journaling.h"
#include "engine/PathRules.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "platform/AdminOnly.h"
#include "platform/AutoWin.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "platform/TextJoin.h"
#include "platform/WorkerThread.h"
#include "product/ProductWindows.h"

namespace {

bool SetOwnDebugPrivilege(HANDLE token, bool enable) {
    return token && SetPrivilege(token, L"SeDebugPrivilege", enable);
}

// Running programs of the maker are told to let go of their files; a running media centre is
// ended, because its add-on folder is about to be rewritten.
void NotifyRunningPrograms(const InstallJob& job, const char* stopRequest) {
    AskProductWindowsToClose();
    if (HWND mediaCentre = FindWindowW(L"XBMC", nullptr)) {
        DWORD processId = 0;
        GetWindowThreadProcessId(mediaCentre, &processId);
        // The debug privilege is taken in the installer's own token, where it can take effect on
        // the open call, and given back as soon as the process is gone.
        HANDLE rawToken = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &rawToken);
        UniqueHandle token(rawToken);
        SetOwnDebugPrivilege(token.get(), true);
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
        if (process.valid())
            TerminateProcess(process.get(), 0);
        process.reset();
        SetOwnDebugPrivilege(token.get(), false);
        job.wait(3000, stopRequest);
    }
    job.wait(3000, stopRequest);
}

// Moves the settings of the predecessor program into the key of its successor. The old key is
// deleted only when both copies succeeded, so a failed copy never loses the user's settings.
bool MigratePredecessor(TRegistry& registry, TReportChannel& report) {
    if (!registry.KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane"))
        return true;
    bool ok = true;
    if (registry.CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", L"SOFTWARE\\Nimbrel")) {
        report.Log(L"Copied: HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel");
    } else {
        const wchar_t* text =
            L"Not copied: HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel";
        report.Log(text);
        report.View(text);
        ok = false;
    }
    if (registry.CopyKeyValues(HKEY_CURRENT_USER, HKEY_CURRENT_USER, L"SOFTWARE\\Morvane\\Data",
                               L"SOFTWARE\\Nimbrel\\Data")) {
        report.Log(L"Copied: SOFTWARE\\Morvane\\Data\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\\Data");
    } else {
        report.Log(L"Not copied: SOFTWARE\\Morvane\\Data\\ to HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel\\Data");
        ok = false;
    }
    if (!ok)
        return false;
    if (registry.DeleteKey(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane")) {
        report.Log(L"Deleted subkey: HKEY_CURRENT_USER\\SOFTWARE\\Morvane");
        return true;
    }
    const wchar_t* text = L"Not deleted subkey: HKEY_CURRENT_USER\\SOFTWARE\\Morvane";
    report.Log(text);
    report.View(text);
    return false;
}

// Resolves the script's base folder into folder (kReportCapacity units, so that an over-long
// result can still be shown); any other type leaves the folder as it is.
void ResolveBaseFolder(const wchar_t* installDir, pugi::xml_node installPath, wchar_t* folder) {
    if (InstallPathChanged(installPath)) {
        JoinText(folder, kReportCapacity, {installDir});
        return;
    }
    BaseFolder type = InstallPathType(installPath);
    if (type == BaseFolder::InstallPath) {
        JoinText(folder, kReportCapacity, {installDir, SeparatorAfter(installDir)});
        return;
    }
    if (type != BaseFolder::ProgramFiles && type != BaseFolder::ApplicationData && type != BaseFolder::WindowsDir)
        return;
    wchar_t text[kTextCapacity];
    ToWide(ElementText(installPath), text, kTextCapacity);
    wchar_t special[MAX_PATH];
    SpecialBaseFolder(type, special);
    JoinText(folder, kReportCapacity, {special, SeparatorAfter(special), text});
}

// Resolves the script's base folder into resolved (kReportCapacity units, starting from folder);
// ERROR_SUCCESS when it is a full path that fits, else why not. Only a full path is created: an
// emptied field, a relative folder or a special folder that did not resolve ("\\Glowdex") would
// otherwise land in the current directory or the root of the current drive.
DWORD ResolveBase(const InstallJob& job, pugi::xml_node installPath, const wchar_t* folder, wchar_t* resolved) {
    lstrcpynW(resolved, folder, kTextCapacity);
    ResolveBaseFolder(job.installDir, installPath, resolved);
    return lstrlenW(resolved) >= kTextCapacity ? ERROR_FILENAME_EXCED_RANGE
           : !IsFullFolderPath(resolved)       ? ERROR_BAD_PATHNAME
                                               : ERROR_SUCCESS;
}

// Creates the base folder and announces it; when it cannot be made, says which folder and
// gives false, so the user sees why the run stopped.
bool PrepareBaseFolder(const InstallJob& job, TReportChannel& report, pugi::xml_node installPath, wchar_t* folder) {
    wchar_t resolved[kReportCapacity];
    DWORD result = ResolveBase(job, installPath, folder, resolved);
    // The folder the user chose gets Program Files' protections wherever it is; the add-on's
    // folder in the user's own profile belongs to that user and stays as it is.
    const bool chosen = InstallPathChanged(installPath) || InstallPathType(installPath) == BaseFolder::InstallPath;
    bool listReset = false;
    if (result == ERROR_SUCCESS)
        result = chosen ? PrepareInstallFolder(resolved, listReset) : MakeFolder(resolved);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_EXISTS && result != ERROR_ALREADY_EXISTS) {
        JoinText(report.line, kReportLineRoom, {L"Directory not created: ", resolved});
        report.LogThenView(report.line, kReportCapacity);
        return false;
    }
    lstrcpynW(folder, resolved, kTextCapacity);
    JoinText(report.line, kReportLineRoom, {L"Installation directory: ", folder});
    report.LogThenView(report.line, kReportCapacity);
    if (listReset) {
        JoinText(report.line, kReportLineRoom,
                 {L"Other users could change the installation directory; its access list was reset to Program "
                  L"Files' (Administrators and SYSTEM full control, Users read and run): ",
                  folder});
        report.Log(report.line);
    }
    JoinText(report.line, kReportLineRoom, {L"Create directory: ", folder, L"\n"});
    report.View(report.line);
    return true;
}

// A script that is missing or not well-formed XML stops the run; the user is told which one, so an
// aborted run never ends without a reason in the view.
void ReportScriptNotLoaded(TReportChannel& report, unsigned id) {
    wchar_t number[16];
    wsprintfW(number, L"%u", id);
    JoinText(report.line, kReportLineRoom, {L"Install script not loaded: ", number});
    report.LogThenView(report.line, kReportCapacity);
}

// The journal is the only record of what the run makes: a run that cannot keep it stops.
void ReportJournalFailure(TReportChannel& report, DWORD error) {
    wsprintfW(report.line,
              L"The installation's journal could not be written (Windows error %lu); the installation stops",
              error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_WRITE_FAULT));
    report.LogThenView(report.line, kReportCapacity);
}

void At(const InstallJob& job, RunPoint point) {
    if (job.pointHook)
        job.pointHook(job, point);
}

// Adds to the journal the records of everything the script will make: its base folder first, so that
// what is made inside it is provably the run's own, then each executed item's. folder is the folder
// the script starts from (kTextCapacity units); planning moves it as carrying the items out will
// move it. reachesEnd is false when the run will stop at the script's base folder, which cannot be
// resolved, so that nothing after it is planned. False when a record cannot be made.
bool PlanScript(const InstallJob& job, const pugi::xml_document& document, int32_t total, wchar_t* folder,
                StepPlan& step, bool& reachesEnd) {
    TJournal& journal = *job.journal;
    reachesEnd = true;
    if (pugi::xml_node installPath = InstallPathNode(document)) {
        wchar_t resolved[kReportCapacity];
        if (ResolveBase(job, installPath, folder, resolved) != ERROR_SUCCESS) {
            reachesEnd = false; // the run stops at the base folder, before it makes anything
            return true;
        }
        std::wstring base = resolved;
        while (base.size() > 3 && base.back() == L'\\')
            base.pop_back();
        if (!journal.Plan(JournalKind::BaseFolder, base.c_str()))
            return false;
        if (!PlanFolders(journal, step, resolved))
            return false;
        lstrcpynW(folder, resolved, kTextCapacity);
    }
    wchar_t current[kReportCapacity];
    lstrcpynW(current, folder, kTextCapacity);
    const bool planned = ForEachExecutedItem(ScriptItems(document), total,
                                             [&](pugi::xml_node item) { return PlanItem(job, step, current, item); });
    lstrcpynW(folder, current, kTextCapacity);
    return planned;
}

// The scripts of the plan, loaded once for the run in its order; null for one that does not load,
// where the run stops when it reaches it.
typedef std::vector<std::unique_ptr<pugi::xml_document>> Scripts;

Scripts LoadScripts(const InstallJob& job) {
    Scripts scripts;
    const vector<ITEM_ACTION>& plan = *job.plan;
    for (int index = 0; index < plan.count(); ++index) {
        std::unique_ptr<pugi::xml_document> document(new (std::nothrow) pugi::xml_document);
        if (document && !LoadXmlResource(job.module, plan[index].resource_id & 0xFFFF, *document))
            document.reset();
        scripts.push_back(std::move(document));
    }
    return scripts;
}

// Writes the records of everything the loaded scripts will make as one step, and puts them on the
// disk before the first act: one flush for the whole plan, as each costs a disk write of its own.
// Planning reads the machine as it is before the run, which is also what every script finds of
// what the run did not make itself. False, after saying why, when the journal cannot be written.
bool PlanRun(const InstallJob& job, TReportChannel& report, const Scripts& scripts, StepPlan& step, bool& stepOpen) {
    const vector<ITEM_ACTION>& plan = *job.plan;
    wchar_t folder[kTextCapacity] = L"";
    bool planned = true, reachesEnd = true;
    for (size_t index = 0; planned && reachesEnd && index < scripts.size() && scripts[index]; ++index)
        planned = PlanScript(job, *scripts[index], plan[static_cast<int>(index)].total, folder, step, reachesEnd);
    stepOpen = planned && job.journal->PlannedCount() > 0;
    if (!planned || (stepOpen && !job.journal->WriteStep())) {
        ReportJournalFailure(report, GetLastError());
        return false;
    }
    At(job, RunPoint::StepWritten);
    if (!job.journal->Flush()) {
        ReportJournalFailure(report, GetLastError());
        return false;
    }
    At(job, RunPoint::StepFlushed);
    // A run ended while it wrote a file leaves it under a staged name, which no record names: gone
    // before this run writes there, so no such file keeps a folder alive. The product's lock is held.
    for (const std::wstring& folder : step.fileFolders)
        RemoveStagedIn(folder, ShellAnchors());
    return true;
}

// Runs the plan; false at the first failure or stop request. With a journal, the whole plan is one
// step: its records are written and flushed before the first act, and its end is recorded after the
// last.
bool RunPlan(const InstallJob& job, TReportChannel& report, const char* stopRequest, const Scripts& scripts,
             const RunFacts& facts) {
    StepPlan step;
    step.facts = &facts;
    bool stepOpen = false;
    if (job.journal && !PlanRun(job, report, scripts, step, stepOpen))
        return false;
    wchar_t folder[kTextCapacity] = L"";
    int executed = 0;
    const vector<ITEM_ACTION>& plan = *job.plan;
    for (int index = 0; index < plan.count(); ++index) {
        const ITEM_ACTION& entry = plan[index];
        if (!scripts[static_cast<size_t>(index)]) {
            ReportScriptNotLoaded(report, entry.resource_id & 0xFFFF);
            return false;
        }
        const pugi::xml_document& document = *scripts[static_cast<size_t>(index)];
        pugi::xml_node installPath = InstallPathNode(document);
        if (installPath) {
            At(job, RunPoint::BeforeAct);
            if (!PrepareBaseFolder(job, report, installPath, folder))
                return false;
            At(job, RunPoint::AfterAct);
        }
        bool completed = ForEachExecutedItem(ScriptItems(document), entry.total, [&](pugi::xml_node item) {
            if (StopRequested(stopRequest))
                return false;
            At(job, RunPoint::BeforeAct);
            if (!ExecuteItem(job, report, folder, item, job.journal ? &step : nullptr))
                return false;
            At(job, RunPoint::AfterAct);
            report.Progress(++executed);
            return true;
        });
        if (!completed)
            return false;
    }
    if (stepOpen) {
        if (!job.journal->EndStep()) {
            ReportJournalFailure(report, GetLastError());
            return false;
        }
        At(job, RunPoint::StepEnded);
    }
    // The end on the disk too, so that a finished run reads as finished after a power cut.
    if (job.journal && !job.journal->Flush()) {
        ReportJournalFailure(report, GetLastError());
        return false;
    }
    return true;
}

// Before the first act: every payload file the plan will write decodes whole, to the size and
// CRC-32 it was packed with, so a damaged or cut-short installer stops before it touches anything.
// With a journal, each file's digest, for the records written before the file is, comes from the
// build's table, or out of the same pass for a file the table does not name. Every script of the
// plan must have loaded: one that did not stops the run here, before any script acts.
bool CheckPayloads(const InstallJob& job, TReportChannel& report, const Scripts& scripts, RunFacts& facts) {
    const vector<ITEM_ACTION>& plan = *job.plan;
    std::vector<UINT> ids;
    for (size_t index = 0; index < scripts.size(); ++index) {
        if (!scripts[index]) {
            ReportScriptNotLoaded(report, plan[static_cast<int>(index)].resource_id & 0xFFFF);
            return false;
        }
        const int32_t total = plan[static_cast<int>(index)].total;
        ForEachExecutedItem(ScriptItems(*scripts[index]), total, [&](pugi::xml_node item) {
            const UINT id = ItemPayloadId(item);
            if (ItemOperation(item) == Operation::CopyPayload && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
            return true;
        });
    }
    for (UINT id : ids) {
        PayloadFacts payload = {id, 0, {}};
        // The digest the build took, when the installer carries it; else the decoded bytes' own.
        uint8_t digest[kSha256Bytes];
        const bool built = job.journal && BuiltPayloadDigest(job.module, id, digest);
        TSha256 hash;
        const bool hashing = job.journal && !built && hash.Start();
        if (!CheckPayload(job.module, id, payload.size, hashing ? &hash : nullptr) ||
            (hashing && !hash.Finish(digest))) {
            wsprintfW(report.line,
                      L"The installer is damaged: its file %u is missing, cut short or corrupt. Nothing was "
                      L"installed",
                      id);
            report.LogThenView(report.line, kReportCapacity);
            return false;
        }
        if (built || hashing)
            payload.sha256 = FormatSha256(digest);
        facts.payloads.push_back(std::move(payload));
    }
    return true;
}

// What the run needs before its first act: the payload checked, and with a journal, the files
// earlier runs wrote and this run's language recorded. False, after saying why, when the run
// must not start.
bool PrepareRun(const InstallJob& job, TReportChannel& report, const Scripts& scripts, RunFacts& facts) {
    if (!job.journal && job.journalError != ERROR_SUCCESS) {
        wsprintfW(report.line, L"No journal of the installation can be kept (Windows error %lu). Nothing was installed",
                  job.journalError);
        report.LogThenView(report.line, kReportCapacity);
        return false;
    }
    if (!CheckPayloads(job, report, scripts, facts))
        return false;
    if (!job.journal)
        return true;
    JournalContents earlier = ReadJournalFile(job.uninstallFolder);
    for (JournalRecord& record : earlier.records) {
        if (record.kind == JournalKind::File || record.kind == JournalKind::ReplacedFile)
            facts.earlierFiles.push_back(std::move(record));
    }
    facts.journalWritten = job.journal->EarlierWritten();
    // One time for every file of the run, in whole even seconds: what FAT keeps of a time, so that
    // the time read back is the one recorded on every file system.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t kTwoSeconds = 20000000;
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    facts.stamp = ticks - ticks % kTwoSeconds;
    if (!job.journal->Record(JournalKind::Language, job.language == 1 ? L"1" : L"0")) {
        ReportJournalFailure(report, GetLastError());
        return false;
    }
    return true;
}

} // namespace

bool SetPrivilege(HANDLE token, const wchar_t* name, bool enable) {
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        return false;
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

int RunInstallation(const InstallJob& job, TReportChannel& report, const char* stopRequest) {
    *static_cast<volatile char*>(&job.finalStepStop) = 0;
    report.Log(L"Start installation");
    if (!job.redirectionGuard)
        report.Log(L"This Windows cannot refuse links that unelevated programs made");
    // Each folder the plan writes in is walked once and held until the plan has ended; the final
    // step, which removes its own folders by path, runs after.
    std::unique_ptr<TRunFolders> folders(new TRunFolders(ShellAnchors()));
    if (job.homeRenewed) {
        JoinText(report.line, kReportCapacity,
                 {L"The uninstaller's usual folder was not as an installation leaves it; it was left alone and "
                  L"the uninstaller goes to ",
                  job.uninstallFolder});
        report.Log(report.line);
    }
    const Scripts scripts = LoadScripts(job);
    RunFacts facts;
    if (!PrepareRun(job, report, scripts, facts)) {
        report.Log(L"End installation");
        report.Outcome(true);
        return 0;
    }
    bool registered = false;
    if (job.journal)
        registered = RegisterUninstaller(report, job.uninstallFolder, job.installDir);
    NotifyRunningPrograms(job, stopRequest);
    // Without its entry the installation could not be removed from the list of programs: nothing
    // is installed then.
    bool ok = (!job.journal || registered) && MigratePredecessor(*job.registry, report);
    ok = ok && RunPlan(job, report, stopRequest, scripts, facts);
    if (registered)
        UpdateEstimatedSize(*job.registry, job.uninstallFolder);
    folders.reset();
    if (job.finalStep && !job.ownerGone) {
        job.finalStepRunning = true;
        job.finalStep(report, job.wait, &job.finalStepStop);
        job.finalStepRunning = false;
    }
    job.wait(1000, stopRequest);
    report.Log(L"End installation");
    report.Outcome(!ok);
    job.wait(500, stopRequest);
    return 0;
}

void StopInstallation(InstallJob& job, TMThread& thread) {
    thread.RequestStop();
    if (job.finalStepRunning)
        *static_cast<volatile char*>(&job.finalStepStop) = 1;
}

bool EndInstallation(InstallJob& job, TMThread& thread, DWORD milliseconds) {
    job.ownerGone = true;
    *static_cast<volatile char*>(&job.finalStepStop) = 1;
    thread.RequestStop();
    // The run may be blocked in SendMessageW to a window of this thread; a plain wait would
    // then only end at the deadline.
    bool ended = thread.WaitHandlingSentMessages(milliseconds);
    if (!ended)
        thread.Terminate();
    job.ownerGone = false;
    return ended;
}
