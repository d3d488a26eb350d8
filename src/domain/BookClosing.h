#pragma once
// Closing the books: settled months leave the live ledger for a monthly archive.
//
// A month is closed when it lies before the previous month of the business day, before the
// ledger's current period, and every unit booked on its schedules is settled (picked up,
// cancelled or carried out) and holds no claim in the cylinder balance.
//
// The cut splits a ledger into the month's archive and the live rest. Both are ordinary ledgers
// that the document codec writes and reads back:
// - the live ledger keeps every customer, every schedule and unit that something live names (a
//   unit's schedules and transfers, legacy carry links, a schedule's delivery sources), and a
//   journal whose entries before the cut are folded into one "opening" entry;
// - the archive holds the month's settled units and schedules, plus copies of the customers and
//   schedules its units name, so it is valid on its own; it has no stock journal.
// What the month cannot give up stays live and is counted in the cut, so callers can report it.
// Schedules of earlier closed months that stayed live only because something named them leave
// with the cut once nothing live names them any more (the archive carries a copy).
//
// Archives are written once per month. When the live commit after a written archive is lost,
// the same ledger gives the same archive again, and `splitForArchive` with the written archive
// removes from the live ledger exactly what that archive holds. Reading merges live and
// archives by id (`mergeForReading`), so a unit in both places appears once.

#include "domain/CylinderInventory.h"
#include "domain/Ledger.h"
#include "domain/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvila {

// The two halves of a month's cut.
struct ArchiveCut
{
    // The month's settled units and schedules (revision 1, current period = the month), or the
    // archive given to the re-run.
    LedgerPtr archive;
    // The ledger without them, revision + 1.
    LedgerPtr live;
    std::size_t archivedUnits = 0;
    std::size_t archivedSchedules = 0;
    // Settled units and schedules of the month that stay live because something live names them.
    std::size_t keptUnits = 0;
    std::size_t keptSchedules = 0;
    // Journal entries folded into the opening entry (0: the journal was left as it was).
    std::size_t compactedEntries = 0;

    // True when the live ledger lost anything; a cut that moves nothing needs no commit, and an
    // archive without units and schedules need not be written.
    bool moved() const { return archivedUnits + archivedSchedules + compactedEntries > 0; }
};

class BookClosing
{
public:
    // The period key of the month before the business day's month.
    static std::string previousPeriod(Day today);

    // True when `period` may be archived (see the header comment).
    static bool isClosed(const Ledger& ledger, std::string_view period, Day today);
    // Every closed period that still has a schedule in the ledger, oldest first.
    static std::vector<std::string> closedPeriods(const Ledger& ledger, Day today);
    // The closed periods whose cut would take a unit or a schedule out of the live ledger, oldest
    // first. A closed month that stays live only because something live names what is left of it
    // (a later month's carried order naming its last delivery) is not among them.
    static std::vector<std::string> archivablePeriods(const Ledger& ledger, Day today);

    // The cut of one closed month. "REVISION_CONFLICT" when the ledger is not at
    // expectedRevision; "PERIOD_NOT_CLOSED" when the month is not closed.
    static ArchiveCut splitForArchive(const Ledger& ledger, std::int64_t expectedRevision,
                                      std::string_view period, Day today);
    // The re-run after the month's archive was written: removes from the live ledger only what
    // `written` holds unchanged (and nothing live names), and returns `written` as the archive.
    static ArchiveCut splitForArchive(const Ledger& ledger, std::int64_t expectedRevision,
                                      std::string_view period, Day today, const LedgerPtr& written);

    // The first `count` entries replaced by one "opening" entry that carries the balance and the
    // claims (in claim order) after them, so the replay of the result ends in the same balance.
    // Receipts among them of deliveries for which `keepReceipt` is true stay, after the opening,
    // as receipts without counts: the delivery still counts as received. The opening keeps the id
    // of the journal's first entry. `count` 0 returns the journal unchanged.
    static CylinderInventory compactJournal(const CylinderInventory& journal, std::size_t count,
                                            const std::function<bool(std::string_view)>& keepReceipt);

    // The live ledger with the archives' units, schedules and customers that it does not hold
    // itself (by id; the live copy wins, then the earlier archive). For reading only: history,
    // recap and exports. Revision, period, default quota and journal are the live ones.
    static LedgerPtr mergeForReading(const Ledger& live, const std::vector<LedgerPtr>& archives);
};

} // namespace korvila
