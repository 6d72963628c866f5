// A whole installation run on the worker thread, reporting to a TestPage, with its log in the
// test's own folder: what the engine tests and the fault runs share.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/InstallRun.h"
#include "tests/win/support/TestPage.h"
#include "tests/win/support/TestRun.h"

class RunFixture : public ::testing::Test {
protected:
    // Opens the log, a fresh page and an empty plan without the companion step; a test's SetUp
    // then sets the waits, the folder and the boxes its runs need.
    void OpenRun() {
        logPath = temp.File(L"install.log");
        ASSERT_TRUE(g_testLog.Open(logPath.c_str()));
        page = std::make_unique<TestPage>();
        g_testJob.module = GetModuleHandleW(nullptr);
        g_testPlan.clear();
        g_testOfferCompanion = false;
    }
    // Lets a run a test left going end, then closes what OpenRun opened.
    void CloseRun() {
        g_testThread->Wait(10000);
        page.reset();
        g_testLog.Close();
        g_testPlan.clear();
    }

    void RunInstallation() {
        ASSERT_TRUE(g_testThread->Start(RunTestJob));
        ASSERT_TRUE(page->WaitForOutcome(180000)) << "the run never reported its outcome";
        ASSERT_TRUE(g_testThread->Wait(10000));
        g_testLog.Close();
        log = ReadLogMessages(logPath);
    }

    TempFolder temp;
    std::wstring logPath;
    std::unique_ptr<TestPage> page;
    std::vector<std::string> log;
};
