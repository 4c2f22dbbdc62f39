/*
 * Gives the program's windows a shared look: a font list with CJK fallbacks at 12 pixels, the same
 * list as CSS text, a highlight-coloured focus frame, a program icon, and a title bar with only a
 * close button. DressApplication applies the application-wide part, the icon and Qt's translations
 * for the default locale; the rest are called per window or per paint.
 */
#include "app/common/WindowStyle.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <vector>

namespace app {

// Families are tried in this order, so the earlier ones win wherever they are installed.
QStringList WindowFontFamilies() {
    return {QStringLiteral("宋体"),
            QStringLiteral("SimSun"),
            QStringLiteral("Verdana"),
            QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Droid Sans Fallback")};
}

QString WindowFontFamiliesCss() {
    QStringList quoted;
    for (const QString& family : WindowFontFamilies()) {
        // Each family is put in double quotes and the list is joined with ", ", ready for a CSS
        // font-family value.
        quoted << QLatin1Char('"') + family + QLatin1Char('"');
    }
    return quoted.join(QStringLiteral(", "));
}

void ApplyWindowFont(QWidget* window) {
    QFont font = window->font();
    font.setFamilies(WindowFontFamilies());
    // A pixel size rather than a point size, so it does not follow the screen's logical DPI.
    font.setPixelSize(12);
    window->setFont(font);
}

void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette, int width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    QPen pen(palette.color(QPalette::Active, QPalette::Highlight), 1);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // Draws `width` nested one-pixel outlines, each inset by one more pixel; the extra -1 keeps
    // the outermost inside `rect`. A width of 0 draws nothing.
    for (int i = 0; i < width; ++i) {
        painter.drawRect(rect.adjusted(i, i, -1 - i, -1 - i));
    }
    painter.restore();
}

bool InstallQtTranslations(const QLocale& locale) {
    // Remembers the translators of earlier calls so a repeat call replaces them rather than
    // stacking them; QPointer skips any already deleted.
    static std::vector<QPointer<QTranslator>> installed;
    for (const QPointer<QTranslator>& translator : installed) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    installed.clear();
    // "qt" covers the widgets' own texts; the browser's menus have a catalog of their own, found
    // only where the browser is installed.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool found = false;
    for (const char* catalog : {"qt", "qtwebengine"}) {
        // Parented to the application, so kept translators are deleted with it.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, QString::fromLatin1(catalog), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            installed.emplace_back(translator);
            found = true;
        } else {
            delete translator;
        }
    }
    // True when at least one of the two catalogs loaded and was installed.
    return found;
}

QIcon ProgramIcon() {
    QIcon builtIn;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        builtIn.addFile(QStringLiteral(":/quorvane/icons/quorvane-%1.png").arg(size), QSize(size, size));
    }
    // The theme's icon wins when the theme has one; otherwise the built-in images at seven sizes
    // are used.
    return QIcon::fromTheme(QStringLiteral("quorvane"), builtIn);
}

void DressApplication() {
    QGuiApplication::setWindowIcon(ProgramIcon());
    InstallQtTranslations(QLocale());
}

void OnlyCloseButton(QWidget* window) {
    // Minimize and maximize are cleared and CustomizeWindowHint makes only the listed decorations
    // show. Setting flags hides a shown window, so call this before showing it or show it again
    // afterwards.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowMinMaxButtonsHint) | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

} // namespace app
