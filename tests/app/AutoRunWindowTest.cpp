// The main window beside unattended runs of other processes: one applier per account (the lock a
// second process holds keeps the apply button from starting), the title while such a run goes on
// and when it ends, and the note on the runs that ended while no window was open.

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

#include "AppTesting.h"
#include "MainWindowFixture.h"
#include "app/common/GbkQt.h"
#include "app/common/HistoryWork.h"
#include "app/window/AutoRunWatch.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/MainWindow.h"
#include "app/window/QtToolkit.h"
#include "app/window/TitleBoard.h"
#include "apply/ApplyLock.h"
#include "history/HistoryStore.h"
#include "session/Globals.h"
#include "support/OddFiles.h"
#include "support/Simulator.h"
#include "support/TempFolder.h"

namespace {

using app::FromGbk;
using testing_support::Simulator;
using testing_support::WaitUntil;

// Another process of the user holding one of the program's lock files, as an unattended run does.
class OtherHolder {
public:
    explicit OtherHolder(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // One process that takes the lock and keeps it until it is killed.
        process_.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\" && flock -x 9 && exec sleep 600"),
                        QString::fromStdString(path)});
        started_ =
            process_.waitForStarted(10000) && WaitUntil([&] { return apply::FileLock::HeldElsewhere(path); }, 10000);
    }
    ~OtherHolder() { End(); }
    bool Started() const { return started_; }
    void End() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

private:
    QProcess process_;
    bool started_ = false;
};

class WindowBesideAutoRun : public testing_support::MainWindowFixture {
protected:
    WindowBesideAutoRun() : MainWindowFixture(3) {}

    std::string Lock(const char* name) const { return Locks() + "/" + name; }

    QString Title() const { return window->windowTitle(); }

    void CollectAndTickAll() {
        Kit().SetTicked("选择框_美容_面膜", true);
        Click("按钮_采集");
        ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_采集") == "1.采集"; }));
        auto& list = window->List()->Model();
        list.Flush();
        ASSERT_EQ(list.Rows(), 3);
        for (int row = 0; row < list.Rows(); ++row) {
            list.SetTick(row, true);
        }
    }

    // Requests of the apply sequence (item page, address, pre-apply, apply) the simulator received.
    std::size_t ApplyRequests() const {
        std::size_t n = 0;
        for (const auto& request : sim.Requests()) {
            const std::string path = request.target.substr(0, request.target.find('?'));
            n += path.starts_with("/item/") || path.starts_with("/json/pre_apply") || path == "/json/apply.do" ||
                         path == "/json/ajaxGetUserAddress.htm"
                     ? 1
                     : 0;
        }
        return n;
    }

    QMessageBox* Note() const { return window->findChild<QMessageBox*>(QStringLiteral("AutoRunNote")); }
};

TEST_F(WindowBesideAutoRun, TheApplyButtonDoesNotStartWhileAnotherProcessAppliesAndHoldsTheLockItself) {
    OpenWindow();
    CollectAndTickAll();
    struct Case {
        const char* name;
        bool unattended; // the holder is an unattended run (else a second program's window)
        QString says;
    };
    const Case cases[] = {
        {"an unattended run applies", true, QStringLiteral("自动运行正在申请，请稍后")},
        {"another window applies", false, QStringLiteral("另一个窗口正在申请，请稍后")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OtherHolder> running;
        if (c.unattended) {
            running = std::make_unique<OtherHolder>(Lock(apply::kAutoRunLockName));
            ASSERT_TRUE(running->Started());
        }
        OtherHolder applying(Lock(apply::kApplyLockName));
        ASSERT_TRUE(applying.Started());
        Click("按钮_申请");
        EXPECT_EQ(Kit().Text("按钮_申请"), "开始申请");
        EXPECT_TRUE(Title().contains(c.says)) << Title().toStdString();
        QTest::qWait(300);
        EXPECT_EQ(ApplyRequests(), 0u);
    }
    // The other process gone: the button starts, and the run holds the lock until it ends.
    sim.HoldPath("/json/apply.do");
    Click("按钮_申请");
    EXPECT_EQ(Kit().Text("按钮_申请"), "停止申请");
    ASSERT_TRUE(WaitUntil([&] { return !sim.RequestsTo("/json/apply.do").empty(); }));
    EXPECT_TRUE(apply::FileLock::HeldElsewhere(Lock(apply::kApplyLockName)));
    sim.ClearHolds();
    sim.Release();
    ASSERT_TRUE(WaitUntil([&] { return Kit().Text("按钮_申请") == "开始申请"; }, 30000));
    EXPECT_EQ(window->Title().Text(app::TitleBoard::Slot::Apply), QStringLiteral("申请结束：成功 3，失败 0，重复 0"));
    EXPECT_TRUE(WaitUntil([&] { return !apply::FileLock::HeldElsewhere(Lock(apply::kApplyLockName)); }));
}

TEST_F(WindowBesideAutoRun, TheTitleSaysAnUnattendedRunIsGoingOnAndHowItEnded) {
    OpenWindow();
    EXPECT_FALSE(Title().contains(QStringLiteral("自动运行")));
    OtherHolder other(Lock(apply::kAutoRunLockName));
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(WaitUntil([&] { return Title().contains(QStringLiteral("自动运行中…")); })) << Title().toStdString();
    {
        // What the run leaves in the history before it ends.
        history::HistoryStore store;
        ASSERT_EQ(store.Open(Folder()).status, history::OpenStatus::kOpen);
        const std::int64_t run = store.BeginAutoRun();
        history::AutoRunEnd end;
        end.collected = 12;
        end.summary = "结束：没有要申请的商品";
        ASSERT_TRUE(store.EndAutoRun(run, end));
    }
    other.End();
    ASSERT_TRUE(WaitUntil([&] { return Title().contains(FromGbk("结束：没有要申请的商品")); }))
        << Title().toStdString();
    EXPECT_TRUE(Title().contains(QStringLiteral("自动运行已结束："))) << Title().toStdString();
    EXPECT_TRUE(Title().contains(QStringLiteral("采集 12 件，申请 0 件")));
    EXPECT_FALSE(Title().contains(QStringLiteral("自动运行中…")));
    // Seen while the window was open: the next window has nothing to tell.
    window.reset();
    app::WaitForHistoryWork();
    OpenWindow();
    QTest::qWait(300);
    EXPECT_EQ(Note(), nullptr);
}

TEST_F(WindowBesideAutoRun, AWindowOpensWithANoteOnTheUnattendedRunsSinceTheLastOneWasOpen) {
    constexpr std::int64_t kLastOpen = 1'750'000'000;
    std::atomic<std::int64_t> now{kLastOpen - 3600};
    {
        history::HistoryStore store([&] { return now.load(); });
        ASSERT_EQ(store.Open(Folder()).status, history::OpenStatus::kOpen);
        // Before the window was last open: told then.
        std::int64_t autoRun = store.BeginAutoRun();
        history::AutoRunEnd before;
        before.collected = 3;
        before.summary = "结束：有未提交的试用报告";
        ASSERT_TRUE(store.EndAutoRun(autoRun, before));

        // Since: an unattended run that applied for four items, and a window's run that is none.
        now = kLastOpen + 3600;
        autoRun = store.BeginAutoRun();
        now += 60;
        const std::int64_t applyRun = store.BeginRun();
        const char* outcomes[] = {"申请成功", "重复申请", "申请成功", ""};
        int n = 0;
        for (const char* outcome : outcomes) {
            history::ApplicationRecord application;
            application.itemId = std::to_string(700 + n++);
            application.title = "面膜";
            application.outcome = outcome;
            ASSERT_TRUE(store.RecordApplication(applyRun, application));
        }
        ASSERT_TRUE(store.EndRun(applyRun, 4, history::RunEnding::kDailyLimit));
        now += 60;
        history::AutoRunEnd since;
        since.collected = 20;
        since.applyRun = applyRun;
        // A summary holds the platform's texts: markup among them is shown as it is.
        since.summary = "结束：达到上限<b>！</b>";
        ASSERT_TRUE(store.EndAutoRun(autoRun, since));
        now += 600;
        const std::int64_t windowRun = store.BeginRun();
        ASSERT_TRUE(store.EndRun(windowRun, 0, history::RunEnding::kLastRow));
    }
    app::WriteWindowSeen(Folder(), kLastOpen);

    OpenWindow();
    QMessageBox* note = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (note = Note()) != nullptr; }));
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(note->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QString text = note->text();
    const std::time_t started = kLastOpen + 3600;
    std::tm local{};
    localtime_r(&started, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << "a heading and one run: " << text.toStdString();
    for (const QString& part :
         {QString::fromLatin1(when), QStringLiteral("采集 20 件，申请 4 件"),
          QStringLiteral("（申请成功 2，无明确答复 1，重复申请 1）"), QStringLiteral("结束：达到上限")}) {
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("有未提交的试用报告")));
    EXPECT_TRUE(text.contains(QStringLiteral("结束：达到上限<b>！</b>")));
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_GT(app::ReadWindowSeen(Folder()), kLastOpen);

    // Told once: the next window opens without it.
    window.reset();
    app::WaitForHistoryWork();
    OpenWindow();
    QTest::qWait(300);
    EXPECT_EQ(Note(), nullptr);
}

// Whatever stands where a lock file should be, the apply button does not start and the title
// says why and how to mend it; a lock of the unattended run that cannot be used is told too, as
// no such run can start then.
TEST_F(WindowBesideAutoRun, ALockFileThatCannotBeUsedKeepsTheButtonFromStartingAndTheTitleSaysSo) {
    OpenWindow();
    CollectAndTickAll();
    const std::string path = Lock(apply::kApplyLockName);
    int n = 0;
    for (const auto& row : testing_support::kOddFiles) {
        SCOPED_TRACE(row.name);
        const apply::FileProblem problem[] = {apply::FileProblem::kLink, apply::FileProblem::kNotFile,
                                              apply::FileProblem::kOtherOwner, apply::FileProblem::kFolder};
        const apply::FileProblem expected = problem[n++];
        std::filesystem::remove_all(path);
        std::string why;
        if (!testing_support::MakeOddFile(row.kind, path, &why)) {
            ASSERT_FALSE(why.empty());
            std::cout << "[  SKIPPED ] row \"" << row.name << "\": " << why << '\n';
            continue;
        }
        Click("按钮_申请");
        EXPECT_EQ(Kit().Text("按钮_申请"), "开始申请");
        const QString says = QStringLiteral("无法申请：请删除锁文件 ") + QString::fromStdString(path) +
                             QStringLiteral("（它") + FromGbk(apply::FileProblemText(expected)) + QStringLiteral("）");
        EXPECT_TRUE(Title().contains(says)) << Title().toStdString();
        EXPECT_FALSE(std::filesystem::exists(testing_support::LinkTarget(path)));
    }
    std::filesystem::remove_all(path);
    QTest::qWait(300);
    EXPECT_EQ(ApplyRequests(), 0u);

    // A FIFO where the unattended run's lock should be: the watch's thread looks without waiting.
    const std::string autoRun = Lock(apply::kAutoRunLockName);
    std::string why;
    ASSERT_TRUE(testing_support::MakeOddFile(testing_support::OddFile::kFifo, autoRun, &why));
    const QString trouble = QStringLiteral("自动运行无法进行：请删除锁文件 ") + QString::fromStdString(autoRun) +
                            QStringLiteral("（它不是普通文件）");
    EXPECT_TRUE(WaitUntil([&] { return Title().contains(trouble); })) << Title().toStdString();
    std::filesystem::remove(autoRun);
    EXPECT_TRUE(WaitUntil([&] { return !Title().contains(QStringLiteral("自动运行")); })) << Title().toStdString();
}

// The time a window was last open is read and written only in the user's own regular file: nothing
// else at its path is waited on, written through or believed, and the window opens with a note
// instead of a list of runs it cannot date.
TEST_F(WindowBesideAutoRun, TheWindowSeenFileIsUsedOnlyWhenItIsTheUsersOwn) {
    {
        history::HistoryStore store;
        ASSERT_EQ(store.Open(Folder()).status, history::OpenStatus::kOpen);
        history::AutoRunEnd end;
        end.summary = "结束：没有要申请的商品";
        ASSERT_TRUE(store.EndAutoRun(store.BeginAutoRun(), end));
    }
    const std::string path = app::WindowSeenPath(Folder());
    const apply::FileProblem problem[] = {apply::FileProblem::kLink, apply::FileProblem::kNotFile,
                                          apply::FileProblem::kOtherOwner, apply::FileProblem::kFolder};
    int n = 0;
    for (const auto& row : testing_support::kOddFiles) {
        SCOPED_TRACE(row.name);
        const apply::FileProblem expected = problem[n++];
        std::filesystem::remove_all(path);
        std::string why;
        if (!testing_support::MakeOddFile(row.kind, path, &why)) {
            ASSERT_FALSE(why.empty());
            std::cout << "[  SKIPPED ] row \"" << row.name << "\": " << why << '\n';
            continue;
        }
        // Another user's file is the only one of them that can be read without waiting.
        const bool regular = row.kind == testing_support::OddFile::kOtherOwner;
        const std::string before = regular ? testing_support::ReadFileBytes(path) : std::string();
        apply::FileProblem read = apply::FileProblem::kNone;
        apply::FileProblem written = apply::FileProblem::kNone;
        std::int64_t seen = -1;
        EXPECT_TRUE(testing_support::ReturnsAtOnce(path, [&] {
            seen = app::ReadWindowSeen(Folder(), &read);
            app::WriteWindowSeen(Folder(), 1'750'000'000, &written);
        })) << "a call waited";
        EXPECT_EQ(seen, 0);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(written, expected);
        EXPECT_FALSE(std::filesystem::exists(testing_support::LinkTarget(path))) << "written through the link";
        if (regular) {
            EXPECT_EQ(testing_support::ReadFileBytes(path), before);
        }

        OpenWindow();
        const QString note = QStringLiteral("请删除文件 ") + QString::fromStdString(path) + QStringLiteral("（它") +
                             FromGbk(apply::FileProblemText(expected)) + QStringLiteral("，已忽略）");
        EXPECT_TRUE(WaitUntil([&] { return Title().contains(note); })) << Title().toStdString();
        EXPECT_EQ(Note(), nullptr);
        window.reset();
        app::WaitForHistoryWork();
    }
    // The user's own file again: read, and the window lists the run.
    std::filesystem::remove_all(path);
    app::WriteWindowSeen(Folder(), 1);
    EXPECT_EQ(app::ReadWindowSeen(Folder()), 1);
    OpenWindow();
    EXPECT_TRUE(WaitUntil([&] { return Note() != nullptr; }));
}

} // namespace
