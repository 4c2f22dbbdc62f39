#pragma once

// A label whose text may be longer than its place: painted cut short with "…", the whole text as
// its tooltip. The label's text itself stays whole (what the program reads back from it).

#include <QString>
#include <functional>

class QLabel;

namespace app {

void ElideWhenLong(QLabel* label);

// Whether the label's text is shown cut short now.
bool ShownElided(const QLabel* label);

// `html` with its visible text cut short at the end, "…" in place of the rest, so that `fits`
// holds; tags (links among them) stay whole. As it is when it fits already.
// Only the first few thousand visible characters are tried: a longer text is cut short in any case.
QString ElideHtml(const QString& html, const std::function<bool(const QString&)>& fits);

// `html` with at most `visible` units of its visible text, "…" after them when there was more; every
// tag stays. What is shown of a long text, without parsing all of it.
QString HtmlStart(const QString& html, int visible);

} // namespace app
