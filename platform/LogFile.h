// The install log: one time-stamped, unbuffered line per Write, safe to call from several threads.
#pragma once
#include <windows.h>

class TLogFile {
public:
    TLogFile();
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // Opens fileName for appending, or creates it; false when already open or on failure.
    bool Open(const wchar_t* fileName);
    // Takes over an open file (opened for appending) as the log's file; false when already open.
    bool Adopt(HANDLE openFile);
    // Waits for a line in progress, then closes the file; a writer ended by force inside Write
    // does not hold it up.
    bool Close();
    // Appends one line; format follows wvsprintfW. Pass ready-made text as the argument of "%s".
    void Write(int level, const wchar_t* tag, DWORD lastError, const wchar_t* format, ...);

private:
    char scratch[50000];
    char line[50000];
    HANDLE file;
    volatile bool opened;
    // A mutex rather than a critical section: when a writer is ended by force while it holds the
    // lock (a worker still running at exit), the next taker gets it as abandoned instead of
    // waiting forever. Every Write rebuilds scratch and line from the start, so an abandoned
    // lock leaves nothing half-done behind.
    HANDLE lock;
};
