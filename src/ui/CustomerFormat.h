#pragma once
// How every screen shows a customer's name and searches orders by name or NIK.

#include <QString>
#include <optional>

namespace korvila {

// The name without surrounding white space, upper-cased.
QString customerLabel(const QString& name);

// A blank query matches everyone; otherwise the lower-cased name containing the trimmed,
// lower-cased query matches, and so does a NIK containing the query without its white space
// (so a NIK typed with or without its grouping blanks, or a part of it, is found).
bool matchesCustomer(const QString& name, const std::optional<QString>& nik, const QString& query);

} // namespace korvila
