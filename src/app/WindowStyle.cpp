/*
 * Replaces the window's font families with an ordered fallback list and sets the size in pixels,
 * not points.
 */
#include "app/WindowStyle.h"

#include <QFont>
#include <QWidget>

namespace app {

void ApplyWindowFont(QWidget* window) {
    QFont font = window->font();
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Verdana"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(12);
    window->setFont(font);
}

} // namespace app
