/*
 * Installs Qt's translations for each locale and checks the result says whether one was loaded,
 * then checks that a fresh message box's OK button shows that locale's text.
 */
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/common/WindowStyle.h"

namespace {

// Qt's own texts follow the user's locale, as the system's boxes do.
TEST(QtTranslations, AMessageBoxButtonSpeaksTheUsersLanguage) {
    struct Case {
        const char* locale;
        const char16_t* ok;
        bool translated;
    };
    const Case cases[] = {
        {"zh_CN", u"确定", true},
        {"zh_TW", u"確定", true},
        {"en_US", u"OK", false},
        {"C", u"OK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(app::InstallQtTranslations(QLocale(QString::fromLatin1(c.locale))), c.translated);
        QMessageBox box(QMessageBox::Information, QString(), QString(), QMessageBox::Ok);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf16(c.ok));
    }
    // Puts back the C locale's texts so a loaded translation does not carry over into later tests
    // sharing this application.
    app::InstallQtTranslations(QLocale(QLocale::C));
}

} // namespace
