#pragma once
// What the carry-over choice hands back (the units ticked and their destinations) and the
// notice dialog the carry-over shows.

#include "domain/OrderRules.h"
#include "ui/KorvilaDialog.h"

#include <string>
#include <utility>
#include <vector>

namespace korvila {

// Unit id → destination schedule id, in the order the units were ticked.
using MoveChoice = std::vector<std::pair<std::string, std::string>>;

UnitTargets toTargets(const MoveChoice& choice);

// An information dialog with one button ("Mengerti"), key "notice-dialog".
KorvilaDialog* noticeDialog(QWidget* parent, const QString& title, const QString& text);

} // namespace korvila
