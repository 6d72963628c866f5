// Download figures for scripts/bench-download.sh, which starts the local HTTP server and times
// curl and Python's client on the same body for context. The figure that judges azHTTP compares
// it with the same WinINet calls issued bare in this process (one InternetReadFile loop of 64 KiB
// reads into a buffer allocated once per fetch), in interleaved rounds, so Wine's WinINet and
// memory cost both sides alike and only the client's own work shows. Also printed: the memory a
// download adds at its peak against the body size.
#include <windows.h>
#include <wininet.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "download/Http.h"
#include "download/HttpRequestHeaders.h"

namespace {

const wchar_t kAgent[] = L"Opera/9.64 (Windows NT 5.1; U; ru) Presto/2.1.1";
const wchar_t kPath[] = L"/random/16777216";
// Plain http to 127.0.0.1:80, or with "https" on the command line TLS to localhost:443, whose
// certificate's authority the bench's prefix trusts (scripts/bench-download.sh).
bool g_secure = false;
const wchar_t* g_url = L"http://127.0.0.1/random/16777216";
const int32_t kBodySize = 16 << 20;
const int kRounds = 9;
const DWORD kBlock = 65536;

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// The request azHTTP makes, without the client around it: same flags, header lines and read size.
bool BareGet(unsigned char* buffer, size_t capacity) {
    HINTERNET root = InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = root ? InternetConnectW(root, g_secure ? L"localhost" : L"127.0.0.1",
                                                   g_secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT,
                                                   nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                : nullptr;
    HINTERNET request =
        connection
            ? HttpOpenRequestW(connection, L"GET", kPath, nullptr, nullptr, nullptr,
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                                   INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI |
                                   INTERNET_FLAG_NO_AUTO_REDIRECT | (g_secure ? INTERNET_FLAG_SECURE : 0),
                               0)
            : nullptr;
    size_t total = 0;
    bool ok = false;
    if (request) {
        for (const wchar_t* line : kRequestHeaderLines)
            HttpAddRequestHeadersW(request, line, static_cast<DWORD>(wcslen(line)), HTTP_ADDREQ_FLAG_ADD);
        if (HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
            for (;;) {
                DWORD read = 0;
                DWORD want = static_cast<DWORD>(std::min<size_t>(kBlock, capacity - total));
                if (want == 0 || !InternetReadFile(request, buffer + total, want, &read) || read == 0)
                    break;
                total += read;
            }
            ok = total == static_cast<size_t>(kBodySize);
        }
    }
    for (HINTERNET handle : {request, connection, root}) {
        if (handle)
            InternetCloseHandle(handle);
    }
    return ok;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Quartile(std::vector<double> values, int which) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) * static_cast<size_t>(which) / 4];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "https") == 0) {
        g_secure = true;
        g_url = L"https://localhost/random/16777216";
    }
    // Peak memory first, before any other request has raised the process's high-water mark.
    size_t before = Memory().WorkingSetSize;
    {
        azHTTP http(kAgent, nullptr, nullptr, nullptr);
        if (!http.Get(g_url) || http.BodyLength() != kBodySize) {
            std::fprintf(stderr, "download_bench: no 16 MiB body from the local server\n");
            return 1;
        }
    }
    size_t peak = Memory().PeakWorkingSetSize;

    // Rounds of A, B, A', B': a fresh azHTTP against a bare fetch into a fresh buffer (both write
    // 16 MiB of new memory), then an azHTTP object used again against a bare fetch into a buffer
    // kept from round to round (neither pays for new memory).
    std::vector<double> fresh, bare, freshRatio, reused, bareReused, reusedRatio;
    azHTTP kept(kAgent, nullptr, nullptr, nullptr);
    kept.Get(g_url);
    auto* keptBuffer = static_cast<unsigned char*>(VirtualAlloc(nullptr, kBodySize, MEM_COMMIT, PAGE_READWRITE));
    std::memset(keptBuffer, 0, kBodySize);
    for (int round = 0; round < kRounds; ++round) {
        double start = Seconds();
        {
            azHTTP http(kAgent, nullptr, nullptr, nullptr);
            if (!http.Get(g_url))
                return 1;
        }
        double a = Seconds() - start;
        start = Seconds();
        auto* buffer = static_cast<unsigned char*>(VirtualAlloc(nullptr, kBodySize, MEM_COMMIT, PAGE_READWRITE));
        bool ok = BareGet(buffer, kBodySize);
        VirtualFree(buffer, 0, MEM_RELEASE);
        double b = Seconds() - start;
        if (!ok)
            return 1;
        start = Seconds();
        if (!kept.Get(g_url))
            return 1;
        double c = Seconds() - start;
        start = Seconds();
        if (!BareGet(keptBuffer, kBodySize))
            return 1;
        double d = Seconds() - start;
        fresh.push_back(a);
        bare.push_back(b);
        freshRatio.push_back(b / a); // throughput ratio: azHTTP / bare
        reused.push_back(c);
        bareReused.push_back(d);
        reusedRatio.push_back(d / c);
    }
    VirtualFree(keptBuffer, 0, MEM_RELEASE);

    std::printf("rounds %d\n", kRounds);
    std::printf("azhttp_seconds %.4f\n", Median(fresh));
    std::printf("bare_seconds %.4f\n", Median(bare));
    std::printf("ratio %.3f\n", Median(freshRatio));
    std::printf("ratio_q1 %.3f\n", Quartile(freshRatio, 1));
    std::printf("ratio_q3 %.3f\n", Quartile(freshRatio, 3));
    std::printf("reused_seconds %.4f\n", Median(reused));
    std::printf("bare_reused_seconds %.4f\n", Median(bareReused));
    std::printf("reused_ratio %.3f\n", Median(reusedRatio));
    std::printf("reused_ratio_q1 %.3f\n", Quartile(reusedRatio, 1));
    std::printf("reused_ratio_q3 %.3f\n", Quartile(reusedRatio, 3));
    std::printf("peak_added_bytes %zu\n", peak > before ? peak - before : 0);
    std::printf("peak_ratio %.2f\n", static_cast<double>(peak > before ? peak - before : 0) / kBodySize);
    return 0;
}
