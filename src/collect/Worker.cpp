/*
 * GatedToolkit forwards each Toolkit call to the inner toolkit unless its run is stopped. Once
 * stopped, reads answer empty, 0 or -1, and writes go through Write, which checks the flag before
 * and again on the GUI thread inside Invoke. Worker starts each run on a new thread that first
 * joins the thread of the run before. It shares the RunState between that thread and current_, and
 * stops a run by setting its flag and cancelling its token.
 */
#include "collect/Worker.h"

#include <chrono>
#include <system_error>

namespace collect {

bool GatedToolkit::IsTicked(const std::string& box) {
    // Reads check the flag only before the call; a stopped run gets the answer of an unticked,
    // empty or missing control.
    return !Stopped() && inner_.IsTicked(box);
}
void GatedToolkit::SetTicked(const std::string& box, bool ticked) {
    Write([&] { inner_.SetTicked(box, ticked); });
}
bool GatedToolkit::IsEnabled(const std::string& control) {
    return !Stopped() && inner_.IsEnabled(control);
}
void GatedToolkit::SetEnabled(const std::string& control, bool enabled) {
    Write([&] { inner_.SetEnabled(control, enabled); });
}
std::string GatedToolkit::Text(const std::string& control) {
    return Stopped() ? std::string() : inner_.Text(control);
}
void GatedToolkit::SetText(const std::string& control, const std::string& text) {
    Write([&] { inner_.SetText(control, text); });
}
void GatedToolkit::SetPicture(const std::string& box, const std::string& bytes) {
    Write([&] { inner_.SetPicture(box, bytes); });
}
void GatedToolkit::SetHtml(const std::string& label, const std::string& html) {
    Write([&] { inner_.SetHtml(label, html); });
}
int GatedToolkit::RowCount(const std::string& list) {
    return Stopped() ? 0 : inner_.RowCount(list);
}
int GatedToolkit::AppendRow(const std::string& list) {
    int row = -1;
    Write([&] { row = inner_.AppendRow(list); });
    return row;
}
std::string GatedToolkit::CellText(const std::string& list, int row, int column) {
    return Stopped() ? std::string() : inner_.CellText(list, row, column);
}
void GatedToolkit::SetCellText(const std::string& list, int row, int column, const std::string& text) {
    Write([&] { inner_.SetCellText(list, row, column, text); });
}
void GatedToolkit::SetCellNote(const std::string& list, int row, int column, const std::string& note) {
    Write([&] { inner_.SetCellNote(list, row, column, note); });
}
void GatedToolkit::ShowRow(const std::string& list, int row) {
    Write([&] { inner_.ShowRow(list, row); });
}
int GatedToolkit::Tick(const std::string& list, int row) {
    return Stopped() ? -1 : inner_.Tick(list, row);
}
void GatedToolkit::SetTick(const std::string& list, int row, bool ticked) {
    Write([&] { inner_.SetTick(list, row, ticked); });
}
void GatedToolkit::DeleteAllRows(const std::string& list) {
    Write([&] { inner_.DeleteAllRows(list); });
}
int GatedToolkit::ColumnWidth(const std::string& list, int column) {
    return Stopped() ? 0 : inner_.ColumnWidth(list, column);
}
void GatedToolkit::SetColumnWidth(const std::string& list, int column, int width) {
    Write([&] { inner_.SetColumnWidth(list, column, width); });
}
int GatedToolkit::SelectedRow(const std::string& list) {
    return Stopped() ? -1 : inner_.SelectedRow(list);
}
void GatedToolkit::ProcessEvents() {
    if (!Stopped()) {
        inner_.ProcessEvents();
    }
}
void GatedToolkit::MessageBox(const std::string& text, const std::string& title) {
    // Routed through MessageBoxIf so the stop is checked again on the GUI thread just before the
    // box appears.
    MessageBoxIf([] { return true; }, text, title);
}
bool GatedToolkit::MessageBoxIf(const std::function<bool()>& wanted, const std::string& text,
                                const std::string& title) {
    if (Stopped()) {
        return false;
    }
    // The stop check runs next to `wanted` on the GUI thread, so a stop that lands while the call
    // is queued still keeps the box away.
    return inner_.MessageBoxIf([&] { return !Stopped() && wanted(); }, text, title);
}
void GatedToolkit::CloseMessageBoxes() {
    // Closing is not gated, so a stopped run can still close boxes.
    inner_.CloseMessageBoxes();
}
void GatedToolkit::OpenAddress(const std::string& address) {
    Write([&] { inner_.OpenAddress(address); });
}
void GatedToolkit::SetProgress(Activity activity, const std::string& text, bool ended) {
    Write([&] { inner_.SetProgress(activity, text, ended); });
}
void GatedToolkit::Invoke(const std::function<void()>& fn) {
    Write(fn);
}

void GatedToolkit::Write(const std::function<void()>& fn) {
    if (Stopped()) {
        return;
    }
    // Stop runs on the GUI thread, so this second check sees any stop that came after the first
    // check; the first only saves the trip.
    inner_.Invoke([&] {
        if (!Stopped()) {
            fn();
        }
    });
}

Worker::~Worker() {
    Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool Worker::Start(Body body) {
    auto run = std::make_shared<RunState>();
    // Assigning to a joinable std::thread would terminate, so the old thread is moved out first
    // and handed to the new one to join.
    auto previous = std::make_shared<std::thread>(std::move(thread_));
    try {
        thread_ = std::thread([this, run, previous, body = std::move(body)] {
            if (previous->joinable()) {
                previous->join();
            }
            GatedToolkit gated(toolkit_, *run);
            body(gated, *run);
            run->finished = true;
        });
    } catch (const std::system_error&) {
        // When the thread cannot start, the old thread is put back and current_ keeps the run
        // before.
        thread_ = std::move(*previous);
        return false;
    }
    // current_ changes only once the thread exists, so Stop never aims at a run that never
    // started.
    current_ = run;
    return true;
}

void Worker::Stop() {
    if (current_) {
        // The flag is set before the cancel, so a request woken by the cancel finds the gate
        // already closed.
        current_->stopped = true;
        current_->cancel.Cancel();
    }
}

bool Worker::Running() const {
    // A stopped run counts as not running at once, while its thread may still be winding down.
    return current_ && !current_->finished && !current_->stopped;
}

void Worker::Shutdown(const std::function<void()>& pump) {
    Stop();
    if (!thread_.joinable()) {
        return;
    }
    // A stopped worker only needs the GUI thread for a call it had already begun.
    while (current_ && !current_->finished) {
        if (pump) {
            pump();
        }
        // Polls every millisecond, pumping between polls, until the body returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

} // namespace collect
