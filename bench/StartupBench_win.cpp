// Start-up time of the installer: from CreateProcessW until its language chooser is on screen,
// against the same for a program of ours that shows one dialog and nothing else. The programs start
// in interleaved rounds, each round beginning with another one, so a slow phase of the machine falls
// on all; a ratio is the median of the per-round ratios, with its quartiles.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kRounds = 21;
const DWORD kDeadline = 30000;

double Now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Search {
    DWORD processId;
    const wchar_t* title;
    bool found;
};

BOOL CALLBACK FindShown(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    wchar_t text[64] = L"";
    GetWindowTextW(window, text, 64);
    if (lstrcmpW(text, search->title) != 0)
        return TRUE;
    search->found = true;
    return FALSE;
}

// Milliseconds from the start of the program until a visible top-level window of it has the title;
// a negative number when it did not come within the deadline.
double TimeToWindow(const wchar_t* program, const wchar_t* title, const wchar_t* folder) {
    wchar_t commandLine[MAX_PATH + 2];
    wsprintfW(commandLine, L"\"%s\"", program);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const double start = Now();
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
        return -1;
    double shown = -1;
    Search search{process.dwProcessId, title, false};
    while (Now() - start < kDeadline) {
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            shown = Now() - start;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, kDeadline);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

struct Program {
    const char* label;
    const wchar_t* path;
    const wchar_t* title;
    std::vector<double> times;
};

void PrintRatio(const char* label, const Program& a, const Program& b, bool goal) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.times.size(); ++i)
        ratios.push_back(a.times[i] / b.times[i]);
    const double ratio = Quantile(ratios, 0.5);
    std::printf("  %-52s %5.2f (%.2f to %.2f)", label, ratio, Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    if (goal)
        std::printf(", goal at most 1.2: %s", ratio <= 1.2 ? "met" : "NOT met");
    std::printf("\n");
}

} // namespace

// Without arguments the programs of this build; with three, those files instead (installer, minimal
// dialog, minimal dialog with the installer's imports), so the x86_64 build's bench can time the
// shipped i686 programs (scripts/bench-startup.sh).
int wmain(int argc, wchar_t** argv) {
    // The installer writes its log into its working folder: give it one of its own.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    lstrcatW(folder, L"glowdex-startup-bench");
    CreateDirectoryW(folder, nullptr);

    const bool given = argc == 4;
    // The second baseline is the minimal program with the installer's manifest and the same DLLs
    // imported: the part of the start-up that is Windows loading those, not the installer's work.
    Program programs[] = {
        {"installer, language chooser", given ? argv[1] : L"Z:" GLOWDEX_SETUP_EXE, L"Select language", {}},
        {"minimal dialog program", given ? argv[2] : L"Z:" GLOWDEX_MINIMAL_DIALOG_EXE, L"Minimal dialog", {}},
        {"the same, with the installer's imports and manifest",
         given ? argv[3] : L"Z:" GLOWDEX_MINIMAL_DIALOG_LIKE_EXE,
         L"Minimal dialog",
         {}},
    };
    std::printf("Programs:\n");
    for (const Program& program : programs)
        std::printf("  %ls\n", program.path);
    const int count = 3;
    // One unmeasured start each, so all find Wine's libraries in the page cache.
    for (const Program& program : programs) {
        if (TimeToWindow(program.path, program.title, folder) < 0) {
            std::printf("%ls did not show its window within %lu ms\n", program.path, kDeadline);
            return 1;
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts with another program, so none always runs first or last.
        for (int k = 0; k < count; ++k) {
            Program& program = programs[(round + k) % count];
            const double time = TimeToWindow(program.path, program.title, folder);
            if (time < 0) {
                std::printf("round %d: %ls did not show its window\n", round + 1, program.path);
                return 1;
            }
            program.times.push_back(time);
        }
    }

    std::printf("Start-up, process start to the first window shown (%d rounds, median and quartiles):\n", kRounds);
    for (const Program& program : programs)
        std::printf("  %-52s %7.1f ms (%.1f to %.1f)\n", program.label, Quantile(program.times, 0.5),
                    Quantile(program.times, 0.25), Quantile(program.times, 0.75));
    std::printf("Ratios (median of the per-round ratios, quartiles):\n");
    PrintRatio("installer / minimal dialog program", programs[0], programs[1], true);
    PrintRatio("installer / the same with its imports and manifest", programs[0], programs[2], false);
    PrintRatio("imports and manifest alone: the two minimal ones", programs[2], programs[1], false);
    return 0;
}
