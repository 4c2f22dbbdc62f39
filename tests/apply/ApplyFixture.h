#pragma once

// The apply button and its worker against the simulator and the in-memory toolkit, logged in, with
// a history file in a temporary folder for the tests that keep one.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "apply/ApplyController.h"
#include "history/HistoryStore.h"
#include "http/CookieStore.h"
#include "session/Globals.h"
#include "support/MemoryToolkit.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace testing_support {

class ApplyFixture : public ::testing::Test {
protected:
    static constexpr const char* kButton = "按钮_申请";

    void SetUp() override {
        sim.ExportEnvironment();
        http::CookieStore::Shared().Clear();
        session::SessionCookies.Set("sess=1");
        session::RequestToken.Set("tok");
    }

    void TearDown() override {
        sim.ClearHolds();
        sim.Release();
        controller.Shutdown(nullptr);
    }

    // Every outcome goes into a history file of the test's own.
    void KeepHistory() {
        ASSERT_EQ(store.Open(folder.Path()).status, history::OpenStatus::kOpen);
        controller.SetHistory(&store);
    }

    // The button reads 开始申请 again: the run has ended.
    bool WaitIdle(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (toolkit.Text(kButton) == "开始申请") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    Simulator sim;
    MemoryToolkit toolkit;
    TempFolder folder;
    history::HistoryStore store;
    apply::ApplyController controller{toolkit};
};

} // namespace testing_support
