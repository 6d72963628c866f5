// Start-up time of the installer: from CreateProcessW until its language chooser is on screen,
// against the same for a program of ours that shows one dialog and nothing else. The two start in
// interleaved rounds, each round in the other order than the last, so a slow phase of the machine
// falls on both; the ratio is the median of the per-round ratios, with its quartiles.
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

} // namespace

int wmain() {
    // The installer writes its log into its working folder: give it one of its own.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    lstrcatW(folder, L"glowdex-startup-bench");
    CreateDirectoryW(folder, nullptr);

    const wchar_t* installer = L"Z:" GLOWDEX_SETUP_EXE;
    const wchar_t* minimal = L"Z:" GLOWDEX_MINIMAL_DIALOG_EXE;
    // One unmeasured start each, so both find Wine's libraries in the page cache.
    if (TimeToWindow(installer, L"Select language", folder) < 0 ||
        TimeToWindow(minimal, L"Minimal dialog", folder) < 0) {
        std::printf("a program did not show its window within %lu ms\n", kDeadline);
        return 1;
    }

    std::vector<double> installerTimes, minimalTimes, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double a, b;
        if (round % 2 == 0) {
            a = TimeToWindow(installer, L"Select language", folder);
            b = TimeToWindow(minimal, L"Minimal dialog", folder);
        } else {
            b = TimeToWindow(minimal, L"Minimal dialog", folder);
            a = TimeToWindow(installer, L"Select language", folder);
        }
        if (a < 0 || b < 0) {
            std::printf("round %d: a program did not show its window\n", round + 1);
            return 1;
        }
        installerTimes.push_back(a);
        minimalTimes.push_back(b);
        ratios.push_back(a / b);
    }

    std::printf("Start-up, process start to the first window shown (%d rounds, median and quartiles):\n", kRounds);
    std::printf("  installer, language chooser   %7.1f ms (%.1f to %.1f)\n", Quantile(installerTimes, 0.5),
                Quantile(installerTimes, 0.25), Quantile(installerTimes, 0.75));
    std::printf("  minimal dialog program        %7.1f ms (%.1f to %.1f)\n", Quantile(minimalTimes, 0.5),
                Quantile(minimalTimes, 0.25), Quantile(minimalTimes, 0.75));
    const double ratio = Quantile(ratios, 0.5);
    std::printf("  ratio installer / minimal     %7.2f (%.2f to %.2f), goal at most 1.2: %s\n", ratio,
                Quantile(ratios, 0.25), Quantile(ratios, 0.75), ratio <= 1.2 ? "met" : "NOT met");
    return 0;
}
