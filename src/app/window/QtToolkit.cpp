/*
 * Lets code on any thread reach the window's controls by their GBK names. Each call from a worker
 * is run on the thread that made the toolkit, and the worker waits until it has run. Widgets are
 * found under the root and cached by name. For labels, the full text given is kept beside what
 * they actually show, so a later read gives back the given text. Information boxes are non-modal,
 * and callers waiting on them are released when they close, including when the toolkit is
 * destroyed.
 */
#include "app/window/QtToolkit.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <future>
#include <type_traits>

#include "app/common/Addresses.h"
#include "app/common/GbkQt.h"
#include "app/common/WindowStyle.h"
#include "app/window/ItemListModel.h"
#include "app/window/ItemListView.h"
#include "app/window/TitleBoard.h"
#include "app/window/Widgets.h"
#include "collect/Listing.h"

namespace app {

namespace {

// A box that closes the same way whatever the user does: its OK button, Enter, Escape, or the
// window's close button (the stock box ignores the last one while it has no escape button yet).
class InfoBox : public QMessageBox {
public:
    // Ok is both the default and the escape button, so Enter and Escape finish the box the same
    // way as clicking it.
    InfoBox(const QString& title, const QString& text)
        : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, nullptr) {
        setDefaultButton(QMessageBox::Ok);
        setEscapeButton(QMessageBox::Ok);
        OnlyCloseButton(this);
    }

protected:
    // The title bar's close now finishes with Ok as well, so finished always fires and whoever
    // waits on the box is released.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        done(QMessageBox::Ok);
    }
};

} // namespace

// context_ lives on the constructing thread, and OnGui and ProcessEvents treat that thread as the
// GUI thread.
QtToolkit::QtToolkit(QWidget* root) : root_(root), context_(std::make_unique<QObject>()) {}

QtToolkit::~QtToolkit() {
    // A worker still waiting in a box would wait for ever.
    std::vector<QPointer<QMessageBox>> open;
    // The vector is swapped out first, because each done() fires finished and that handler erases
    // from boxes_.
    open.swap(boxes_);
    for (const QPointer<QMessageBox>& box : open) {
        if (box) {
            box->done(QMessageBox::Ok);
        }
    }
}

// On the context thread fn runs directly. Otherwise BlockingQueuedConnection holds the caller
// until the GUI thread has run it, which is why capturing fn and result by reference is sound. A
// non-void Result must be default-constructible.
template <class F> auto QtToolkit::OnGui(F&& fn) {
    using Result = std::invoke_result_t<F&>;
    if (QThread::currentThread() == context_->thread()) {
        return fn();
    }
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            context_.get(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            context_.get(), [&fn, &result] { result = fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// A cached entry that tests false is looked up again. Misses are not cached, so a control made
// later is still found. The root matches by its own name before its children are searched.
QWidget* QtToolkit::Find(const std::string& name) {
    auto it = cache_.find(name);
    if (it != cache_.end() && it->second) {
        return it->second;
    }
    if (!root_) {
        return nullptr;
    }
    const QString qname = FromGbk(name);
    QWidget* found = root_->objectName() == qname ? root_.data() : root_->findChild<QWidget*>(qname);
    if (found) {
        cache_[name] = found;
    }
    return found;
}

ItemListView* QtToolkit::List(const std::string& name) {
    return qobject_cast<ItemListView*>(Find(name));
}

bool QtToolkit::IsTicked(const std::string& box) {
    // Find and the cache are only touched from inside OnGui, that is on the GUI thread.
    return OnGui([&] {
        auto* button = qobject_cast<QAbstractButton*>(Find(box));
        return button && button->isChecked();
    });
}

void QtToolkit::SetTicked(const std::string& box, bool ticked) {
    OnGui([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(Find(box))) {
            button->setChecked(ticked);
        }
    });
}

bool QtToolkit::IsEnabled(const std::string& control) {
    return OnGui([&] {
        QWidget* widget = Find(control);
        return widget && widget->isEnabled();
    });
}

void QtToolkit::SetEnabled(const std::string& control, bool enabled) {
    OnGui([&] {
        if (QWidget* widget = Find(control)) {
            widget->setEnabled(enabled);
        }
    });
}

// A label gives back the GBK text last passed to SetLabel while it still shows what that call
// left. Otherwise the shown text is converted. An unsupported widget reads as "".
std::string QtToolkit::Text(const std::string& control) {
    return OnGui([&]() -> std::string {
        QWidget* widget = Find(control);
        if (!widget) {
            return {};
        }
        if (auto* html = qobject_cast<HtmlLabel*>(widget)) {
            const QString shown = html->Html();
            const std::string* given = Given(html, shown);
            return given ? *given : ToGbk(shown);
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString shown = label->text();
            const std::string* given = Given(label, shown);
            return given ? *given : ToGbk(shown);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            return ToGbk(button->text());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            return ToGbk(edit->text());
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            return ToGbk(group->title());
        }
        if (widget->isWindow()) {
            return ToGbk(widget->windowTitle());
        }
        return {};
    });
}

// Labels go through SetLabel so the full text is kept. Other controls simply show the converted
// text.
void QtToolkit::SetText(const std::string& control, const std::string& text) {
    OnGui([&] {
        QWidget* widget = Find(control);
        if (!widget) {
            return;
        }
        if (qobject_cast<HtmlLabel*>(widget)) {
            SetLabel(widget, text, true);
            return;
        }
        if (qobject_cast<QLabel*>(widget)) {
            SetLabel(widget, text, false);
            return;
        }
        const QString value = FromGbk(text);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(value);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(value);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->setTitle(value);
        } else if (widget->isWindow()) {
            widget->setWindowTitle(value);
        }
    });
}

void QtToolkit::SetLabel(QWidget* label, const std::string& text, bool markup) {
    // Each label gets one entry, and the destroyed hookup is made only the first time it is seen.
    const auto [it, added] = given_.try_emplace(label);
    if (added) {
        // A widget made later at the same address is never taken for this one.
        QObject::connect(label, &QObject::destroyed, context_.get(), [this, label] { given_.erase(label); });
    }
    GivenText& given = it->second;
    given.text = text;
    // What the label holds afterwards: a label given a text equal to its own keeps its own.
    if (markup) {
        auto* html = static_cast<HtmlLabel*>(label);
        // The shown text is cut to kShownHtmlChars or kShownLabelBytes, while given.text keeps all
        // of it.
        html->SetHtml(FromGbkHtmlStart(text, kShownHtmlChars));
        given.shown = html->Html();
    } else {
        auto* plain = static_cast<QLabel*>(label);
        plain->setText(FromGbkStart(text, kShownLabelBytes));
        given.shown = plain->text();
    }
}

// The QString data pointer and size are compared, not the contents. A text the label got some
// other way, even an equal one, no longer counts as given. An empty label never counts as given
// either.
const std::string* QtToolkit::Given(QWidget* label, const QString& shown) const {
    const auto it = given_.find(label);
    if (it == given_.end() || shown.isEmpty() || shown.constData() != it->second.shown.constData() ||
        shown.size() != it->second.shown.size()) {
        return nullptr;
    }
    return &it->second.text;
}

void QtToolkit::SetPicture(const std::string& pictureBox, const std::string& bytes) {
    OnGui([&] {
        if (auto* box = qobject_cast<PictureBox*>(Find(pictureBox))) {
            // The bytes are copied into the QByteArray, so the caller's string need not outlive
            // the call.
            box->SetImageData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    });
}

void QtToolkit::SetHtml(const std::string& label, const std::string& html) {
    OnGui([&] {
        if (auto* box = qobject_cast<HtmlLabel*>(Find(label))) {
            SetLabel(box, html, true);
        }
    });
}

// A missing list reads as 0 rows. AppendRow and Tick return -1 for a missing list.
int QtToolkit::RowCount(const std::string& list) {
    return OnGui([&] {
        ItemListView* view = List(list);
        return view ? view->Model().Rows() : 0;
    });
}

int QtToolkit::AppendRow(const std::string& list) {
    return OnGui([&] {
        ItemListView* view = List(list);
        return view ? view->Model().Append() : -1;
    });
}

std::string QtToolkit::CellText(const std::string& list, int row, int column) {
    return OnGui([&]() -> std::string {
        ItemListView* view = List(list);
        return view ? view->Model().Cell(row, column) : std::string();
    });
}

void QtToolkit::SetCellText(const std::string& list, int row, int column, const std::string& text) {
    OnGui([&] {
        if (ItemListView* view = List(list)) {
            view->Model().SetCell(row, column, text);
        }
    });
}

void QtToolkit::SetCellNote(const std::string& list, int row, int column, const std::string& note) {
    OnGui([&] {
        if (ItemListView* view = List(list)) {
            view->Model().SetNote(row, column, note);
        }
    });
}

void QtToolkit::ShowRow(const std::string& list, int row) {
    OnGui([&] {
        // Only an apply run shows a row through here: the row it works on now.
        if (ItemListView* view = List(list)) {
            view->MarkApplying(row);
        }
    });
}

int QtToolkit::Tick(const std::string& list, int row) {
    return OnGui([&] {
        ItemListView* view = List(list);
        return view ? view->Model().Tick(row) : -1;
    });
}

void QtToolkit::SetTick(const std::string& list, int row, bool ticked) {
    OnGui([&] {
        if (ItemListView* view = List(list)) {
            view->Model().SetTick(row, ticked);
        }
    });
}

void QtToolkit::DeleteAllRows(const std::string& list) {
    OnGui([&] {
        if (ItemListView* view = List(list)) {
            view->Model().Clear();
        }
    });
}

int QtToolkit::ColumnWidth(const std::string& list, int column) {
    return OnGui([&] {
        ItemListView* view = List(list);
        return view ? view->header()->sectionSize(column) : 0;
    });
}

void QtToolkit::SetColumnWidth(const std::string& list, int column, int width) {
    OnGui([&] {
        if (ItemListView* view = List(list)) {
            view->header()->resizeSection(column, width);
        }
    });
}

int QtToolkit::SelectedRow(const std::string& list) {
    return OnGui([&] {
        ItemListView* view = List(list);
        return view ? view->SelectedRow() : -1;
    });
}

void QtToolkit::ProcessEvents() {
    if (QThread::currentThread() == context_->thread()) {
        QCoreApplication::processEvents();
        return;
    }
    // From the worker: the GUI thread's event loop runs anyway; waiting for an empty call to come
    // through lets the events queued before it be handled first.
    OnGui([] {});
}

// Plain text keeps a platform message from being rendered as rich text. closed runs once, whether
// the box finishes or is destroyed first. This must run on the GUI thread.
void QtToolkit::ShowBox(const std::string& text, const std::string& title, std::function<void()> closed) {
    auto* box = new InfoBox(FromGbk(title), FromGbk(text));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    auto fired = std::make_shared<bool>(false);
    auto once = [fired, closed = std::move(closed)] {
        if (!*fired) {
            *fired = true;
            closed();
        }
    };
    QObject::connect(box, &QDialog::finished, box, once);
    QObject::connect(box, &QObject::destroyed, context_.get(), once);
    // Every finish prunes the boxes that are gone or hidden.
    QObject::connect(box, &QDialog::finished, context_.get(), [this] {
        std::erase_if(boxes_, [](const QPointer<QMessageBox>& b) { return !b || !b->isVisible(); });
    });
    boxes_.emplace_back(box);
    box->show();
}

void QtToolkit::MessageBox(const std::string& text, const std::string& title) {
    MessageBoxIf([] { return true; }, text, title);
}

// On the GUI thread a nested event loop keeps the window responsive until the box closes. From a
// worker, wanted is checked and the box shown in one GUI call. The wait on the future then happens
// outside that call, so the GUI thread is not blocked. It returns false, showing nothing, when
// wanted says no.
bool QtToolkit::MessageBoxIf(const std::function<bool()>& wanted, const std::string& text, const std::string& title) {
    if (QThread::currentThread() == context_->thread()) {
        if (!wanted()) {
            return false;
        }
        QEventLoop loop;
        ShowBox(text, title, [&loop] { loop.quit(); });
        loop.exec();
        return true;
    }
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    const bool shown = OnGui([&] {
        if (!wanted()) {
            return false;
        }
        ShowBox(text, title, [closed] { closed->set_value(); });
        return true;
    });
    if (shown) {
        done.wait();
    }
    return shown;
}

// done(Ok) runs each box's closed callback, which releases any event loop or worker waiting on it.
void QtToolkit::CloseMessageBoxes() {
    OnGui([this] {
        std::vector<QPointer<QMessageBox>> open;
        open.swap(boxes_);
        for (const QPointer<QMessageBox>& box : open) {
            if (box) {
                box->done(QMessageBox::Ok);
            }
        }
    });
}

// This lists only the boxes that still exist and are visible.
std::vector<QMessageBox*> QtToolkit::OpenBoxes() const {
    std::vector<QMessageBox*> open;
    for (const QPointer<QMessageBox>& box : boxes_) {
        if (box && box->isVisible()) {
            open.push_back(box);
        }
    }
    return open;
}

void QtToolkit::OpenAddress(const std::string& address) {
    OnGui([&] {
        const QUrl url(FromGbk(address));
        // Only addresses accepted by IsOpenableAddress reach the desktop.
        if (IsOpenableAddress(url)) {
            QDesktopServices::openUrl(url);
        }
    });
}

void QtToolkit::SetProgress(collect::Activity activity, const std::string& text, bool ended) {
    OnGui([&] {
        if (board_) {
            // Any activity other than Collect goes to the Apply slot.
            const auto slot =
                activity == collect::Activity::Collect ? TitleBoard::Slot::Collect : TitleBoard::Slot::Apply;
            board_->Set(slot, FromGbk(text), ended);
        }
        // The end of an apply run clears the row marked as being applied for.
        if (activity == collect::Activity::Apply && ended) {
            if (ItemListView* view = List(collect::kItemList)) {
                view->MarkApplying(-1);
            }
        }
    });
}

// The caller waits until fn has run on the GUI thread.
void QtToolkit::Invoke(const std::function<void()>& fn) {
    OnGui([&fn] { fn(); });
}

} // namespace app
