#pragma once

// The history is never touched on the GUI thread: its queries and the CSV writing run on one
// background thread, in order, and hand their results back to the GUI thread.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

namespace app {

// Runs `work` on the history thread.
void RunHistoryWork(std::function<void()> work);

// Runs `work` on the history thread, then `done` with its result on the GUI thread, unless
// `receiver` is gone by then.
template <class T, class Work, class Done> void RunHistoryQuery(QObject* receiver, Work work, Done done) {
    QPointer<QObject> guard(receiver);
    RunHistoryWork([guard, work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) {
                    done(std::move(result));
                }
            },
            Qt::QueuedConnection);
    });
}

// Waits until the history thread has nothing left to do (at exit, before the store closes).
void WaitForHistoryWork();

// $XDG_DATA_HOME/quorvane, else ~/.local/share/quorvane.
std::string HistoryFolder();

} // namespace app
