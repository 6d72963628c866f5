// The worker thread: starting, the cooperative stop, waiting, and destruction with and without force.
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/win/support/WaitUntil.h"

namespace {

// What the routines saw; the routines are plain functions, so they report through these.
std::atomic<int> g_runs{0};
// -1 marks a value no routine has written, so a test can tell an untouched one from a real 0.
std::atomic<int> g_argument{-1};
std::atomic<int> g_stopAtStart{-1};
std::atomic<bool> g_returnedNormally{false};
std::atomic<DWORD> g_threadId{0};
// Needs no atomic: SetUp creates it before a worker starts, and TearDown closes it after the
// thread object is gone.
HANDLE g_gate = nullptr; // manual-reset event that releases the blocking routines

// The volatile read makes every poll load the byte again; a plain read in a loop could be done
// once and kept.
bool StopRequested(const char* stop) {
    return *static_cast<const volatile char*>(stop) != 0;
}

int Record(int argument, const char* stop) {
    g_argument = argument;
    g_stopAtStart = *stop;
    ++g_runs;
    return 0;
}

// Counts itself before it blocks, so g_runs == 1 tells the test that the worker is inside the
// routine.
int BlockUntilReleased(int, const char*) {
    ++g_runs;
    WaitForSingleObject(g_gate, INFINITE);
    return 0;
}

// Publishes its thread id first; tests wait for a nonzero id to know that polling is about to
// begin.
int PollStopRequest(int, const char* stop) {
    g_threadId = GetCurrentThreadId();
    while (!StopRequested(stop))
        Sleep(1);
    g_returnedNormally = true;
    return 0;
}

// Ends by itself only when the gate opens. The 7 tells such a return apart from a forced end with
// exit code 0.
int IgnoreStopRequest(int, const char*) {
    g_threadId = GetCurrentThreadId();
    WaitForSingleObject(g_gate, INFINITE);
    g_returnedNormally = true;
    return 7;
}

int ReturnAtOnce(int, const char*) {
    return 0;
}

class WorkerThreadTest : public ::testing::Test {
protected:
    // The globals outlive each test, so every one is put back before the next worker can write to
    // it.
    void SetUp() override {
        g_runs = 0;
        g_argument = -1;
        g_stopAtStart = -1;
        g_returnedNormally = false;
        g_threadId = 0;
        g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // The order matters: opening the gate lets a blocked routine return, the reset then ends the
    // thread, and only after that may the handle it waits on be closed. The reset does nothing if
    // the test already destroyed the object.
    void TearDown() override {
        SetEvent(g_gate);
        thread.reset();
        CloseHandle(g_gate);
    }
    bool WaitIdle() {
        return WaitUntil([this] { return !thread->IsRunning(); });
    }

    // Held by pointer so that a test can destroy it midway and time the destructor.
    std::unique_ptr<TMThread> thread = std::make_unique<TMThread>();
};

TEST_F(WorkerThreadTest, StartWithNullRoutineFails) {
    EXPECT_FALSE(thread->Start(nullptr));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_TRUE(thread->Wait(0));
}

TEST_F(WorkerThreadTest, RunsRoutineWithArgumentAndCanRunAgainAfterItReturns) {
    ASSERT_TRUE(thread->Start(&Record, 7));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(g_argument, 7);
    EXPECT_EQ(g_stopAtStart, 0);

    // Started without an argument, so Record must see 0 and not the 7 of the first run.
    ASSERT_TRUE(thread->Start(&Record));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(g_argument, 0);
    EXPECT_EQ(g_stopAtStart, 0);
}

TEST_F(WorkerThreadTest, StopRequestedWhileIdleNeverReachesTheNextRun) {
    thread->RequestStop();
    ASSERT_TRUE(thread->Start(&Record, 1));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(g_stopAtStart, 0);
}

TEST_F(WorkerThreadTest, StartWhileRunningIsRefusedAndTheRunGoesOn) {
    ASSERT_TRUE(thread->Start(&BlockUntilReleased));
    // Without this wait the second Start could come before the routine has begun.
    ASSERT_TRUE(WaitUntil([] { return g_runs == 1; }));
    EXPECT_FALSE(thread->Start(&Record, 9));
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_FALSE(thread->Wait(20));

    SetEvent(g_gate);
    EXPECT_TRUE(thread->Wait(5000));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(g_runs, 1);
    // Still -1 because Record, the refused routine, never ran.
    EXPECT_EQ(g_argument, -1);
}

TEST_F(WorkerThreadTest, RequestStopEndsAPollingRoutine) {
    ASSERT_TRUE(thread->Start(&PollStopRequest));
    ASSERT_TRUE(WaitUntil([] { return g_threadId != 0; }));
    thread->RequestStop();
    EXPECT_TRUE(thread->Wait(5000));
    EXPECT_TRUE(g_returnedNormally);
    EXPECT_FALSE(thread->IsRunning());
}

// The worker closes its own handle just as the owner starts waiting on it; the wait must still
// see the thread end, every time.
TEST_F(WorkerThreadTest, WaitRacingTheWorkersOwnCloseAlwaysSucceeds) {
    // The race depends on timing, so it is tried 300 times; the first failure ends the loop and
    // prints its round.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(thread->Start(&ReturnAtOnce)) << i;
        ASSERT_TRUE(thread->Wait(5000)) << i;
        ASSERT_FALSE(thread->IsRunning()) << i;
    }
}

TEST_F(WorkerThreadTest, DestroyingAnIdleObjectReturnsAtOnce) {
    ULONGLONG start = GetTickCount64();
    thread.reset();
    // The limit lies below the 300 ms grace period, so an idle object that waited it out would
    // fail.
    EXPECT_LT(GetTickCount64() - start, 200u);
}

TEST_F(WorkerThreadTest, DestroyingStopsAPollingRoutineWithoutForce) {
    ASSERT_TRUE(thread->Start(&PollStopRequest));
    ASSERT_TRUE(WaitUntil([] { return g_threadId != 0; }));
    ULONGLONG start = GetTickCount64();
    thread.reset();
    EXPECT_LT(GetTickCount64() - start, 300u);
    // The flag is set after the polling loop, so it shows that the routine left by itself and was
    // not cut off.
    EXPECT_TRUE(g_returnedNormally);
}

TEST_F(WorkerThreadTest, DestroyingTerminatesARoutineThatIgnoresTheStopRequestAfter300Ms) {
    ASSERT_TRUE(thread->Start(&IgnoreStopRequest));
    ASSERT_TRUE(WaitUntil([] { return g_threadId != 0; }));
    // Opened before the destructor runs, this handle keeps the thread object alive, so its end and
    // exit code can still be read afterwards. The two rights serve the wait and the exit code
    // query.
    HANDLE observed = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, g_threadId);
    ASSERT_NE(observed, nullptr);

    ULONGLONG start = GetTickCount64();
    thread.reset();
    ULONGLONG elapsed = GetTickCount64() - start;

    EXPECT_GE(elapsed, 280u); // GetTickCount64 moves in steps of up to ~16 ms
    EXPECT_LT(elapsed, 3000u);
    EXPECT_EQ(WaitForSingleObject(observed, 5000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for exit code 0.
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeThread(observed, &exitCode));
    EXPECT_EQ(exitCode, 0u); // terminated: the routine itself would have returned 7
    EXPECT_FALSE(g_returnedNormally);
    CloseHandle(observed);
}

} // namespace
