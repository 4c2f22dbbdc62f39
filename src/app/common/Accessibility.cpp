#include "app/common/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTextDocument>
#include <QTreeView>
#include <QWidget>

#include "app/common/TableAccessible.h"

namespace app {

namespace {

constexpr const char* kOwnDescription = "quorvaneOwnDescription";
constexpr const char* kRole = "quorvaneAccessibleRole";

// Asked about every object that has no interface yet, the browser engine's own among them, whose
// types the undefined-behaviour sanitizer cannot see: the class name decides before the object is
// touched, and the object is touched only as what that name says it is.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // The program's windows that are plain widgets, which Qt would call fillers.
    static const QStringList windows = {QStringLiteral("app::MainWindow"), QStringLiteral("app::LoginWindow"),
                                        QStringLiteral("app::HistoryWindow")};
    if (windows.contains(className)) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    // The item list, a tree view of one level, read as the table it shows.
    if (className == QLatin1String("app::ItemListView")) {
        return NewTableAccessible(static_cast<QTreeView*>(object));
    }
    if (className == QLatin1String("QLabel")) {
        auto* label = static_cast<QWidget*>(object);
        if (const QVariant role = label->property(kRole); role.isValid()) {
            return new QAccessibleWidget(label, static_cast<QAccessible::Role>(role.toInt()));
        }
    }
    return nullptr;
}

// Keeps each description the plain text of the tooltip, unless the widget has one of its own.
class DescriptionKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    // Sees the browser engine's widgets too (see Factory); only widgets get ToolTipChange.
    __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange) {
            auto* widget = static_cast<QWidget*>(watched);
            if (!widget->property(kOwnDescription).toBool()) {
                widget->setAccessibleDescription(PlainText(widget->toolTip()));
            }
        }
        return false;
    }
};

} // namespace

void InstallAccessibility() {
    static bool installed = false;
    if (installed || qApp == nullptr) {
        return;
    }
    installed = true;
    QAccessible::installFactory(Factory);
    qApp->installEventFilter(new DescriptionKeeper(qApp));
}

void SetAccessibleDescription(QWidget* widget, const QString& description) {
    widget->setProperty(kOwnDescription, true);
    widget->setAccessibleDescription(description);
}

void MarkDecoration(QWidget* widget) {
    SetAccessibleRole(widget, QAccessible::Separator);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRole, static_cast<int>(role));
    // Qt makes a widget's interface on its first change (a label's text): that one keeps Qt's role.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made != nullptr && made->role() != role) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

QString PlainText(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace app
