#pragma once

// The one place where the program's GBK texts meet Qt's strings.

#include <QString>
#include <string>
#include <string_view>

namespace app {

QString FromGbk(std::string_view gbk);
std::string ToGbk(const QString& text);

} // namespace app
