// Download figures for scripts/bench-download.sh, which starts the local HTTP server and times
// curl and Python's client on the same body: the time of azHTTP::Get of a 16 MiB body, the memory
// the download adds at its peak, and what the body buffer's growth alone costs when every growth
// copies the body (plain heap blocks) instead of growing in place. Two more figures split the
// time: a second Get on one object (its memory already touched) and a bare write of 16 MiB of
// fresh memory.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "download/Http.h"
#include "download/HttpBody.h"

namespace {

const wchar_t kUrl[] = L"http://127.0.0.1/random/16777216";
const int32_t kBodySize = 16 << 20;
const int kRounds = 7;

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <class F> double MedianSeconds(F work) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        double start = Seconds();
        work();
        times.push_back(Seconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

} // namespace

int main() {
    const wchar_t* agent = L"Opera/9.64 (Windows NT 5.1; U; ru) Presto/2.1.1";
    // Peak memory first, before any other request has raised the process's high-water mark.
    size_t before = Memory().WorkingSetSize;
    {
        azHTTP http(agent, nullptr, nullptr, nullptr);
        if (!http.Get(kUrl) || http.BodyLength() != kBodySize) {
            std::fprintf(stderr, "download_bench: no 16 MiB body from the local server\n");
            return 1;
        }
    }
    size_t peak = Memory().PeakWorkingSetSize;

    double get = MedianSeconds([&] {
        azHTTP http(agent, nullptr, nullptr, nullptr);
        http.Get(kUrl);
    });

    // The same request again on one object, whose buffer is then already touched: what is left
    // when the cost of fresh memory is taken out.
    azHTTP reused(agent, nullptr, nullptr, nullptr);
    reused.Get(kUrl);
    double again = MedianSeconds([&] { reused.Get(kUrl); });

    // Writing 16 MiB of fresh memory once, which any client holding the body pays.
    double fresh = MedianSeconds([] {
        auto* bytes = static_cast<unsigned char*>(VirtualAlloc(nullptr, kBodySize, MEM_COMMIT, PAGE_READWRITE));
        std::memset(bytes, 'x', kBodySize);
        VirtualFree(bytes, 0, MEM_RELEASE);
    });

    // The body buffer's bookkeeping alone over 16 MiB in reads of 1000 bytes, each growth a copy.
    // One round: it is slow enough to need no median.
    double copying = Seconds();
    {
        HttpBody body;
        BodyPrepare(body, HeapBodyMemory());
        for (int32_t left = kBodySize; left > 0; left -= kBodyReadSize) {
            std::memset(BodyReadTarget(body), 'x', kBodyReadSize);
            BodyCommitRead(body, kBodyReadSize, kMaxBodyLimit, HeapBodyMemory());
        }
        BodyFree(body, HeapBodyMemory());
    }
    copying = Seconds() - copying;

    double mib = static_cast<double>(kBodySize) / (1 << 20);
    std::printf("azhttp_seconds %.4f\n", get);
    std::printf("azhttp_mib_per_second %.1f\n", mib / get);
    std::printf("peak_added_bytes %zu\n", peak > before ? peak - before : 0);
    std::printf("peak_ratio %.2f\n", static_cast<double>(peak > before ? peak - before : 0) / kBodySize);
    std::printf("copying_growth_seconds %.4f\n", copying);
    std::printf("reused_object_seconds %.4f\n", again);
    std::printf("fresh_memory_seconds %.4f\n", fresh);
    return 0;
}
