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

    bool Start(TThreadRoutine routine, int argument = 0);
    void RequestStop();
    bool IsRunning() const;
    bool Wait(DWORD milliseconds);
    void Terminate();
};
