// Prints two figures: payload write throughput of ExtractResource against CopyFileW of the same
// bytes, and the engine's time per executed item over the full plan against a bare
// create-write-close of the same files. Fixed waits and the page are left out.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Executor.h"
#include "engine/InstallRun.h"
#include "engine/PayloadStore.h"
#include "engine/ScriptFormat.h"
#include "wizard/Globals.h"

namespace {

const UINT kBigPayload = 9000;
void TimeByOperation(double bare);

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

std::wstring TempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + name;
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

// The median of several rounds, so one hiccup of the shared machine does not decide the figure.
template <class F> double MedianSeconds(int rounds, F work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        double start = Seconds();
        work();
        times.push_back(Seconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void PayloadThroughput() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(kBigPayload), RT_RCDATA);
    DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));

    std::wstring folder = TempFolder(L"glowdex_bench_payload");
    std::wstring source = folder + L"\\source.bin", copy = folder + L"\\copy.bin";
    HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes, size, &written, nullptr);
    CloseHandle(file);

    ExtractResource(module, kBigPayload, folder.c_str(), L"extracted.bin"); // first touch of the pages
    CopyFileW(source.c_str(), copy.c_str(), FALSE);
    const int rounds = 15;
    double extract = MedianSeconds(rounds, [&] { ExtractResource(module, kBigPayload, folder.c_str(), L"extracted.bin"); });
    double copied = MedianSeconds(rounds, [&] { CopyFileW(source.c_str(), copy.c_str(), FALSE); });
    double mb = size / 1048576.0;
    std::printf("payload write, %.1f MiB, median of %d:\n", mb, rounds);
    std::printf("  ExtractResource  %8.1f MiB/s\n", mb / extract);
    std::printf("  CopyFileW        %8.1f MiB/s\n", mb / copied);
    std::printf("  ratio (goal >= 0.9): %.2f\n", copied / extract);
}

void NoWait(DWORD, const char*) {}
void NoCompanion() {}

struct FileJob {
    std::wstring path;
    const void* bytes;
    DWORD size;
};

void CleanInstallation() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Nimbrel");
}

void EngineItemCost() {
    g_hInstance = GetModuleHandleW(nullptr);
    g_installWait = NoWait;
    g_companionStep = NoCompanion;
    g_desktopShortcut = true;
    g_downloadPlayClaw = false;
    wchar_t programFiles[MAX_PATH];
    SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE);
    lstrcpynW(g_installDir, (std::wstring(programFiles) + L"\\Glowdex").c_str(), 260);

    int total = 0;
    std::vector<FileJob> files;
    for (UINT id : {51u, 50u, 1u, 52u}) {
        pugi::xml_document script;
        LoadXmlResource(g_hInstance, id, script);
        ITEM_ACTION entry = {};
        entry.resource_id = id;
        entry.total = DeclaredTotal(script);
        total += entry.total;
        g_plan.add(entry);
    }

    // The same files the plan writes, read from the log of a first run.
    std::wstring logFolder = TempFolder(L"glowdex_bench_log");
    std::wstring logPath = logFolder + L"\\install.log";
    char stop = 0;
    DeleteFileW(logPath.c_str());
    g_log.Open(logPath.c_str());
    CleanInstallation();
    InstallThreadProc(0, &stop);
    g_log.Close();
    {
        HANDLE file = CreateFileW(logPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string log(GetFileSize(file, nullptr), '\0');
        DWORD read = 0;
        ReadFile(file, &log[0], static_cast<DWORD>(log.size()), &read, nullptr);
        CloseHandle(file);
        // The payload ids in plan order match the "Copy file" lines in log order.
        std::vector<UINT> ids;
        for (UINT id : {51u, 50u, 1u, 52u}) {
            pugi::xml_document script;
            LoadXmlResource(g_hInstance, id, script);
            for (pugi::xml_node item : ScriptItems(script).children())
                if (ItemOperation(item) == Operation::CopyFile) ids.push_back(ItemPayloadId(item));
        }
        size_t at = 0, index = 0;
        while ((at = log.find("inst::Copy file: ", at)) != std::string::npos && index < ids.size()) {
            size_t to = log.find(" to ", at), end = log.find("\r\n", at);
            std::string path = log.substr(to + 4, end - to - 4);
            wchar_t wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
            HRSRC resource = FindResourceW(g_hInstance, MAKEINTRESOURCEW(ids[index]), RT_RCDATA);
            files.push_back({wide, LockResource(LoadResource(g_hInstance, resource)),
                             SizeofResource(g_hInstance, resource)});
            at = end;
            ++index;
        }
    }

    const int rounds = 7;
    double engine = MedianSeconds(rounds, [&] {
        DeleteFileW(logPath.c_str());
        g_log.Open(logPath.c_str());
        CleanInstallation();
        InstallThreadProc(0, &stop);
        g_log.Close();
    });
    double bare = MedianSeconds(rounds, [&] {
        for (const FileJob& job : files) {
            DeleteFileW(job.path.c_str());
            HANDLE file = CreateFileW(job.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(file, job.bytes, job.size, &written, nullptr);
            CloseHandle(file);
        }
    });
    std::printf("installation run, %d items (%zu files), fixed waits left out, median of %d:\n", total,
                files.size(), rounds);
    std::printf("  engine            %8.1f ms  (%.3f ms per item)\n", engine * 1000, engine * 1000 / total);
    std::printf("  create-write-close %7.1f ms\n", bare * 1000);
    std::printf("  ratio (goal <= 1.5): %.2f\n", engine / bare);
    g_log.Open(logPath.c_str());
    TimeByOperation(bare);
    g_log.Close();
}

// Where the engine's time goes: every item of the plan executed once more, timed by operation.
void TimeByOperation(double bare) {
    const char* names[] = {"other", "create_dir", "back_dir", "copy_file", "delete_reg", "write_reg", "create_link"};
    double spent[7] = {};
    int counts[7] = {};
    wchar_t folder[kTextCapacity] = L"";
    CleanInstallation();
    for (int index = 0; index < g_plan.count(); ++index) {
        pugi::xml_document script;
        LoadXmlResource(g_hInstance, g_plan[index].resource_id, script);
        pugi::xml_node installPath = InstallPathNode(script);
        if (installPath && InstallPathType(installPath) == BaseFolder::InstallPath) {
            lstrcpynW(folder, g_installDir, kTextCapacity);
        } else if (installPath) {
            wchar_t special[MAX_PATH], text[kTextCapacity];
            SHGetSpecialFolderPathW(nullptr, special, InstallPathType(installPath) == BaseFolder::ApplicationData
                                                          ? CSIDL_APPDATA : CSIDL_PROGRAM_FILES, FALSE);
            ToWide(ElementText(installPath), text, kTextCapacity);
            lstrcpynW(folder, (std::wstring(special) + L"\\" + text).c_str(), kTextCapacity);
        }
        for (pugi::xml_node item : ScriptItems(script).children()) {
            int kind = static_cast<int>(ItemOperation(item));
            double start = Seconds();
            ExecuteItem(g_hInstance, folder, item);
            spent[kind] += Seconds() - start;
            ++counts[kind];
        }
    }
    std::printf("  by operation (one pass, log open):\n");
    for (int kind = 0; kind < 7; ++kind)
        if (counts[kind])
            std::printf("    %-12s %4d items %8.2f ms  (%.3f ms each)\n", names[kind], counts[kind], spent[kind] * 1000,
                        spent[kind] * 1000 / counts[kind]);
    int copy = static_cast<int>(Operation::CopyFile);
    std::printf("  copy_file items alone against create-write-close: ratio %.2f\n", spent[copy] / bare);
}

} // namespace

int main() {
    PayloadThroughput();
    EngineItemCost();
    return 0;
}
