// Prints two comparisons, each measured in interleaved rounds (A, B, A, B, ...) so that a slow
// phase of the machine, such as the disk still writing back the previous files, falls on every
// contender alike; each figure is the median with its spread over the rounds.
//  1. Writing a 4 MiB payload: ExtractResource against CopyFileW of the same bytes and against a
//     bare create-write-close with the same sharing and disposition, each round on its own files.
//  2. The 273-item plan (51, 50, 1, 52) run by the engine, fixed waits left out, against the same
//     Win32 calls issued directly in a loop (files, registry values and keys, shell links, one log
//     line per step), so the ratio is the engine's own overhead; then against the plain way (folders
//     and files made by path, written over in place, no staging and no proofs), which is what the
//     engine's safety costs; then broken down by operation. All take the plain payload.
//  3. The payload decoder alone: every packed payload of this executable decoded in memory, the
//     product files and the uninstaller apart.
//  4. The whole run of option 1 with the skins (51, 50, 1), journal and uninstaller included, with
//     the packed payload of this executable against the same payload stored plain (the resource-only
//     library bench_plain_payload.dll beside it): what packing costs the user's installation; then
//     the check of the plan's payload before the first act, alone, against the packed run.
//  5. The removal of option 1 with the skins, after a fresh installation each round: the
//     uninstaller's steps (each file and folder deleted through its handle, relative to folders
//     held for the removal) against DeleteFileW and RemoveDirectoryW of the same paths.
#include <windows.h>

#include <objbase.h>
#include <winternl.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/BaseFolders.h"
#include "engine/Executor.h"
#include "engine/InstallRun.h"
#include "engine/PackedPayload.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "platform/AutoWin.h"
#include "platform/LogFile.h"
#include "platform/Registry.h"
#include "platform/Sha256.h"
#include "platform/SafeFile.h"
#include "platform/Utf8.h"
#include "product/JournalFile.h"
#include "resources/resource.h"
#include "uninstall/Removal.h"
#include "uninstall/RemovalPlaces.h"

namespace {

// Resource id of the payload for the write comparison. It is looked up as RT_RCDATA in the
// benchmark's own module, and its size is read from the resource there, so a payload of another
// size needs no change in the code.
const UINT kBigPayload = 9000;
// Script resource ids in run order. The order matters: BuildSteps and RunEngineByOperation carry
// the current folder from one script to the next, so a script without an install path of its own
// goes on from where the one before it ended.
const UINT kPlan[] = {51u, 50u, 1u, 52u};

// Counter ticks turned into seconds from an arbitrary origin, so a result means something only as
// a difference between two calls. The tick rate is fixed while the system runs, so the static
// reads it once; 25,000,000 ticks at 10,000,000 per second give 2.5.
double Seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// GetTempPathW ends its path with a backslash, so the name is appended directly, while the result
// has no trailing backslash and callers add their own. A folder left by an earlier run is taken as
// it stands, with its contents.
std::wstring TempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + name;
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

// The median and the quartiles: the middle half of the rounds, so one stall of the shared machine
// widens nothing.
struct Spread {
    // The unit is whatever the summarised values had: seconds, a ratio, or milliseconds in the
    // per-round difference of PackedAgainstPlain. Summarise fills the fields by position, so their
    // order here must match its return statement.
    double median, low, high;
    // The width of the middle half as a share of the median.
    double Percent() const { return median > 0 ? 100.0 * (high - low) / median : 0.0; }
};

// Linear interpolation between the two nearest ranks. The values must be in ascending order and
// there must be at least one, because size() - 1 wraps around on an empty vector. With 11 rounds
// and q = 0.25 the position is 2.5, so the result lies halfway between the third and fourth
// smallest.
double Quantile(const std::vector<double>& sorted, double q) {
    double at = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(at);
    // With a single value, or with q = 1, there is no upper neighbour to interpolate towards, and
    // sorted[below + 1] would read past the end.
    if (below + 1 >= sorted.size())
        return sorted.back();
    return sorted[below] + (sorted[below + 1] - sorted[below]) * (at - static_cast<double>(below));
}

// Takes its own copy because it sorts: the callers go on to pass the same vectors to Ratios, which
// pairs entries by round number and would pair the wrong ones if the originals were reordered.
Spread Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75)};
}

// Runs every operation once per round, in turn, and returns each one's times in seconds;
// afterRound, untimed, tidies up between rounds.
std::vector<std::vector<double>> Interleave(int rounds, const std::vector<std::function<void(int)>>& operations,
                                            const std::function<void(int)>& afterRound = nullptr) {
    // Indexed first by operation, in the order of the caller's list, then by round. Callers pick
    // their figures by these positions, so reordering a list of operations means changing the
    // times[n] that read it.
    std::vector<std::vector<double>> times(operations.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < operations.size(); ++i) {
            // The whole call is timed, so whatever preparation an operation does for itself, such
            // as the CleanInstallation in the installation runs, is part of its figure.
            double start = Seconds();
            operations[i](round);
            times[i].push_back(Seconds() - start);
        }
        // The default nullptr makes an empty std::function, which tests false and is skipped. A
        // call made here falls after the round's last reading and before the next round's first
        // one.
        if (afterRound)
            afterRound(round);
    }
    return times;
}

// Per-round ratios of b's time to a's: the machine's state cancels within a round.
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    // Entry i of both vectors must come from the same round, and b must be at least as long as a.
    // For equal work the time ratio b / a is also the throughput ratio a / b: 10 ms for a and 9 ms
    // for b give 0.9, which means that a moves bytes at 0.9 of b's rate.
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); ++i)
        ratios.push_back(b[i] / a[i]);
    return ratios;
}

// Times become rates, which turns the quartiles round: the slow quartile of time is the low rate,
// so s.high is printed before s.low. For 4 MiB, quartiles of 0.010 s and 0.0125 s print as 320 to
// 400. The spread percentage is that of the times.
void PrintRate(const char* label, double mib, const std::vector<double>& times) {
    Spread s = Summarise(times);
    std::printf("  %-20s %8.1f MiB/s  (quartiles %.1f to %.1f, spread %.0f%%)\n", label, mib / s.median, mib / s.high,
                mib / s.low, s.Percent());
}

// The median here is the median of the per-round ratios, which can differ slightly from the
// quotient of the two medians printed beside it. A goal named in a label is text for the reader;
// nothing compares the figure with it.
void PrintRatio(const char* label, const std::vector<double>& ratios) {
    Spread s = Summarise(ratios);
    std::printf("  %-52s %5.2f  (quartiles %.2f to %.2f)\n", label, s.median, s.low, s.high);
}

// Writes the same bytes in four ways, each to a new file per round, and prints the rates and their
// ratios. The resource is located once up front and its pointer stays valid while the module is
// loaded, so the two bare writers spend no time on lookups inside the rounds, while
// ExtractResource is handed the id.
void PayloadThroughput() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(kBigPayload), RT_RCDATA);
    DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));

    std::wstring folder = TempFolder(L"glowdex_bench_payload");
    std::wstring source = folder + L"\\source.bin";
    {
        // The inner scope closes the handle before the file is used. It is opened with share mode
        // 0, so CopyFileW could not open the source for reading while this handle lived.
        UniqueHandle file(CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), bytes, size, &written, nullptr);
    }
    const int rounds = 21;
    // One path per kind and round, so round 7 of the copy goes to copy7.bin. The extract operation
    // below builds its bare file name by the same pattern, because clean deletes its files through
    // this one.
    auto at = [&](const wchar_t* kind, int round) { return folder + L"\\" + kind + std::to_wstring(round) + L".bin"; };
    auto clean = [&] {
        for (int round = 0; round < rounds; ++round)
            for (const wchar_t* kind : {L"extract", L"copy", L"bare", L"pieces"})
                DeleteFileW(at(kind, round).c_str());
    };
    // Leftovers of an interrupted run must go first: CREATE_NEW and CopyFileW with TRUE both fail
    // on an existing file, and a failed call would be timed as if it were a very fast write.
    clean();
    // As in an installation, whose run holds each folder it writes in from its first use on.
    TRunFolders run(ShellAnchors());
    // First touch of the resource pages and the source file, outside the rounds.
    ExtractResource(module, kBigPayload, folder.c_str(), L"warm.bin");
    // The warm-up copy is not among the kinds that clean deletes, so one from an earlier run may
    // be there; FALSE lets it be replaced.
    CopyFileW(source.c_str(), (folder + L"\\warm-copy.bin").c_str(), FALSE);

    // The order of this list gives the indexes used below: times[0] is ExtractResource, times[1]
    // CopyFileW, times[2] the bare write in one call and times[3] the bare write in pieces.
    auto times = Interleave(rounds, {[&](int round) {
                                         std::wstring name = L"extract" + std::to_wstring(round) + L".bin";
                                         ExtractResource(module, kBigPayload, folder.c_str(), name.c_str());
                                     },
                                     [&](int round) { CopyFileW(source.c_str(), at(L"copy", round).c_str(), TRUE); },
                                     [&](int round) {
                                         // The handle closes at the end of the lambda, inside the
                                         // timed call, so the cost of the close counts for this
                                         // contender too.
                                         UniqueHandle file(CreateFileW(at(L"bare", round).c_str(), GENERIC_WRITE,
                                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                                         DWORD written = 0;
                                         WriteFile(file.get(), bytes, size, &written, nullptr);
                                     },
                                     [&](int round) {
                                         UniqueHandle file(CreateFileW(at(L"pieces", round).c_str(), GENERIC_WRITE,
                                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                                         // Same file creation as the single-call write, with the
                                         // data split, so the last ratio printed isolates the
                                         // effect of the write size.
                                         const DWORD piece = 65536;
                                         // This at is a byte offset and hides the path-making
                                         // lambda of the same name, which is why the path has to
                                         // be made before the loop. The last piece is cut to what
                                         // is left: 150,000 bytes go out as 65,536, 65,536 and
                                         // 18,928.
                                         for (DWORD at = 0; at < size; at += piece) {
                                             DWORD written = 0;
                                             WriteFile(file.get(), static_cast<const char*>(bytes) + at,
                                                       std::min(piece, size - at), &written, nullptr);
                                         }
                                     }});
    // Until here the files of the rounds are all still on disk, 21 rounds of 4 kinds, or 84 files.
    // Deleting them after Interleave has returned keeps the deletions out of the times.
    clean();

    double mib = size / 1048576.0;
    std::printf("payload write, %.1f MiB, %d interleaved rounds, each to a new file: median\n", mib, rounds);
    PrintRate("ExtractResource", mib, times[0]);
    PrintRate("CopyFileW", mib, times[1]);
    PrintRate("create-write-close", mib, times[2]);
    // Ratios divides the second argument by the first, so the contender being judged goes first
    // when a throughput ratio is wanted: CopyFileW's time over ExtractResource's time is
    // ExtractResource's rate over CopyFileW's.
    PrintRatio("ExtractResource / CopyFileW throughput (goal >= 0.9)", Ratios(times[0], times[1]));
    PrintRate("the same in 64 KiB", mib, times[3]);
    PrintRatio("ExtractResource / create-write-close throughput", Ratios(times[0], times[2]));
    PrintRatio("create-write-close in 64 KiB / in one call throughput", Ratios(times[3], times[2]));
}

// Set as the job's wait function by PrepareJob. It returns at once, which is how the fixed waits
// are left out of the installation figures.
void NoWait(DWORD, const char*) {}

// The plain payload library beside the benchmark, loaded for its resources only.
HMODULE PlainPayload() {
    // The static runs the load once and keeps the outcome, null included, so the parts share one
    // module handle. main calls this before anything else and exits on null, so the parts can use
    // the handle without a test.
    static HMODULE module = [] {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        // Swapping the executable's file name for the library's makes the search independent of
        // the working directory. Loading as a data file maps the library for its resources without
        // running any of its code.
        PathRemoveFileSpecW(path);
        PathAppendW(path, GLOWDEX_PLAIN_PAYLOAD_DLL);
        HMODULE loaded = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!loaded)
            std::printf("cannot load %ls (error %lu)\n", path, GetLastError());
        return loaded;
    }();
    return module;
}

// Callback for EnumResourceNamesW; ids carries the address of the vector to fill. Resources named
// by a string have no number to record and are passed over. Both paths return TRUE, since FALSE
// would end the enumeration at that entry.
BOOL CALLBACK AddPackedId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR ids) {
    if (!IS_INTRESOURCE(name))
        return TRUE;
    // For an integer resource the name pointer is not an address: its low 16 bits are the id
    // itself.
    reinterpret_cast<std::vector<UINT>*>(ids)->push_back(LOWORD(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

// Output sink for DecodePayload that drops the bytes, so the decoder's figure holds no cost of
// writing or collecting them.
bool Discard(void*, const unsigned char*, size_t) {
    return true;
}

// Finds the packed payloads by enumerating the executable's resources, so a payload added to the
// build is measured without a change here. They are sorted into two groups, each group is decoded
// as one timed operation per round, and the totals come from adding the two.
void DecoderThroughput() {
    HMODULE module = GetModuleHandleW(nullptr);
    std::vector<UINT> ids;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(RT_PACKED_PAYLOAD), AddPackedId, reinterpret_cast<LONG_PTR>(&ids));
    // The product files and install scripts apart from the uninstaller: the x86_64 build's
    // uninstaller, which this benchmark carries, is several times the size of the shipped 32-bit one.
    struct Group {
        const char* name;
        std::vector<UINT> ids;
        double packed = 0, decoded = 0;
    };
    Group groups[2] = {{"product files and scripts", {}}, {"uninstaller", {}}};
    for (UINT id : ids) {
        Group& group = groups[id == IDR_UNINSTALLER ? 1 : 0];
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RT_PACKED_PAYLOAD));
        const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        group.ids.push_back(id);
        group.packed += SizeofResource(module, found);
        // Bytes 4 to 7 of a packed payload are read as its decoded size, least significant byte
        // first: 00 00 10 00 stands for 1,048,576. The top byte is widened to DWORD before its
        // shift so that a value of 128 or more does not land in the sign bit of an int.
        group.decoded += bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<DWORD>(bytes[7]) << 24;
    }
    // Makes the operation for one group. The returned lambda keeps references to the module handle
    // and the group, so it may run only while the locals of this function exist, and the id lists
    // must be complete before the first run.
    auto decoder = [&](const Group& group) {
        return [&module, &group](int) {
            for (UINT id : group.ids) {
                HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RT_PACKED_PAYLOAD));
                DecodePayload(LockResource(LoadResource(module, found)), SizeofResource(module, found), Discard,
                              nullptr);
            }
        };
    };
    // One untimed pass over both groups brings the resource pages into memory, so that the first
    // round does not pay for reading them from disk.
    decoder(groups[0])(0);
    decoder(groups[1])(0);
    const int rounds = 11;
    std::vector<std::vector<double>> times = Interleave(rounds, {decoder(groups[0]), decoder(groups[1])});
    std::vector<double> both;
    // The two times of a round are added before the quartiles are taken. Adding the medians or
    // quartiles of the groups instead could combine figures from different rounds.
    for (int round = 0; round < rounds; ++round)
        both.push_back(times[0][round] + times[1][round]);
    const double packed = groups[0].packed + groups[1].packed, decoded = groups[0].decoded + groups[1].decoded;
    Spread s = Summarise(both);
    std::printf("payload decoder, %zu packed payloads (%.0f KB packed, %.0f KB decoded), %d rounds, in memory:\n",
                ids.size(), packed / 1000, decoded / 1000, rounds);
    // Megabytes here are decimal, 1,000,000 bytes, unlike the MiB of the payload write rates, so
    // the two sets of figures are not directly comparable. Both rates divide by the same median
    // time and differ only in which side of the decoder is counted.
    std::printf("  %.1f MB/s decoded, %.1f MB/s packed read  (%.1f ms; quartiles %.1f to %.1f, spread %.0f%%)\n",
                decoded / 1e6 / s.median, packed / 1e6 / s.median, s.median * 1000, s.low * 1000, s.high * 1000,
                s.Percent());
    for (int g = 0; g < 2; ++g) {
        Spread part = Summarise(times[g]);
        std::printf("  %-14s %zu: %.0f KB decoded in %.1f ms, %.1f MB/s\n", groups[g].name, groups[g].ids.size(),
                    groups[g].decoded / 1000, part.median * 1000, groups[g].decoded / 1e6 / part.median);
    }
}

// What the benchmark's runs are handed, as the wizard hands it to the real one: the plan, the
// folder and the shortcut choice, with no pauses and no page.
TLogFile g_log;
// The globals below are shared by the installation and removal parts. g_report is built from g_log
// and g_noPage and so must stay after them, because objects at namespace scope in one file are
// constructed in the order of their definitions.
TRegistry g_registry;
vector<ITEM_ACTION> g_plan;
// The one job of the whole process. PrepareJob fills what stays the same, while the parts set
// module, plan, journal and uninstallFolder before their runs, so a part must not rely on the
// values another one left there.
InstallJob g_job;
HWND g_noPage = nullptr;
TReportChannel g_report(g_log, g_noPage);

// Resets the registry side alone; installed files and folders stay on disk, which is why later
// rounds replace files instead of creating them. It works on the current user's real key, so
// settings of an installed product under that key are removed by running the benchmark.
void CleanInstallation() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
}

// One platform step of the plan, resolved from the scripts the way the engine resolves it.
enum class Kind {
    // Made by the same call as CreateDir in the direct and plain runs, but kept as a kind of its
    // own: its time is booked apart from the create_dir items, and RunEngineByOperation searches
    // the list for it.
    BaseFolder,
    CreateDir,
    BackDir,
    CopyFile,
    DeleteValue,
    WriteDword,
    WriteString,
    CreateSubKey,
    CreateLink
};
// Which fields carry meaning depends on kind. Paths, values and log lines are worked out in
// BuildSteps before the timing starts, so the direct and plain runs spend nothing on reading
// scripts.
struct Step {
    Kind kind = Kind::CreateDir;
    Operation operation = Operation::None; // for the breakdown; None for the base folder
    std::wstring path;                     // folder, target file, key path or shortcut
    std::wstring folder;                   // the folder a file is written to; the shortcut's working folder
    std::wstring name;                     // value name
    std::wstring text;                     // string value; shortcut target
    DWORD number = 0;
    // For registry values: when false, a value that already exists is kept and its log line is
    // left out.
    bool replace = false;
    int icon = 0;
    UINT payload = 0;
    std::string logLine; // what the engine logs for the step, or empty
};

std::wstring Wide(const char* text) {
    wchar_t buffer[kTextCapacity];
    ToWide(text, buffer, kTextCapacity);
    return buffer;
}

// Builds a complete line in advance with a fixed time stamp, so formatting is not part of the
// timed runs. The length of -1 makes the conversion include the terminator, which lets narrow be
// used as a C string.
std::string LogLine(const std::wstring& message) {
    char narrow[1024];
    WideCharToMultiByte(CP_ACP, 0, message.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    return std::string("13-12-2026 09:24:21.045 [Message] inst::") + narrow + "\r\n";
}

std::wstring WithBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

std::wstring SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Resolves the plan into a flat list of steps by walking the scripts with the engine's own helpers
// and keeping track of the current folder the way the items move it. It reads the module and
// installDir from g_job, so both must be set before the call.
std::vector<Step> BuildSteps() {
    std::vector<Step> steps;
    std::wstring folder;
    for (UINT id : kPlan) {
        pugi::xml_document script;
        LoadXmlResource(g_job.module, id, script);
        pugi::xml_node installPath = InstallPathNode(script);
        if (installPath) {
            BaseFolder type = InstallPathType(installPath);
            // A changed path is taken from the job as it stands; the plain install path gets a
            // trailing backslash; a known special folder is joined with the script's text, so C:\X
            // and Y give C:\X\Y. For BaseFolder::Other the folder from the previous script stays
            // in force.
            if (InstallPathChanged(installPath))
                folder = g_job.installDir;
            else if (type == BaseFolder::InstallPath)
                folder = WithBackslash(g_job.installDir);
            else if (type != BaseFolder::Other) {
                wchar_t special[MAX_PATH];
                SpecialBaseFolder(type, special);
                folder = WithBackslash(special) + Wide(ElementText(installPath));
            }
            Step step;
            // The operation stays None, so the time of this step goes to index 0 of the breakdown,
            // the row named base folder.
            step.kind = Kind::BaseFolder;
            step.path = folder;
            step.logLine = LogLine(L"Installation directory: " + folder);
            steps.push_back(step);
        }
        // Leaving the lambda early with true drops the item from the list, so steps can hold fewer
        // entries than the scripts have items. The lambda changes folder by reference, and each
        // item therefore depends on the ones before it.
        ForEachExecutedItem(ScriptItems(script), DeclaredTotal(script), [&](pugi::xml_node item) {
            std::wstring name = Wide(ElementText(item));
            Operation operation = ItemOperation(item);
            Step step;
            step.operation = operation;
            const char* type = item.attribute("type").value();
            std::wstring subKey = Wide(item.attribute("subkey").value());
            switch (operation) {
            case Operation::CreateDir:
                // Goes one level down and leaves no trailing backslash: C:\A followed by an item B
                // gives C:\A\B. Later items that need the backslash add it themselves.
                folder = WithBackslash(folder) + name;
                step.path = folder;
                step.logLine = LogLine(L"Create directory: " + folder);
                break;
            case Operation::BackDir: {
                wchar_t buffer[kTextCapacity];
                lstrcpynW(buffer, folder.c_str(), kTextCapacity);
                PathRemoveBackslashW(buffer);
                PathRemoveFileSpecW(buffer);
                step.kind = Kind::BackDir;
                // Records the folder before the move up, so that the direct run can repeat the
                // same path work on the same text. With no log line set, the step writes nothing
                // to the log.
                step.path = folder;
                folder = buffer;
                break;
            }
            case Operation::CopyPayload:
                folder = WithBackslash(folder);
                step.kind = Kind::CopyFile;
                step.folder = folder;
                step.path = folder + name;
                step.payload = ItemPayloadId(item);
                step.logLine = LogLine(L"Copy file: " + name + L" to " + step.path);
                break;
            case Operation::DeleteReg:
                if (!KeywordEquals(type, "REG_NAME"))
                    return true;
                step.kind = Kind::DeleteValue;
                step.path = subKey;
                step.name = name;
                break;
            case Operation::WriteReg: {
                step.path = subKey;
                step.name = name;
                step.replace = KeywordEquals(item.attribute("replace").value(), "yes");
                const char* value = item.attribute("value").value();
                std::wstring valueText = Wide(value);
                if (KeywordEquals(type, "REG_DWORD")) {
                    step.kind = Kind::WriteDword;
                    step.number = ReadUnsigned(value);
                } else if (KeywordEquals(type, "REG_TEXT")) {
                    step.kind = Kind::WriteString;
                    // The placeholder stands for the folder current at this point of the walk, not
                    // the job's installDir. valueText is replaced as well, so that the log line
                    // names the value that is really written.
                    step.text = IsInstallPathPlaceholder(value) ? folder : valueText;
                    valueText = step.text;
                } else if (KeywordEquals(type, "REG_SUBKEY")) {
                    // For a subkey the item's name is the last part of the key path instead of a
                    // value name. The break leaves the switch with this log line in place, past
                    // the one for values below.
                    step.kind = Kind::CreateSubKey;
                    step.path = WithBackslash(subKey) + name;
                    step.logLine = LogLine(L"Created registry Subkey: HKEY_CURRENT_USER\\" + step.path);
                    break;
                } else {
                    return true;
                }
                step.logLine = LogLine(L"Created registry value in: HKEY_CURRENT_USER\\" + subKey + L" Name: " + name +
                                       L" Value: " + valueText);
                break;
            }
            case Operation::CreateLink: {
                step.kind = Kind::CreateLink;
                step.text = WithBackslash(folder) + name;
                // Any path attribute other than DESKTOP puts the shortcut in the Programs menu
                // folder. The link's target and working folder come from the current install
                // folder, not from where the shortcut lies.
                bool desktop = KeywordEquals(item.attribute("path").value(), "DESKTOP");
                step.path = WithBackslash(SpecialFolder(desktop ? CSIDL_DESKTOP : CSIDL_PROGRAMS)) +
                            Wide(item.attribute("link_name").value()) + L".lnk";
                step.icon = ReadSigned(item.attribute("icon_id").value());
                folder = WithBackslash(folder);
                step.folder = folder;
                step.logLine = LogLine(L"Created a shortcut: " + step.path);
                break;
            }
            case Operation::None:
                return true;
            }
            steps.push_back(step);
            return true;
        });
    }
    return steps;
}

// Asks for neither type nor data, so it tells presence alone. A key that is missing or cannot be
// opened counts as a missing value. The key is opened and closed again on each call, and SetValue
// then opens it once more for writing.
bool ValueExists(const std::wstring& key, const std::wstring& name) {
    RegKey open;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, open.put()) != ERROR_SUCCESS)
        return false;
    return RegQueryValueExW(open.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Opens the key and does not create it, so a value for a missing key is silently not written. size
// is in bytes, and for strings the callers include the terminating zero: a text of 3 characters is
// passed as 8.
void SetValue(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
    RegKey open;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_WRITE, open.put()) == ERROR_SUCCESS)
        RegSetValueExW(open.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

// The staged write done with bare calls: the data goes into a temporary file in the target's
// folder, which is then moved over the target, so the target is not seen half written. Resources
// are looked up as RT_RCDATA, so g_job.module must be the plain payload library.
void WritePayload(const Step& step) {
    HRSRC resource = FindResourceW(g_job.module, MAKEINTRESOURCEW(step.payload), RT_RCDATA);
    HGLOBAL loaded = LoadResource(g_job.module, resource);
    const void* bytes = LockResource(loaded);
    DWORD size = SizeofResource(g_job.module, resource);
    // The result is not used; the call is here so that its cost is part of the direct figure.
    GetFileAttributesW(step.path.c_str());
    wchar_t staged[MAX_PATH];
    // With 0 as the number, GetTempFileNameW picks a free name and creates the file empty, which
    // is why the open below uses OPEN_EXISTING. Staging in the target's own folder keeps the move
    // a rename on one volume.
    GetTempFileNameW(step.folder.c_str(), L"gdx", 0, staged);
    {
        // The scope ends before the move on purpose: the handle does not share delete access, so
        // MoveFileExW would fail with a sharing violation while it is open.
        UniqueHandle file(CreateFileW(staged, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), bytes, size, &written, nullptr);
    }
    MoveFileExW(staged, step.path.c_str(), MOVEFILE_REPLACE_EXISTING);
    FreeResource(loaded);
}

// Creates the shortcut from nothing each time, with COM started and ended around every link, so a
// step carries the full cost of one. The old shortcut is removed first, even if creating the new
// one then fails.
void SaveLink(const Step& step) {
    DeleteFileW(step.path.c_str());
    if (CoInitialize(nullptr) != S_OK)
        return;
    {
        // The inner scope releases both interfaces before CoUninitialize, after which they must no
        // longer be called.
        ComPtr<IShellLinkW> link;
        ComPtr<IPersistFile> file;
        if (SUCCEEDED(
                CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid()))) {
            link->SetPath(step.text.c_str());
            link->SetArguments(L"");
            link->SetWorkingDirectory(step.folder.c_str());
            link->SetIconLocation(step.text.c_str(), step.icon);
            link->SetShowCmd(SW_SHOWNORMAL);
            if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.putVoid())))
                file->Save(step.path.c_str(), TRUE);
        }
    }
    CoUninitialize();
}

// The clock is read but not written, since the line already has its fixed stamp. The call stands
// for the cost of stamping a log line, which would otherwise be missing from the direct side.
void WriteLogLine(HANDLE log, const std::string& line) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Size of the arrays indexed by an Operation cast to int. A new operation needs this number raised
// and a name added at the matching place in the names table of PlanOverhead.
const int kOperationKinds = 7; // Operation::None to Operation::CreateLink

// The run's platform work without the engine: notifications, the migration check, then every
// step's calls and log line. spent collects the time by operation.
void RunDirect(const std::vector<Step>& steps, const std::wstring& logPath, double* spent) {
    DeleteFileW(logPath.c_str());
    UniqueHandle log(CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    WriteLogLine(log.get(), LogLine(L"Start installation"));
    // What these window searches and the key lookup after them find is ignored, because the run
    // goes on in either case and just their time counts.
    for (const wchar_t* windowClass : {L"Morvane", L"TNimbrel", L"Glowdex", L"XBMC"})
        FindWindowW(windowClass, nullptr);
    {
        RegKey predecessor;
        RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", 0, KEY_READ, predecessor.put());
    }
    for (const Step& step : steps) {
        double start = Seconds();
        // Set to false when a step finds nothing to do, such as a value kept because replace is
        // off or a subkey that exists, so the log gets no line for it.
        bool logged = true;
        switch (step.kind) {
        case Kind::BaseFolder:
        case Kind::CreateDir:
            SHCreateDirectory(nullptr, step.path.c_str());
            break;
        case Kind::BackDir: {
            wchar_t buffer[kTextCapacity];
            lstrcpynW(buffer, step.path.c_str(), kTextCapacity);
            PathRemoveBackslashW(buffer);
            PathRemoveFileSpecW(buffer);
            break;
        }
        case Kind::CopyFile:
            WritePayload(step);
            break;
        case Kind::DeleteValue:
            if (ValueExists(step.path, step.name)) {
                RegKey open;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, step.path.c_str(), 0, KEY_WRITE, open.put()) == ERROR_SUCCESS)
                    RegDeleteValueW(open.get(), step.name.c_str());
            }
            break;
        case Kind::WriteDword:
        case Kind::WriteString:
            logged = !ValueExists(step.path, step.name) || step.replace;
            // Leaves the switch, not the loop, so the time spent finding that the value is already
            // there is still booked to its operation.
            if (!logged)
                break;
            if (step.kind == Kind::WriteDword)
                SetValue(step.path, step.name, REG_DWORD, &step.number, sizeof step.number);
            else
                SetValue(step.path, step.name, REG_SZ, step.text.c_str(),
                         static_cast<DWORD>((step.text.size() + 1) * sizeof(wchar_t)));
            break;
        case Kind::CreateSubKey: {
            RegKey key;
            logged = RegOpenKeyExW(HKEY_CURRENT_USER, step.path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS;
            if (logged) {
                RegKey created;
                RegCreateKeyExW(HKEY_CURRENT_USER, step.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                nullptr, created.put(), nullptr);
            }
            break;
        }
        case Kind::CreateLink:
            SaveLink(step);
            break;
        }
        if (logged && !step.logLine.empty())
            WriteLogLine(log.get(), step.logLine);
        // Covers the step's log line as well as its calls. The times are added up, so the caller
        // must pass kOperationKinds entries set to zero.
        spent[static_cast<int>(step.operation)] += Seconds() - start;
    }
    WriteLogLine(log.get(), LogLine(L"End installation"));
}

// The plain way an installer without any of the engine's care would do the same run: each folder
// made by path, each file written by path over whatever is there (no staging, no proofs), the
// registry, shortcuts and log lines as the direct run does them. What safety costs is the engine's
// time over this one's.
void RunPlain(const std::vector<Step>& steps, const std::wstring& logPath) {
    DeleteFileW(logPath.c_str());
    UniqueHandle log(CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    WriteLogLine(log.get(), LogLine(L"Start installation"));
    for (const wchar_t* windowClass : {L"Morvane", L"TNimbrel", L"Glowdex", L"XBMC"})
        FindWindowW(windowClass, nullptr);
    {
        RegKey predecessor;
        RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", 0, KEY_READ, predecessor.put());
    }
    for (const Step& step : steps) {
        bool logged = true;
        switch (step.kind) {
        case Kind::BaseFolder:
        case Kind::CreateDir:
            // Makes a single level and fails harmlessly if the folder exists. Unlike
            // SHCreateDirectory it creates no missing parents, so this run relies on the plan's
            // order or on an earlier run having made them.
            CreateDirectoryW(step.path.c_str(), nullptr);
            break;
        case Kind::CopyFile: {
            HRSRC resource = FindResourceW(g_job.module, MAKEINTRESOURCEW(step.payload), RT_RCDATA);
            HGLOBAL loaded = LoadResource(g_job.module, resource);
            // CREATE_ALWAYS truncates the target itself, so the old contents are gone before the
            // new ones are written. The staged way avoids that window, and this run leaves that
            // cost out.
            UniqueHandle file(CreateFileW(step.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            // In the engine's pieces, which Wine writes faster than one large call.
            const char* bytes = static_cast<const char*>(LockResource(loaded));
            const DWORD size = SizeofResource(g_job.module, resource), piece = 65536;
            for (DWORD at = 0; at < size; at += piece) {
                DWORD written = 0;
                WriteFile(file.get(), bytes + at, std::min(piece, size - at), &written, nullptr);
            }
            FreeResource(loaded);
            break;
        }
        case Kind::DeleteValue:
            if (ValueExists(step.path, step.name)) {
                RegKey open;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, step.path.c_str(), 0, KEY_WRITE, open.put()) == ERROR_SUCCESS)
                    RegDeleteValueW(open.get(), step.name.c_str());
            }
            break;
        case Kind::WriteDword:
        case Kind::WriteString:
            logged = !ValueExists(step.path, step.name) || step.replace;
            if (!logged)
                break;
            if (step.kind == Kind::WriteDword)
                SetValue(step.path, step.name, REG_DWORD, &step.number, sizeof step.number);
            else
                SetValue(step.path, step.name, REG_SZ, step.text.c_str(),
                         static_cast<DWORD>((step.text.size() + 1) * sizeof(wchar_t)));
            break;
        case Kind::CreateSubKey: {
            RegKey created;
            // RegCreateKeyExW opens a key that exists and creates one that does not, so no check
            // comes first. As a result the log line is written here even when the key was already
            // there, unlike in the direct run.
            RegCreateKeyExW(HKEY_CURRENT_USER, step.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, created.put(), nullptr);
            break;
        }
        case Kind::CreateLink:
            SaveLink(step);
            break;
        case Kind::BackDir:
            // The steps carry finished paths, so moving up a folder leaves nothing to do or to
            // log.
            logged = false;
            break;
        }
        if (logged && !step.logLine.empty())
            WriteLogLine(log.get(), step.logLine);
    }
    WriteLogLine(log.get(), LogLine(L"End installation"));
}

// Every executed item of the plan through ExecuteItem, timed by operation, with the base folders
// resolved and made the same way.
void RunEngineByOperation(const std::vector<Step>& steps, double* spent) {
    // As RunInstallation does: each folder walked once for the run.
    TRunFolders run(ShellAnchors());
    // One buffer serves the whole plan: it is refilled when a script has an install path and
    // otherwise handed on as it is to ExecuteItem for the next script's items.
    wchar_t folder[kTextCapacity] = L"";
    size_t base = 0;
    for (UINT id : kPlan) {
        pugi::xml_document script;
        LoadXmlResource(g_job.module, id, script);
        if (InstallPathNode(script)) {
            // Pairs scripts with steps by order. BuildSteps adds one BaseFolder step for each
            // script with an install path, in the order of kPlan, so moving base forward to the
            // next such step finds the right one; steps must come from the same plan.
            while (base < steps.size() && steps[base].kind != Kind::BaseFolder)
                ++base;
            double start = Seconds();
            lstrcpynW(folder, steps[base].path.c_str(), kTextCapacity);
            SHCreateDirectory(nullptr, folder);
            spent[0] += Seconds() - start;
            ++base;
        }
        ForEachExecutedItem(ScriptItems(script), DeclaredTotal(script), [&](pugi::xml_node item) {
            // The clock starts inside the walk, so loading and parsing the script, which the
            // direct run does not do, stay out of the breakdown. The whole-run engine figure is
            // where that work shows.
            double start = Seconds();
            ExecuteItem(g_job, g_report, folder, item);
            spent[static_cast<int>(ItemOperation(item))] += Seconds() - start;
            return true;
        });
    }
}

// What every run shares: no pauses, the desktop shortcut, the registry, the folder.
void PrepareJob() {
    // Must run before any part that installs, because BuildSteps and the runs read installDir. The
    // limit given to lstrcpynW counts the terminator, so 259 characters of the path fit. The
    // folder lies in the real Program Files, so the benchmark needs the right to write there.
    g_job.wait = NoWait;
    g_job.desktopShortcut = true;
    g_job.registry = &g_registry;
    lstrcpynW(g_job.installDir, (SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Glowdex").c_str(), 260);
}

// Sets up the plan and its resolved steps, then times five runs in turn: the engine, the same
// calls directly, the engine item by item, the engine with a journal, and the plain way. g_plan is
// filled by appending, so a second call in one process would double the plan.
void PlanOverhead() {
    g_job.module = PlainPayload();
    g_job.plan = &g_plan;

    int total = 0;
    for (UINT id : kPlan) {
        pugi::xml_document script;
        LoadXmlResource(g_job.module, id, script);
        ITEM_ACTION entry = {};
        entry.resource_id = id;
        // The declared totals add up to the item count that is printed and to the divisor of the
        // time per item. The number of steps is a separate count, because a base folder adds a
        // step and some items add none.
        entry.total = DeclaredTotal(script);
        total += entry.total;
        g_plan.add(entry);
    }
    std::vector<Step> steps = BuildSteps();
    int counts[kOperationKinds] = {};
    for (const Step& step : steps)
        ++counts[static_cast<int>(step.operation)];

    std::wstring logFolder = TempFolder(L"glowdex_bench_log");
    std::wstring engineLog = logFolder + L"\\install.log", directLog = logFolder + L"\\direct.log";
    // Stays zero throughout; RunInstallation takes its address, so it has to outlive the runs.
    char stop = 0;
    auto runEngine = [&] {
        DeleteFileW(engineLog.c_str());
        g_log.Open(engineLog.c_str());
        RunInstallation(g_job, g_report, &stop);
        g_log.Close();
    };
    // The same run recording everything it makes in a journal, as the installer's runs do.
    std::wstring journalPath = logFolder + L"\\bench.journal";
    TJournal journal;
    auto runEngineWithJournal = [&] {
        DeleteFileW(engineLog.c_str());
        g_log.Open(engineLog.c_str());
        // A journal left from the round before is removed, so each run records into a new file and
        // none pays for a longer one.
        DeleteFileW(journalPath.c_str());
        journal.Open(journalPath.c_str());
        g_job.journal = &journal;
        lstrcpynW(g_job.uninstallFolder, logFolder.c_str(), MAX_PATH);
        RunInstallation(g_job, g_report, &stop);
        // g_job is shared with the engine run that has no journal. Without clearing the pointer
        // and the folder, the next round's plain engine run would use them too, and the ratio
        // between the two would lose its meaning.
        g_job.journal = nullptr;
        g_job.uninstallFolder[0] = L'\0';
        journal.Close();
        g_log.Close();
    };
    // A first run of each makes the folders, so every round replaces files as a reinstall does.
    CleanInstallation();
    runEngine();
    double unused[kOperationKinds] = {};
    CleanInstallation();
    RunDirect(steps, directLog, unused);

    const int rounds = 11;
    std::vector<std::vector<double>> engineByOperation(kOperationKinds), directByOperation(kOperationKinds);
    // Positions in times: 0 engine, 1 direct, 2 engine by operation, 3 engine with journal, 4 the
    // plain way. Each lambda begins with CleanInstallation, so every contender finds the registry
    // empty of the product and carries the same cleaning cost.
    auto times = Interleave(rounds, {[&](int) {
                                         CleanInstallation();
                                         runEngine();
                                     },
                                     [&](int) {
                                         CleanInstallation();
                                         // Starts at zero in every round, and its sums are pushed
                                         // as one entry per operation. The medians of the
                                         // breakdown are therefore taken over rounds and not over
                                         // single steps.
                                         double spent[kOperationKinds] = {};
                                         RunDirect(steps, directLog, spent);
                                         for (int k = 0; k < kOperationKinds; ++k)
                                             directByOperation[k].push_back(spent[k]);
                                     },
                                     [&](int) {
                                         CleanInstallation();
                                         g_log.Open(engineLog.c_str());
                                         double spent[kOperationKinds] = {};
                                         RunEngineByOperation(steps, spent);
                                         g_log.Close();
                                         for (int k = 0; k < kOperationKinds; ++k)
                                             engineByOperation[k].push_back(spent[k]);
                                     },
                                     [&](int) {
                                         CleanInstallation();
                                         runEngineWithJournal();
                                     },
                                     [&](int) {
                                         CleanInstallation();
                                         RunPlain(steps, directLog);
                                     }});

    Spread engine = Summarise(times[0]), direct = Summarise(times[1]);
    std::printf("installation run, %d items (%zu platform steps), fixed waits left out, %d interleaved rounds:\n",
                total, steps.size(), rounds);
    std::printf("  engine              %7.1f ms  (quartiles %.1f to %.1f, spread %.0f%%; %.3f ms per item)\n",
                engine.median * 1000, engine.low * 1000, engine.high * 1000, engine.Percent(),
                engine.median * 1000 / total);
    std::printf("  same calls directly %7.1f ms  (quartiles %.1f to %.1f, spread %.0f%%)\n", direct.median * 1000,
                direct.low * 1000, direct.high * 1000, direct.Percent());
    PrintRatio("engine / direct time (goal <= 1.1)", Ratios(times[1], times[0]));
    Spread plain = Summarise(times[4]);
    std::printf("  the plain way       %7.1f ms  (quartiles %.1f to %.1f; by path, no staging, no proofs)\n",
                plain.median * 1000, plain.low * 1000, plain.high * 1000);
    PrintRatio("engine / plain time (goal <= 1.3)", Ratios(times[4], times[0]));
    Spread journaled = Summarise(times[3]);
    std::printf("  engine with journal %7.1f ms  (quartiles %.1f to %.1f)\n", journaled.median * 1000,
                journaled.low * 1000, journaled.high * 1000);
    PrintRatio("engine with journal / engine without", Ratios(times[0], times[3]));

    // Indexed by the value of Operation, so the order must follow that enum, with base folder
    // standing for None.
    const char* names[kOperationKinds] = {"base folder", "create_dir", "back_dir",   "copy_file",
                                          "delete_reg",  "write_reg",  "create_link"};
    std::printf("  by operation, median over the rounds (engine item by item, same calls directly):\n");
    for (int k = 0; k < kOperationKinds; ++k) {
        Spread e = Summarise(engineByOperation[k]), d = Summarise(directByOperation[k]);
        // An operation without time on either side does not occur in the plan and gets no line.
        if (e.median == 0 && d.median == 0)
            continue;
        std::printf("    %-12s %4d steps  engine %7.2f ms  direct %7.2f ms  ratio %5.2f\n", names[k], counts[k],
                    e.median * 1000, d.median * 1000, d.median > 0 ? e.median / d.median : 0.0);
    }
    // Dividing the time of the whole operation by its step count gives the cost per folder: 6 ms
    // over 12 folders is 0.5 ms. The plan must contain at least one create_dir item for this to be
    // a number.
    const int createDir = static_cast<int>(Operation::CreateDir);
    Spread e = Summarise(engineByOperation[createDir]), d = Summarise(directByOperation[createDir]);
    std::printf("  create_dir per folder: engine %.3f ms, direct %.3f ms, ratio %.2f (goal <= 1.5)\n",
                e.median * 1000 / counts[createDir], d.median * 1000 / counts[createDir],
                d.median > 0 ? e.median / d.median : 0.0);
}

// Runs one plan from two modules, so the form of the payload is the one thing that differs.
// Afterwards it times the payload check by itself, in rounds shared with further packed runs, to
// show how much of a run that check takes.
void PackedAgainstPlain() {
    const UINT optionOne[] = {51u, 50u, 1u};
    vector<ITEM_ACTION> plan;
    int total = 0;
    for (UINT id : optionOne) {
        pugi::xml_document script;
        LoadXmlResource(GetModuleHandleW(nullptr), id, script);
        ITEM_ACTION entry = {};
        entry.resource_id = id;
        entry.total = DeclaredTotal(script);
        total += entry.total;
        plan.add(entry);
    }
    // A reference, not a copy: the changes below reach the shared job, which is why journal and
    // uninstallFolder are cleared again at the end of the function.
    InstallJob& job = g_job;
    job.plan = &plan;
    std::wstring folder = TempFolder(L"glowdex_bench_packed");
    std::wstring logPath = folder + L"\\install.log", journalPath = folder + L"\\bench.journal";
    lstrcpynW(job.uninstallFolder, folder.c_str(), MAX_PATH);
    char stop = 0;
    // Does a complete installation from the given module with a fresh registry, log and journal.
    // job.journal points to a local of this lambda and is valid just for the RunInstallation
    // inside it, so each run sets it anew.
    auto run = [&](HMODULE module) {
        CleanInstallation();
        DeleteFileW(logPath.c_str());
        DeleteFileW(journalPath.c_str());
        TJournal journal;
        journal.Open(journalPath.c_str());
        g_log.Open(logPath.c_str());
        job.module = module;
        job.journal = &journal;
        RunInstallation(job, g_report, &stop);
        g_log.Close();
        journal.Close();
    };
    HMODULE packed = GetModuleHandleW(nullptr), plain = PlainPayload();
    // One untimed run from each module creates the folders and touches both sets of resources, so
    // that neither side pays for a first run within the rounds.
    run(packed);
    run(plain);
    const int rounds = 15;
    auto times = Interleave(rounds, {[&](int) { run(plain); }, [&](int) { run(packed); }});
    Spread p = Summarise(times[0]), c = Summarise(times[1]);
    std::printf("installation run of option 1 with the skins, %d items, journal and uninstaller, fixed waits left "
                "out, %d interleaved rounds:\n",
                total, rounds);
    std::printf("  plain payload       %7.1f ms  (quartiles %.1f to %.1f, spread %.0f%%)\n", p.median * 1000,
                p.low * 1000, p.high * 1000, p.Percent());
    std::printf("  packed payload      %7.1f ms  (quartiles %.1f to %.1f, spread %.0f%%)\n", c.median * 1000,
                c.low * 1000, c.high * 1000, c.Percent());
    PrintRatio("packed / plain time (goal <= 1.05)", Ratios(times[0], times[1]));
    // Differences are taken within a round and already turned into milliseconds, so they are
    // printed without a further factor: 120 ms plain and 124 ms packed give 4.0. A negative value
    // means that the packed run was the faster one in that round.
    std::vector<double> extra;
    for (int round = 0; round < rounds; ++round)
        extra.push_back((times[1][round] - times[0][round]) * 1000);
    Spread e = Summarise(extra);
    std::printf("  packed - plain time per round %7.1f ms  (quartiles %.1f to %.1f)\n", e.median, e.low, e.high);

    // The check every run makes before its first act: each payload file of the plan decoded whole,
    // nothing written, its digest for the journal taken from the build's table. Its time is part of
    // the packed run above; here it is alone, and against hashing the decoded bytes instead.
    std::vector<UINT> ids;
    for (UINT id : optionOne) {
        pugi::xml_document script;
        LoadXmlResource(packed, id, script);
        // Gathers the payload ids of the items that copy files. An id that is already in the list
        // is not added again, so a payload copied to two places is decoded once per check.
        ForEachExecutedItem(ScriptItems(script), DeclaredTotal(script), [&](pugi::xml_node item) {
            if (ItemOperation(item) == Operation::CopyPayload &&
                std::find(ids.begin(), ids.end(), ItemPayloadId(item)) == ids.end())
                ids.push_back(ItemPayloadId(item));
            return true;
        });
    }
    // Takes the digest from the table and passes no hash object to CheckPayload, while the variant
    // below hands it a TSha256, started anew for each payload. The gap between the two times is
    // the price of hashing.
    auto check = [&](int) {
        for (UINT id : ids) {
            uint64_t size = 0;
            uint8_t digest[kSha256Bytes];
            BuiltPayloadDigest(packed, id, digest);
            CheckPayload(packed, id, size);
        }
    };
    auto checkHashing = [&](int) {
        for (UINT id : ids) {
            uint64_t size = 0;
            TSha256 hash;
            hash.Start();
            CheckPayload(packed, id, size, &hash);
            uint8_t digest[kSha256Bytes];
            hash.Finish(digest);
        }
    };
    // The packed run is measured again here, although its time is known from above, so that the
    // percentage compares figures taken in the same rounds.
    auto checkTimes = Interleave(rounds, {check, checkHashing, [&](int) { run(packed); }});
    Spread k = Summarise(checkTimes[0]), h = Summarise(checkTimes[1]), r = Summarise(checkTimes[2]);
    std::printf("  payload check before the first act, %zu files decoded, digests from the build's table: %.1f ms  "
                "(quartiles %.1f to %.1f), %.1f%% of the packed run's %.1f ms\n",
                ids.size(), k.median * 1000, k.low * 1000, k.high * 1000, 100 * k.median / r.median, r.median * 1000);
    std::printf("  the same check hashing the decoded bytes instead: %.1f ms  (quartiles %.1f to %.1f)\n",
                h.median * 1000, h.low * 1000, h.high * 1000);
    job.journal = nullptr;
    job.uninstallFolder[0] = L'\0';
}

// What one call of each check and act costs on a file in a folder held open: the parts the file
// layer is made of, to tell where a figure goes.
void CheckCosts() {
    // The type must match the native function exactly, because the address is looked up in
    // ntdll.dll at run time and the compiler cannot check the call against a declaration.
    typedef LONG(NTAPI * QueryObject)(HANDLE, int, PVOID, ULONG, PULONG);
    auto queryObject = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::wstring folder = TempFolder(L"glowdex_bench_checks");
    std::wstring path = folder + L"\\f.bin";
    {
        UniqueHandle made(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    // Opened for attributes alone and kept for the whole function. The handle-based calls below
    // all ask about this one handle, so none of them includes the cost of an open.
    UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    const int calls = 500;
    auto perCall = [&](const char* label, const std::function<void()>& call) {
        // One call before the clock starts takes the first-use costs, so 501 calls are made and
        // 500 are counted.
        call();
        double start = Seconds();
        for (int i = 0; i < calls; ++i)
            call();
        std::printf("  %-44s %7.3f ms\n", label, (Seconds() - start) * 1000 / calls);
    };
    std::printf("one call each, on a file in a temp folder, %d calls:\n", calls);
    perCall("GetFinalPathNameByHandleW", [&] {
        wchar_t final[MAX_PATH];
        GetFinalPathNameByHandleW(file.get(), final, MAX_PATH, VOLUME_NAME_DOS);
    });
    perCall("NtQueryObject (name)", [&] {
        unsigned char name[2048];
        ULONG length = 0;
        queryObject(file.get(), 1, name, sizeof name, &length);
    });
    perCall("FileAttributeTagInfo", [&] {
        FILE_ATTRIBUTE_TAG_INFO tag;
        GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag);
    });
    perCall("FileStandardInfo", [&] {
        FILE_STANDARD_INFO standard;
        GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard);
    });
    perCall("CreateFileW open and close by path", [&] {
        UniqueHandle opened(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    });
    // Holds the temp folder open for the relative calls further down, which use it through
    // OpenItem, Last and Delete. It must therefore live until the end of the function.
    TFolderChain chain;
    chain.OpenPath(folder);
    perCall("OpenItem (relative open and its proofs)", [&] {
        UniqueHandle opened;
        chain.OpenItem(L"f.bin", FILE_READ_ATTRIBUTES, false, opened);
    });
    typedef LONG(NTAPI * CreateFileNative)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                           ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    auto createNative = reinterpret_cast<CreateFileNative>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
    perCall("NtCreateFile relative open and close, no proof", [&] {
        // The two lengths are in bytes and leave out the terminator: f.bin has 5 UTF-16 units,
        // hence 10. The name is resolved against the folder handle given as root, so it must not
        // contain a full path.
        UNICODE_STRING name = {10, 10, const_cast<PWSTR>(L"f.bin")};
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, chain.Last(), nullptr);
        IO_STATUS_BLOCK io;
        HANDLE opened = nullptr;
        // A status of zero or more is success, and the handle is then closed within the timed
        // call. SYNCHRONIZE is required by the synchronous option, and the reparse option opens a
        // link itself instead of following it.
        if (createNative(&opened, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                         FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0) >= 0)
            CloseHandle(opened);
    });
    perCall("CreateDirectoryW of a folder that is there", [&] { CreateDirectoryW(folder.c_str(), nullptr); });
    perCall("a folder that is there held by a new TFolderChain", [&] {
        TFolderChain one;
        one.OpenPath(folder);
    });
    // This call and the next create the file in the same way by path, so the difference between
    // their two figures comes from the deletion alone. The braces close the handle first; with
    // share mode 0 the file could not be deleted while it is open.
    perCall("create and DeleteFileW by path", [&] {
        { UniqueHandle made(CreateFileW((folder + L"\\g.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
        DeleteFileW((folder + L"\\g.bin").c_str());
    });
    perCall("create and delete through the held folder", [&] {
        { UniqueHandle made(CreateFileW((folder + L"\\g.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
        chain.Delete(L"g.bin", false);
    });
}

// Shortcuts count as files, because they are files on disk: the plain way removes them with
// DeleteFileW, and the printed total includes them.
bool IsFileRemoval(const RemovalStep& step) {
    return step.action == RemovalAction::RemoveFile || step.action == RemovalAction::DeleteShortcut;
}

// Times its rounds by hand instead of through Interleave, because each removal needs a fresh
// installation before it that must stay outside the clock. The steps planned in the first half of
// a round are used again in the second, so both ways remove the same things.
void RemovalAgainstPlain() {
    const UINT optionOne[] = {51u, 50u, 1u};
    vector<ITEM_ACTION> plan;
    for (UINT id : optionOne) {
        pugi::xml_document script;
        LoadXmlResource(PlainPayload(), id, script);
        ITEM_ACTION entry = {};
        entry.resource_id = id;
        entry.total = DeclaredTotal(script);
        plan.add(entry);
    }
    InstallJob& job = g_job;
    job.plan = &plan;
    job.module = PlainPayload();
    std::wstring home = TempFolder(L"glowdex_bench_removal");
    // The journal must have this name and lie in this folder, since ReadJournalFile is given the
    // folder alone.
    std::wstring logPath = home + L"\\install.log", journalPath = home + L"\\" + kJournalFileName;
    lstrcpynW(job.uninstallFolder, home.c_str(), MAX_PATH);
    char stop = 0;
    auto install = [&] {
        CleanInstallation();
        DeleteFileW(logPath.c_str());
        DeleteFileW(journalPath.c_str());
        TJournal journal;
        journal.Open(journalPath.c_str());
        g_log.Open(logPath.c_str());
        job.journal = &journal;
        RunInstallation(job, g_report, &stop);
        job.journal = nullptr;
        g_log.Close();
        journal.Close();
        // Read after the journal has been closed, so that the removal works from the finished
        // file.
        return ReadJournalFile(home);
    };
    const std::vector<std::wstring>& anchors = ShellAnchors();
    const int rounds = 11;
    std::vector<double> engine, plainWay, planning;
    size_t files = 0, folders = 0;
    for (int round = 0; round < rounds; ++round) {
        // The uninstaller's own removal: planned against the machine (every recorded file read for
        // its digest), then each step through its handle below folders held for the removal.
        JournalContents journal = install();
        double start = Seconds();
        RemovalPlan removal;
        {
            // The object lives through planning and steps and is destroyed before the clock is
            // read below, so letting go of the held folders is part of the removal time.
            TRunFolders held(anchors);
            removal = PlanRemoval(journal, ResolvePlaces(journal), false);
            double planned = Seconds();
            planning.push_back(planned - start);
            // Moves the start forward, so the time before this point is booked as planning and the
            // rest as the steps. With 30 ms of planning and 80 ms in all, the removal counts as 50
            // ms.
            start = planned;
            for (const RemovalStep& step : removal.steps)
                RunStep(step, anchors);
        }
        engine.push_back(Seconds() - start);
        // Set back in each round, so the totals printed at the end are those of the last one and
        // not a sum over the rounds. The comparison results are added as 0 or 1.
        files = folders = 0;
        for (const RemovalStep& step : removal.steps) {
            files += IsFileRemoval(step);
            folders += step.action == RemovalAction::RemoveFolder;
        }
        // The same steps the plain way: files and folders by path, the registry as the removal does it.
        install();
        // The installation before this line puts back what the first removal took away; otherwise
        // the deletions by path would find nothing and look far too fast.
        start = Seconds();
        for (const RemovalStep& step : removal.steps) {
            const std::wstring path = Widen(step.path);
            if (IsFileRemoval(step))
                DeleteFileW(path.c_str());
            else if (step.action == RemovalAction::RemoveFolder)
                RemoveDirectoryW(path.c_str());
            else
                RunStep(step, anchors);
        }
        plainWay.push_back(Seconds() - start);
    }
    CleanInstallation();
    Spread e = Summarise(engine), p = Summarise(plainWay), planned = Summarise(planning);
    std::printf("removal of option 1 with the skins (%zu files and shortcuts, %zu folders, the registry), %d "
                "interleaved rounds, each after a fresh installation:\n",
                files, folders, rounds);
    std::printf("  removal steps       %7.1f ms  (quartiles %.1f to %.1f; planning before them %.1f ms)\n",
                e.median * 1000, e.low * 1000, e.high * 1000, planned.median * 1000);
    std::printf("  the plain way       %7.1f ms  (quartiles %.1f to %.1f; DeleteFileW and RemoveDirectoryW by path)\n",
                p.median * 1000, p.low * 1000, p.high * 1000);
    // The plain time goes first because Ratios divides the second by the first, giving the
    // removal's time over the plain one: 1.3 means 30 percent slower.
    PrintRatio("removal / plain time (goal <= 1.3)", Ratios(plainWay, engine));
    job.uninstallFolder[0] = L'\0';
}

} // namespace

// With arguments, only the parts they name: write, plan, decoder, packed, removal, checks.
int main(int argc, char** argv) {
    // Stops before anything is installed or removed when the library is missing. It also makes the
    // first call, so loading the library falls outside the timed rounds.
    if (!PlainPayload())
        return 1;
    PrepareJob();
    // Names must match exactly, including case. An unknown name selects nothing and is not
    // reported, so a run with just a misspelt part prints no figures and still returns 0.
    auto wanted = [&](const char* part) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == part)
                return true;
        return false;
    };
    // The parts run in this fixed order whatever the order of the arguments, and naming one twice
    // does not run it twice.
    if (wanted("write"))
        PayloadThroughput();
    if (wanted("plan"))
        PlanOverhead();
    if (wanted("decoder"))
        DecoderThroughput();
    if (wanted("packed"))
        PackedAgainstPlain();
    if (wanted("removal"))
        RemovalAgainstPlain();
    if (wanted("checks"))
        CheckCosts();
    return 0;
}
