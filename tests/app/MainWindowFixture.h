#pragma once

// A main window against the simulator, with a data folder (and so a history) and lock files of its
// own: the environment and the session it needs are set for each test and put back afterwards.

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "app/window/MainWindow.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace collect {
class Toolkit;
}

namespace testing_support {

class MainWindowFixture : public ::testing::Test {
protected:
    explicit MainWindowFixture(int itemsPerPage);

    void SetUp() override;
    void TearDown() override;

    // The program's data folder under `data`.
    std::string Folder() const;
    // The folder of its lock files, under `data` too.
    std::string Locks() const;
    // The main window, once its history has opened (or failed to).
    void OpenWindow();
    collect::Toolkit& Kit();
    void Click(const char* name);

    TempFolder data;
    Simulator sim;
    std::unique_ptr<app::MainWindow> window;

private:
    int itemsPerPage_;
    std::string oldData_;
    std::string oldLocks_;
};

} // namespace testing_support
