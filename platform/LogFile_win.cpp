// The install log's file side: opening for append, the clock, ANSI conversion and one WriteFile per line.
#include "platform/LogFile.h"

#include <cstdarg>

#include "platform/LogLine.h"

namespace {

// Converts text to the ANSI code page into out (kLogTextMax + 1 bytes). A text that does not fit
// is cut by whole UTF-16 characters, so a multi-byte character is never split either.
void ToAnsiCut(const wchar_t* text, char* out) {
    size_t keep = LogCutLength(text, kLogTextMax);
    while (keep > 0) {
        int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(keep), out, static_cast<int>(kLogTextMax),
                                    nullptr, nullptr);
        if (n > 0) {
            out[n] = '\0';
            return;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        keep = LogCutLength(text, keep - 1);
    }
    out[0] = '\0';
}

// Takes the log's mutex; also when its last owner was ended by force (WAIT_ABANDONED).
bool Take(HANDLE lock) {
    DWORD status = WaitForSingleObject(lock, INFINITE);
    return status == WAIT_OBJECT_0 || status == WAIT_ABANDONED;
}

} // namespace

TLogFile::TLogFile() : file(nullptr), opened(false), lock(CreateMutexW(nullptr, FALSE, nullptr)) {
    scratch[0] = '\0';
    line[0] = '\0';
}

TLogFile::~TLogFile() {
    if (opened)
        Close();
    if (lock != nullptr)
        CloseHandle(lock);
}

bool TLogFile::Open(const wchar_t* fileName) {
    // Without its lock the log could not keep lines apart, so it stays closed.
    if (lock == nullptr || !Take(lock))
        return false;
    bool result = false;
    if (!opened) {
        HANDLE h = CreateFileW(fileName, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a missing file is created; any other failure (access, sharing) is final.
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
            h = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            SetFilePointer(h, 0, nullptr, FILE_END);
            file = h;
            opened = true;
            result = true;
        }
    }
    ReleaseMutex(lock);
    return result;
}

bool TLogFile::Adopt(HANDLE openFile) {
    if (lock == nullptr || !Take(lock)) {
        CloseHandle(openFile);
        return false;
    }
    const bool result = !opened;
    if (result) {
        file = openFile;
        opened = true;
    } else {
        CloseHandle(openFile);
    }
    ReleaseMutex(lock);
    return result;
}

bool TLogFile::Close() {
    // Under the lock, so a Write already past its first check finishes its line before the
    // handle goes, and a later one finds the log closed.
    if (lock == nullptr || !Take(lock))
        return true;
    if (file != nullptr)
        CloseHandle(file);
    file = nullptr;
    opened = false;
    ReleaseMutex(lock);
    return true;
}

void TLogFile::Write(int level, const wchar_t* tag, DWORD lastError, const wchar_t* format, ...) {
    if (!opened || !Take(lock))
        return;
    // Close may have run between the check above and taking the lock.
    if (opened) {
        char narrowTag[kLogTextMax + 1];
        ToAnsiCut(tag ? tag : L"", narrowTag);

        SYSTEMTIME now;
        GetLocalTime(&now);
        LogTime time = {now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};

        // wvsprintfW takes no size and writes up to 1024 characters plus the terminator.
        wchar_t message[1025];
        va_list args;
        va_start(args, format);
        int n = wvsprintfW(message, format ? format : L"", args);
        va_end(args);
        if (n < 0)
            n = 0;
        message[n < 1025 ? n : 1024] = L'\0';
        message[LogCutLength(message, kLogTextMax)] = L'\0';
        ToAnsiCut(message, scratch);

        size_t length = FormatLogLine(line, sizeof line, time, level, narrowTag, scratch, lastError);
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    }
    ReleaseMutex(lock);
}
