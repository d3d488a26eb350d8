/*
 * Turns archived-month period keys into readable labels and export file names, builds the ledger
 * that an archived month's logbook is drawn from, and picks the text shown when an archive read
 * fails. periodLabel parses the key through yearAndMonth and falls back to the raw text.
 * archivedMonthText builds on periodLabel, while scopedFileName uses the raw scope.
 * archivedMonthView merges the live ledger with one archive, rebuilds a ledger from the merged
 * customers, schedules and units without a cylinder journal, and keeps only the archive's
 * deliveries dated in the period.
 */
#include "logbook/LogbookArchive.h"

#include "account/AccountCodes.h"
#include "domain/BookClosing.h"

#include <QLocale>
#include <algorithm>
#include <optional>
#include <utility>

namespace korvila {

namespace {

// "2026_03" → (2026, 3); none for any other text.
std::optional<std::pair<int, int>> yearAndMonth(std::string_view period)
{
    // Only the exact shape YYYY_MM passes: seven characters with the underscore at index 4, so
    // "2026_3" and "2026-03" both give none.
    if (period.size() != 7 || period[4] != '_')
        return std::nullopt;
    int year = 0;
    int month = 0;
    // Digits at indexes 0–3 build the year and those at 5–6 build the month. For "2026_03" the
    // year runs 2, 20, 202, 2026 and the month runs 0, 3.
    for (std::size_t i = 0; i < period.size(); ++i) {
        if (i == 4)
            continue;
        if (period[i] < '0' || period[i] > '9')
            return std::nullopt;
        (i < 4 ? year : month) = (i < 4 ? year : month) * 10 + (period[i] - '0');
    }
    // Rejects "2026_00" and "2026_13", so monthName is only ever asked for 1…12.
    if (month < 1 || month > 12)
        return std::nullopt;
    return std::pair{year, month};
}

} // namespace

QString periodLabel(std::string_view period)
{
    const auto parts = yearAndMonth(period);
    if (!parts)
        return QString::fromUtf8(period.data(), static_cast<qsizetype>(period.size()));
    const QLocale indonesian(QLocale::Indonesian, QLocale::Indonesia);
    return QStringLiteral("%1 %2")
        .arg(indonesian.monthName(parts->second, QLocale::LongFormat))
        .arg(parts->first);
}

QString archivedMonthText(std::string_view period)
{
    return periodLabel(period) + QStringLiteral(" · arsip");
}

ArchivedMonthView archivedMonthView(const Ledger& live, const LedgerPtr& archive, std::string_view period)
{
    // The merge joins units by id, so a live unit of the month counts once. The fields copied
    // below take every merged part except the journal, and the revision comes from the archive
    // rather than from the merge.
    const LedgerPtr merged = BookClosing::mergeForReading(live, {archive});
    Ledger::Init init;
    init.currentPeriod = std::string(period);
    init.customers = merged->customers();
    init.defaultQuota = merged->defaultQuota();
    init.revision = archive->revision();
    init.schedules = merged->schedules();
    init.units = merged->units();
    ArchivedMonthView view;
    view.ledger = Ledger::create(std::move(init));
    // The merged ledger holds every schedule, but only the archive's own deliveries whose period
    // key equals the chosen month are offered.
    for (const SchedulePtr& schedule : archive->schedules())
        if (periodKey(schedule->date()) == period)
            view.schedules.push_back(schedule);
    // A stable sort, so deliveries on the same day keep the archive's order.
    std::stable_sort(view.schedules.begin(), view.schedules.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() > b->date(); });
    return view;
}

QString scopedFileName(std::string_view fileName, std::string_view scope)
{
    const QString name = QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size()));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // An underscore in a period becomes a hyphen, so "2026_03" is inserted as "-2026-03" before
    // the extension.
    QString suffix = scope == everythingScope
                         ? QStringLiteral("Semua")
                         : QString::fromUtf8(scope.data(), static_cast<qsizetype>(scope.size()));
    suffix.replace(QLatin1Char('_'), QLatin1Char('-'));
    return name.left(dot) + QLatin1Char('-') + suffix + name.mid(dot);
}

QString archiveOpenMessage(std::string_view code)
{
    return isUnreachable(code)
               ? QStringLiteral("Arsip bulan ini tersimpan di server. Sambungkan internet untuk membukanya.")
               : QStringLiteral("Arsip bulan ini belum dapat dibuka.");
}

QString archiveListMessage(std::string_view code)
{
    return isUnreachable(code)
               ? QStringLiteral("Daftar bulan yang diarsipkan tersimpan di server. Sambungkan internet untuk "
                                "menampilkannya.")
               : QStringLiteral("Daftar bulan yang diarsipkan belum dapat dibuka.");
}

QString archiveExportMessage(std::string_view code)
{
    return isUnreachable(code) ? QStringLiteral("Arsip tersimpan di server. Sambungkan internet lalu ekspor "
                                                "lagi. Tidak ada file yang disimpan.")
                               : QStringLiteral("Arsip belum dapat dibuka. Tidak ada file yang disimpan.");
}

} // namespace korvila
