#pragma once

#include <QStringList>

class QIcon;
class QLocale;
class QPainter;
class QPalette;
class QRect;
class QWidget;

namespace app {

// The families every text of the windows asks for, in order: "宋体" as the controls were laid
// out for, then Verdana, then the CJK fonts a Debian desktop has, so that no text falls back to a
// font without the Chinese glyphs (or wider ones than the fixed control sizes allow).
QStringList WindowFontFamilies();
// The same list as a CSS font-family value, for the labels that render HTML.
QString WindowFontFamiliesCss();

// The windows' text: 9 pt (12 pixels, so the fixed control sizes hold on any screen) in the
// families above.
void ApplyWindowFont(QWidget* window);

// The mark of the keyboard focus where the style's own is faint or missing (the item list, the
// category tabs): a solid line in the highlight colour just inside `rect`, `width` pixels wide.
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette, int width = 1);

// Qt's own texts (the buttons of a message box, the file dialogs, the edit fields' menus, the
// browser's menus) in the given locale, from the Qt translations the system has; replaces the
// ones installed before. Returns whether a translation was found (none is needed for English).
bool InstallQtTranslations(const QLocale& locale);

// The program's icon: the icon theme's, where the package puts it, else the one built into the
// program (so that it shows when run from the build tree too).
QIcon ProgramIcon();

// What both processes' windows share once the application object exists: the program's icon
// and Qt's texts in the user's language.
void DressApplication();

// A window of one fixed size (a message box): its title bar offers the close button only, no
// minimise or maximise button. Call before it is shown.
void OnlyCloseButton(QWidget* window);

} // namespace app
