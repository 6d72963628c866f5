// The worker thread: start, cooperative stop, wait and forced end of one routine.
#include "platform/WorkerThread.h"

namespace {

// Waits for handle, handling every message sent to this thread until it is signalled or the time
// is up. Posted messages stay queued for the thread's own loop.
DWORD WaitHandlingSent(HANDLE handle, DWORD milliseconds) {
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            ULONGLONG now = GetTickCount64();
            left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        DWORD status = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (status != WAIT_OBJECT_0 + 1)
            return status;
    }
}

} // namespace

TMThread::TMThread() : thread(nullptr), generation(0), stopRequest(0), argument(0), routine(nullptr) {
    InitializeCriticalSection(&guard);
}

TMThread::~TMThread() {
    RequestStop();
    if (!Wait(300))
        Terminate();
    EnterCriticalSection(&guard);
    HANDLE h = thread;
    thread = nullptr;
    LeaveCriticalSection(&guard);
    if (h != nullptr)
        CloseHandle(h);
    DeleteCriticalSection(&guard);
}

bool TMThread::Start(TThreadRoutine newRoutine, int newArgument) {
    if (newRoutine == nullptr)
        return false;
    // Held across CreateThread: a routine that returns at once must find its handle stored.
    EnterCriticalSection(&guard);
    bool started = false;
    if (thread == nullptr) {
        *static_cast<volatile char*>(&stopRequest) = 0;
        argument = newArgument;
        routine = newRoutine;
        thread = CreateThread(nullptr, 0, &TMThread::Entry, this, 0, nullptr);
        if (thread != nullptr)
            ++generation;
        started = thread != nullptr;
    }
    LeaveCriticalSection(&guard);
    return started;
}

DWORD WINAPI TMThread::Entry(void* param) {
    TMThread* self = static_cast<TMThread*>(param);
    int result = self->routine(self->argument, &self->stopRequest);
    EnterCriticalSection(&self->guard);
    HANDLE own = self->thread;
    self->thread = nullptr;
    LeaveCriticalSection(&self->guard);
    // Any Wait in progress waits on a duplicate, so closing the original cannot pull it away.
    if (own != nullptr)
        CloseHandle(own);
    return static_cast<DWORD>(result);
}

void TMThread::RequestStop() {
    *static_cast<volatile char*>(&stopRequest) = 1;
}

bool TMThread::IsRunning() const {
    EnterCriticalSection(&guard);
    bool running = thread != nullptr;
    LeaveCriticalSection(&guard);
    return running;
}

bool TMThread::Wait(DWORD milliseconds) {
    return WaitFor(milliseconds, false);
}

bool TMThread::WaitHandlingSentMessages(DWORD milliseconds) {
    return WaitFor(milliseconds, true);
}

bool TMThread::WaitFor(DWORD milliseconds, bool handleSentMessages) {
    EnterCriticalSection(&guard);
    if (thread == nullptr) {
        LeaveCriticalSection(&guard);
        return true;
    }
    unsigned waitedGeneration = generation;
    HANDLE copy = nullptr;
    BOOL duplicated = DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    LeaveCriticalSection(&guard);
    if (!duplicated)
        return false;

    DWORD status = handleSentMessages ? WaitHandlingSent(copy, milliseconds) : WaitForSingleObject(copy, milliseconds);
    CloseHandle(copy);
    if (status != WAIT_OBJECT_0)
        return false;

    EnterCriticalSection(&guard);
    HANDLE h = nullptr;
    if (generation == waitedGeneration) {
        *static_cast<volatile char*>(&stopRequest) = 0;
        h = thread;
        thread = nullptr;
    }
    LeaveCriticalSection(&guard);
    if (h != nullptr)
        CloseHandle(h);
    return true;
}

void TMThread::Terminate() {
    // Held while terminating, so the worker can never be cut off inside the guard and leave it taken.
    EnterCriticalSection(&guard);
    HANDLE h = thread;
    thread = nullptr;
    if (h != nullptr) {
        TerminateThread(h, 0);
        // TerminateThread only starts the end; the thread's stack and locks go when it is signalled.
        WaitForSingleObject(h, 5000);
    }
    LeaveCriticalSection(&guard);
    if (h != nullptr)
        CloseHandle(h);
}
