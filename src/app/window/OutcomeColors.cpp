/*
 * Looks up each outcome's text and fill colours in one table and gives the contrast measure used
 * to check them. Text lookup gives nothing for an empty or unknown outcome. Fill lookup falls back
 * to the table's last row, so a chart always gets a colour.
 */
#include "app/window/OutcomeColors.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Each outcome string is compared byte for byte with the caller's text.
struct OutcomeColor {
    const char* outcome;
    QRgb text;
    QRgb fill;
};

// The last row, keyed "", must stay last, because OutcomeFillColor takes it as the fallback.
// OutcomeTextColor never returns its text colour.
constexpr OutcomeColor kColors[] = {
    {"申请成功", qRgb(0x1b, 0x7a, 0x2b), qRgb(0x43, 0xa0, 0x47)},
    {"申请失败", qRgb(0xc6, 0x28, 0x28), qRgb(0xe5, 0x39, 0x35)},
    {"重复申请", qRgb(0x61, 0x61, 0x61), qRgb(0x8a, 0x8a, 0x8a)},
    {"达到上限", qRgb(0xad, 0x57, 0x00), qRgb(0xfb, 0x8c, 0x00)},
    {"", qRgb(0x9e, 0x9e, 0x9e), qRgb(0xd0, 0xd0, 0xd0)},
};

// Each 0–255 sRGB channel is linearised and then weighted by its share of perceived brightness, so
// white gives 1.0 and black 0.0.
double Luminance(const QColor& c) {
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

QColor AppliedBeforeTextColor() {
    return QColor(0x6e, 0x6e, 0x6e);
}

// Adding 0.05 to each side keeps the ratio finite. White on black gives (1.0+0.05)/(0+0.05) = 21,
// and any colour against itself gives 1.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<QColor> OutcomeTextColor(const std::string& outcome) {
    // Returning here keeps the table's "" row from matching, so an empty text gets no colour.
    if (outcome.empty()) {
        return std::nullopt;
    }
    for (const OutcomeColor& c : kColors) {
        if (outcome == c.outcome) {
            return QColor(c.text);
        }
    }
    return std::nullopt;
}

QColor OutcomeFillColor(const std::string& outcome) {
    for (const OutcomeColor& c : kColors) {
        if (outcome == c.outcome) {
            return QColor(c.fill);
        }
    }
    // An unknown outcome is drawn with the same fill as "", the case of no clear answer.
    return QColor(kColors[std::size(kColors) - 1].fill);
}

} // namespace app
