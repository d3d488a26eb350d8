/*
 * Shows customer names and filters them by a typed query.
 */
#include "ui/CustomerFormat.h"

namespace korvila {

QString customerLabel(const QString& name)
{
    return name.trimmed().toUpper();
}

bool matchesCustomer(const QString& name, const std::optional<QString>& nik, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) {
        return true;
    }
    if (name.toLower().contains(q)) {
        return true;
    }
    // Blanks are dropped from the query only for the NIK test, so "3201 02" becomes "320102". A
    // missing NIK tests as an empty string, which never contains the non-empty compact query.
    QString compact;
    compact.reserve(q.size());
    for (const QChar c : q) {
        if (!c.isSpace()) {
            compact.append(c);
        }
    }
    return nik.value_or(QString()).contains(compact);
}

} // namespace korvila
