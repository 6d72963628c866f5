// Whole installation runs against their journal: a run ended at every point between its records and
// its acts, as a crash leaves it and as a power cut does (the journal cut back to what was flushed),
// then removed by the uninstaller's planner and steps; a reinstall over a settings file the user
// edited; a journal that cannot be kept or written; a damaged or cut-short payload.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/InstallRun.h"
#include "engine/Journaling.h"
#include "platform/AutoWin.h"
#include "platform/SafeFile.h"
#include "product/JournalFile.h"
#include "tests/win/support/RunFixture.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/TestRun.h"
#include "uninstall/FinalSteps.h"
#include "uninstall/Removal.h"
#include "uninstall/RemovalPlaces.h"

namespace {

const wchar_t kTestKey[] = L"SOFTWARE\\GlowdexJournalTest";
const wchar_t kLinkName[] = L"Glowdex Journal Test.lnk";
// Ids of the test's own resources (JournalRuns_test.rc.in).
enum : uint32_t { kRunScript = 1, kDamagedScript = 2, kCutScript = 3, kMissingScript = 4, kMoreScript = 5 };
const int kRunItems = 8;
// The script that goes on in the first one's folder, keys and file: its folder, key and file are
// planned by the first script too, and it writes over remotes.ini with other content.
const int kMoreItems = 7;
// The files the two scripts write, each through a staged name: two payloads and the shortcut, then
// two payloads. Inside each write a run may end twice: once the staged file is made, and once it is
// filled and on the disk, before it takes its name.
const int kFilesWritten = 5;
// How a child run ended, as it wrote before ending: at its point, with the journal's flushed length,
// or at its end, having passed points points; how says what the parent saw, for a failure's message.
struct ChildEnd {
    bool ended = false, finished = false;
    unsigned long long flushed = 0;
    int points = 0;
    std::string how;
};

void NoWait(DWORD, const char*) {}

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring LinkPath() {
    return SpecialFolder(CSIDL_PROGRAMS) + L"\\" + kLinkName;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// What the machine holds in the places the run touches: every file and folder under root (its
// content), every value under the test's key (its data), and whether the shortcut is there.
std::map<std::wstring, std::string> Snapshot(const std::wstring& root) {
    std::map<std::wstring, std::string> found;
    std::vector<std::wstring> folders = {root};
    while (!folders.empty()) {
        const std::wstring folder = folders.back();
        folders.pop_back();
        WIN32_FIND_DATAW item;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &item);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::wstring name = item.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring full = folder + L"\\" + name;
            if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                found[full] = "<folder>";
                folders.push_back(full);
            } else {
                found[full] = ReadFileBytes(full);
            }
        } while (FindNextFileW(find, &item));
        FindClose(find);
    }
    std::vector<std::wstring> keys = {kTestKey};
    while (!keys.empty()) {
        const std::wstring key = keys.back();
        keys.pop_back();
        RegKey open;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, open.put()) != ERROR_SUCCESS)
            continue;
        found[L"HKCU\\" + key] = "<key>";
        wchar_t name[256];
        BYTE data[1024];
        for (DWORD index = 0;; ++index) {
            DWORD nameLength = 256, size = sizeof data, type = 0;
            if (RegEnumValueW(open.get(), index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
                break;
            found[L"HKCU\\" + key + L"[" + name + L"]"] =
                std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(data), size);
        }
        for (DWORD index = 0;; ++index) {
            DWORD nameLength = 256;
            if (RegEnumKeyExW(open.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            keys.push_back(key + L"\\" + name);
        }
    }
    if (FileExists(LinkPath()))
        found[LinkPath()] = "<shortcut>";
    return found;
}

std::string Describe(const std::map<std::wstring, std::string>& snapshot) {
    std::string text;
    for (const auto& entry : snapshot)
        text += Ansi(entry.first) + "\n";
    return text;
}

// The uninstaller's removal of what the journal in home names, without its dialog: the plan
// against this machine, then each step.
void RemoveWhatTheJournalNames(const JournalContents& journal) {
    ASSERT_EQ(journal.status, JournalStatus::Ok);
    const RemovalPlan plan = PlanRemoval(journal, ResolvePlaces(journal), false);
    const std::vector<std::wstring> anchors = ShellAnchors();
    for (const RemovalStep& step : plan.steps) {
        const StepResult result = RunStep(step, anchors);
        EXPECT_NE(result.outcome, Outcome::Failed) << step.path << " " << result.error;
    }
}

void RemoveWhatTheJournalNames(const std::wstring& home) {
    RemoveWhatTheJournalNames(ReadJournalFile(home));
}

void NoReport(FinalStep, const StepResult&, void*) {}

bool EntryThere() {
    RegKey entry;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, 0, KEY_READ, entry.put()) == ERROR_SUCCESS;
}

// The whole removal, as the uninstaller runs it once nothing it was asked to remove stays: the
// steps, then the journal forgets, the entry goes, then the journal and the home. After it no
// entry, no journal and no home are left: nothing kept for a later run that could never come.
void RemoveAndFinish(const std::wstring& home) {
    const JournalContents journal = ReadJournalFile(home);
    ASSERT_NO_FATAL_FAILURE(RemoveWhatTheJournalNames(journal));
    EXPECT_TRUE(FinishRemoval(home, L"", journal, NoReport, nullptr));
    EXPECT_FALSE(EntryThere()) << "the entry stays";
    EXPECT_EQ(GetFileAttributesW(home.c_str()), INVALID_FILE_ATTRIBUTES) << "the home, or the journal in it, stays";
}

// The places of a run: the uninstaller's home, and a chosen folder two levels below the folder that
// stands for the machine, neither of which exists yet; beside them a file of the user's, and the
// test's key with a value of the user's, which the removal must leave.
class JournalRunTest : public RunFixture {
protected:
    void SetUp() override {
        Clean();
        home = temp.Path() + L"\\home";
        ASSERT_TRUE(CreateDirectoryW(home.c_str(), nullptr));
        machine = temp.Path() + L"\\machine";
        ASSERT_TRUE(CreateDirectoryW(machine.c_str(), nullptr));
        base = machine + L"\\Chosen\\Glowdex";
        WriteBytes(machine + L"\\theirs.txt", "the user's");
        WriteRegistryString(kTestKey, L"Theirs", L"kept");
        ASSERT_NO_FATAL_FAILURE(OpenRun());
        g_testJob.wait = NoWait;
        g_testJob.desktopShortcut = false;
        lstrcpynW(g_testJob.installDir, base.c_str(), 260);
    }
    void TearDown() override {
        CloseRun();
        CloseJournal();
        Clean();
    }
    static void Clean() {
        RemoveRegistryKey(kTestKey);
        DeleteFileW(LinkPath().c_str());
    }

    std::wstring JournalPath() const { return home + L"\\" + kJournalFileName; }

    // The in-process run with the journal in home, as the wizard hands it over.
    void RunWithJournal(uint32_t script, int total) {
        ASSERT_TRUE(journal.Open(JournalPath().c_str()));
        g_testJob.journal = &journal;
        lstrcpynW(g_testJob.uninstallFolder, home.c_str(), MAX_PATH);
        g_testPlan.clear();
        g_testPlan.add({total, script});
        page->outcomes.clear();
        page->viewLines.clear();
        ASSERT_NO_FATAL_FAILURE(RunInstallation());
        CloseJournal();
        ASSERT_TRUE(g_testLog.Open(logPath.c_str()));
    }
    void CloseJournal() {
        journal.Close();
        g_testJob.journal = nullptr;
        g_testJob.uninstallFolder[0] = L'\0';
        g_testJob.journalError = ERROR_SUCCESS;
    }

    // The run in a process of its own, ended at its stopAt-th point (0: none), as a crash ends it;
    // with powerCut, the journal is then cut back to its length at the last flush. The child
    // writes how it ended into a file before it ends: an exit code is only as reliable as the
    // system's way of ending a process, and the failure should say which side went wrong.
    ChildEnd RunInChild(int stopAt, bool powerCut) {
        const std::wstring endFile = temp.Path() + L"\\child.end";
        DeleteFileW(endFile.c_str());
        std::wstring commandLine = L"\"" + OwnPath() + L"\" --run \"" + home + L"\" \"" + base + L"\" \"" + endFile +
                                   L"\" " + std::to_wstring(stopAt) + (powerCut ? L" cut" : L" crash");
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        ChildEnd end;
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
            end.how = "not started, error " + std::to_string(GetLastError());
            return end;
        }
        UniqueHandle process(child.hProcess), thread(child.hThread);
        const DWORD waited = WaitForSingleObject(process.get(), 60000);
        DWORD code = 0;
        if (waited != WAIT_OBJECT_0) {
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), 10000);
            end.how = "did not end within a minute (wait " + std::to_string(waited) + ")";
        } else if (!GetExitCodeProcess(process.get(), &code)) {
            end.how = "no exit code, error " + std::to_string(GetLastError());
        }
        end.how += "; exit code " + std::to_string(code);
        const std::string told = ReadFileBytes(endFile);
        if (told.rfind("ended ", 0) == 0) {
            end.ended = true;
            end.flushed = std::strtoull(told.c_str() + 6, nullptr, 10);
        } else if (told.rfind("finished ", 0) == 0) {
            end.finished = true;
            end.points = std::atoi(told.c_str() + 9);
        }
        end.how += "; the child said \"" + told + "\"";
        if (powerCut && end.ended) {
            UniqueHandle file(CreateFileW(JournalPath().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(end.flushed);
            EXPECT_TRUE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
        }
        return end;
    }

    std::wstring At(const wchar_t* name) const { return base + L"\\" + name; }
    std::wstring LastViewLine() const { return page->viewLines.empty() ? L"<none>" : page->viewLines.back(); }

    std::wstring home, machine, base;
    TJournal journal;
};

// Every point of a run of two scripts, the second going on where the first left off: after the
// records of the whole plan are written, after they are flushed, before and after the base folder
// and each item, inside each file's write (its staged file made; filled and flushed, not yet under
// its name), after the end. Each ended there by a crash and by a power cut, then removed: the
// machine is as it was before the install, the user's file and value included, and the entry, the
// journal and the home are gone. The same for a reinstall over a settings file the user edited,
// which stays with its edit.
TEST_F(JournalRunTest, ARunEndedAtAnyPointIsUndoneByTheRemoval) {
    const std::map<std::wstring, std::string> before = Snapshot(machine);
    const ChildEnd whole = RunInChild(0, false);
    ASSERT_TRUE(whole.finished) << "the child run did not finish: " << whole.how;
    const int points = whole.points;
    EXPECT_EQ(points, 2 + 2 + 2 * kRunItems + 2 * kMoreItems + 2 * kFilesWritten + 1);
    EXPECT_TRUE(FileExists(At(L"Skins\\Extra\\light.ini")) && FileExists(LinkPath())) << "the whole run made its files";
    EXPECT_EQ(ReadFileBytes(At(L"remotes.ini")), ReadFileBytes(At(L"Skins\\dark.xml")))
        << "the second script wrote over the first one's file";
    ASSERT_NO_FATAL_FAILURE(RemoveAndFinish(home));
    EXPECT_EQ(Describe(before), Describe(Snapshot(machine))) << "after the whole run";
    const std::string kEdited = "[Remote]\nKeys=Power\n; mine\n";
    // What a removal after a cut reinstall leaves: the user's edit, in the folders that hold it.
    std::map<std::wstring, std::string> edited = before;
    edited[machine + L"\\Chosen"] = edited[base] = "<folder>";
    edited[At(L"remotes.ini")] = kEdited;
    for (bool reinstall : {false, true}) {
        for (bool powerCut : {false, true}) {
            for (int point = 1; point <= points; ++point) {
                SCOPED_TRACE(std::string(reinstall ? "reinstall, " : "") +
                             (powerCut ? "power cut at point " : "crash at point ") + std::to_string(point));
                ASSERT_TRUE(CreateDirectoryW(home.c_str(), nullptr));
                if (reinstall) {
                    ASSERT_TRUE(RunInChild(0, false).finished);
                    WriteBytes(At(L"remotes.ini"), kEdited);
                }
                const ChildEnd end = RunInChild(point, powerCut);
                ASSERT_TRUE(end.ended) << "the run did not end at the point: " << end.how;
                ASSERT_NO_FATAL_FAILURE(RemoveAndFinish(home));
                const std::map<std::wstring, std::string> after = Snapshot(machine);
                EXPECT_EQ(Describe(reinstall ? edited : before), Describe(after));
                EXPECT_TRUE((reinstall ? edited : before) == after) << "a file or value changed its content";
                RemoveTree(machine + L"\\Chosen");
            }
        }
    }
}

// The same installation again, over remotes.ini as it was written and as the user edited it (to
// another size, or to the same size, which its time gives away): an edit stays in the file and the
// shipped version goes beside it, named in the log and the view, under remotes.ini.new or, where
// the user has a file of that name, the next free name; the removal then keeps the edited file
// and the user's own, and removes the rest.
TEST_F(JournalRunTest, AReinstallKeepsWhatTheUserChanged) {
    const struct {
        const char* name;
        bool edited, sameSize, newTaken;
    } cases[] = {
        {"as written", false, false, false},
        {"edited", true, false, false},
        {"edited to the same size", true, true, false},
        {"edited, with a file of the user's under the shipped version's name", true, false, true},
    };
    const std::string kEdited = "[Remote]\nKeys=Power\n; mine\n";
    const std::string kTheirsNew = "the user's own notes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(RunWithJournal(kRunScript, kRunItems));
        EXPECT_EQ(std::vector<int>{0}, page->outcomes);
        const std::string shipped = ReadFileBytes(At(L"remotes.ini"));
        std::string now = shipped;
        if (c.edited) {
            now = c.sameSize ? "X" + shipped.substr(1) : kEdited;
            ASSERT_NE(now, shipped);
            WriteBytes(At(L"remotes.ini"), now);
        }
        if (c.newTaken)
            WriteBytes(At(L"remotes.ini.new"), kTheirsNew);
        const std::wstring shippedName = c.newTaken ? L"remotes.ini.new2" : L"remotes.ini.new";
        ASSERT_NO_FATAL_FAILURE(RunWithJournal(kRunScript, kRunItems));
        EXPECT_EQ(std::vector<int>{0}, page->outcomes);
        EXPECT_EQ(now, ReadFileBytes(At(L"remotes.ini")));
        EXPECT_EQ(c.edited, FileExists(At(shippedName.c_str())));
        const std::wstring kept = L"Changed since installed, kept: " + At(L"remotes.ini") + L"; the new version is " +
                                  At(shippedName.c_str());
        bool viewed = false;
        for (const std::wstring& line : page->viewLines)
            viewed = viewed || line == kept + L"\n";
        EXPECT_EQ(c.edited, viewed);
        bool logged = false;
        for (const std::string& line : log)
            logged = logged || line == Ansi(kept);
        EXPECT_EQ(c.edited, logged);
        if (c.edited) {
            EXPECT_EQ(shipped, ReadFileBytes(At(shippedName.c_str())));
            EXPECT_TRUE(std::find(page->viewLines.begin(), page->viewLines.end(),
                                  L"Copy file: " + shippedName + L" to " + At(shippedName.c_str()) + L"\n") !=
                        page->viewLines.end());
        }
        if (c.newTaken) {
            EXPECT_EQ(kTheirsNew, ReadFileBytes(At(L"remotes.ini.new"))) << "the user's file is never written over";
        }

        ASSERT_NO_FATAL_FAILURE(RemoveWhatTheJournalNames(home));
        EXPECT_EQ(c.edited, FileExists(At(L"remotes.ini"))) << "only the user's edit stays";
        EXPECT_EQ(c.newTaken, FileExists(At(L"remotes.ini.new"))) << "and the user's own file";
        EXPECT_FALSE(FileExists(At(L"remotes.ini.new2")));
        EXPECT_FALSE(FileExists(At(L"Skins\\dark.xml")));
        DeleteFileW(JournalPath().c_str());
        RemoveTree(machine + L"\\Chosen");
    }
}

// A journal that cannot be kept (held by another program) or written (a full drive) ends the run as
// aborted, with its reason, before it touches anything.
TEST_F(JournalRunTest, AJournalThatCannotBeHeldStopsTheRunBeforeItActs) {
    const std::map<std::wstring, std::string> before = Snapshot(machine);
    UniqueHandle holder(CreateFileW(JournalPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
    ASSERT_FALSE(journal.Open(JournalPath().c_str()));
    // What the wizard hands the run when it cannot open the journal.
    g_testJob.journalError = GetLastError();
    g_testPlan.add({kRunItems, kRunScript});
    ASSERT_NO_FATAL_FAILURE(RunInstallation());
    holder.reset();
    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_EQ(LastViewLine().rfind(L"No journal of the installation can be kept (Windows error ", 0), 0u)
        << Ansi(LastViewLine());
    EXPECT_TRUE(page->positions.empty());
    DeleteFileW(JournalPath().c_str());
    EXPECT_EQ(Describe(before), Describe(Snapshot(machine)));
}

TEST_F(JournalRunTest, AFullDriveStopsTheRunBeforeItActs) {
    if (const char* reason = std::getenv("GLOWDEX_SMALL_DRIVE_SKIP"))
        GTEST_SKIP() << reason;
    const char* drive = std::getenv("GLOWDEX_SMALL_DRIVE");
    if (!drive)
        GTEST_SKIP() << "no small drive: run through tests/win/with-small-drive.sh";
    home = std::wstring(drive, drive + std::strlen(drive)) + L"\\home";
    RemoveTree(home);
    ASSERT_TRUE(CreateDirectoryW(home.c_str(), nullptr));
    // A journal of earlier runs that fills its last block of the drive exactly, then a drive with no
    // room left: whatever the run appends needs a block it cannot get.
    std::string earlier = FormatJournalHeader();
    const std::string line = FormatJournalRecord({JournalKind::Language, "1"});
    while (earlier.size() + line.size() + 200 < 4096)
        earlier += line;
    std::string padding(4096 - earlier.size(), 'x');
    std::string record = FormatJournalRecord({JournalKind::BaseFolder, "C:\\" + padding});
    record = FormatJournalRecord(
        {JournalKind::BaseFolder, "C:\\" + padding.substr(0, padding.size() - (record.size() - padding.size()))});
    earlier += record;
    ASSERT_EQ(earlier.size(), 4096u);
    WriteBytes(JournalPath(), earlier);
    const std::wstring filler = home + L"\\filler.bin";
    {
        UniqueHandle file(CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::string block(4096, 'f');
        DWORD written = 0;
        while (WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
               written == block.size()) {
        }
        const std::string byte(1, 'f');
        while (WriteFile(file.get(), byte.data(), 1, &written, nullptr) && written == 1) {
        }
    }
    const std::map<std::wstring, std::string> before = Snapshot(machine);
    ASSERT_NO_FATAL_FAILURE(RunWithJournal(kRunScript, kRunItems));
    EXPECT_EQ(std::vector<int>{1}, page->outcomes);
    EXPECT_EQ(L"The installation's journal could not be written (Windows error 112); the installation stops\n",
              LastViewLine());
    EXPECT_TRUE(page->positions.empty());
    EXPECT_EQ(Describe(before), Describe(Snapshot(machine)));
    EXPECT_EQ(earlier, ReadFileBytes(JournalPath()).substr(0, earlier.size()));
    RemoveTree(home);
}

// A payload the plan writes that is damaged, cut short or missing: the run ends before its first act
// (the script's registry key comes before the bad file), says why, and its journal holds no step.
TEST_F(JournalRunTest, ADamagedPayloadStopsTheRunBeforeItActs) {
    const struct {
        uint32_t script;
        unsigned payload;
    } cases[] = {{kDamagedScript, 102}, {kCutScript, 103}, {kMissingScript, 109}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::map<std::wstring, std::string> before = Snapshot(machine);
        ASSERT_NO_FATAL_FAILURE(RunWithJournal(c.script, 3));
        EXPECT_EQ(std::vector<int>{1}, page->outcomes);
        EXPECT_EQ(L"The installer is damaged: its file " + std::to_wstring(c.payload) +
                      L" is missing, cut short or corrupt. Nothing was installed\n",
                  LastViewLine());
        DeleteFileW(JournalPath().c_str());
        EXPECT_EQ(Describe(before), Describe(Snapshot(machine)));
    }
}

// The uninstaller's resource is checked whole before it is written: a damaged one writes nothing
// and leaves the uninstaller that is there as it was.
TEST_F(JournalRunTest, ADamagedUninstallerIsNotWritten) {
    const std::wstring uninstaller = home + L"\\" + kUninstallerFileName;
    WriteBytes(uninstaller, "the earlier uninstaller");
    EXPECT_EQ(PlaceUninstaller(GetModuleHandleW(nullptr), home.c_str()), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(ReadFileBytes(uninstaller), "the earlier uninstaller");
    DeleteFileW(uninstaller.c_str());
    EXPECT_TRUE(RemoveDirectoryW(home.c_str())) << "something was left in the home";
}

// The child's run: the whole job in this process, ended at its stopAt-th point.
int g_stopAt = 0;
bool g_powerCut = false;
int g_points = 0;
std::wstring g_endFile;

// Writes how the child ends into its end file, and closes it so the bytes are the file's before
// the process goes.
void TellEnd(const std::string& text) {
    UniqueHandle file(CreateFileW(g_endFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

TJournal* g_childJournal = nullptr;

void EndAtAnyPoint() {
    if (++g_points != g_stopAt)
        return;
    // A crash keeps every byte written; a power cut, only what was flushed, which the parent cuts
    // the journal back to.
    TellEnd("ended " + std::to_string(g_powerCut ? g_childJournal->FlushedLength() : 0));
    TerminateProcess(GetCurrentProcess(), 3);
}

void EndAtPoint(const InstallJob&, RunPoint) {
    EndAtAnyPoint();
}
void EndInsideWrite(const std::wstring&) {
    EndAtAnyPoint();
}

int RunChild(const std::wstring& home, const std::wstring& base) {
    TJournal journal;
    if (!journal.Open((home + L"\\" + kJournalFileName).c_str())) {
        TellEnd("no journal");
        return 1;
    }
    g_testJob.module = GetModuleHandleW(nullptr);
    g_testPlan.add({kRunItems, kRunScript});
    g_testPlan.add({kMoreItems, kMoreScript});
    lstrcpynW(g_testJob.installDir, base.c_str(), 260);
    lstrcpynW(g_testJob.uninstallFolder, home.c_str(), MAX_PATH);
    g_testJob.journal = &journal;
    g_testJob.wait = NoWait;
    g_testJob.pointHook = EndAtPoint;
    g_childJournal = &journal;
    g_madeHook = EndInsideWrite;
    g_filledHook = EndInsideWrite;
    char stop = 0;
    ::RunInstallation(g_testJob, g_testReport, &stop);
    journal.Close();
    TellEnd("finished " + std::to_string(g_points));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--run") {
        const auto wide = [](const char* text) { return std::wstring(text, text + std::strlen(text)); };
        const std::wstring home = wide(argv[2]), base = wide(argv[3]);
        g_endFile = wide(argv[4]);
        g_stopAt = std::atoi(argv[5]);
        g_powerCut = std::string(argv[6]) == "cut";
        return RunChild(home, base);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
