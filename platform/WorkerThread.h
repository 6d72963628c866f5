// One routine on a thread of its own, with a cooperative one-byte stop request.
#pragma once
#include <windows.h>

typedef int (*TThreadRoutine)(int argument, const char* stopRequest);

class TMThread {
public:
    TMThread();
    ~TMThread();
    TMThread(const TMThread&) = delete;
    TMThread& operator=(const TMThread&) = delete;

    // False when routine is null, a thread is still held, or the thread cannot be created.
    bool Start(TThreadRoutine routine, int argument = 0);
    void RequestStop();
    // True from a successful Start until the routine has returned.
    bool IsRunning() const;
    // True when no thread is held or it ended in time; false on time-out or failure.
    bool Wait(DWORD milliseconds);
    // Wait that meanwhile handles the messages other threads send to this thread's windows, so a
    // routine blocked in SendMessageW to one of them can still run to its end.
    bool WaitHandlingSentMessages(DWORD milliseconds);
    // Ends the thread by force; a last resort for a routine that ignores the stop request.
    void Terminate();

private:
    static DWORD WINAPI Entry(void* self);
    bool WaitFor(DWORD milliseconds, bool handleSentMessages);

    // The worker clears and closes `thread` itself when its routine returns, so every read or
    // change of it happens under `guard`, and whoever clears it under the guard closes it.
    mutable CRITICAL_SECTION guard;
    HANDLE thread;
    // Counts Starts, so a Wait never clears a handle of a later run than the one it waited for.
    unsigned generation;
    char stopRequest;
    int argument;
    TThreadRoutine routine;
};
