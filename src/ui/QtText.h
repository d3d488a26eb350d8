#pragma once
// Text handed from the domain (UTF-8 std::string) to Qt widgets.

#include <QString>
#include <string>

namespace korvila {

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace korvila
