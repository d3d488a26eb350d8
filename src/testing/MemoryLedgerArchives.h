#pragma once
// LedgerArchives in memory for screen tests: months are added by hand, a failure code can be set
// for every call, and a gate can hold each read until the test opens it (to see the progress
// state). Counts the reads so tests can show that a month is not read twice.

#include "session/LedgerArchives.h"
#include "testing/Gate.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <map>

namespace korvila::test {

class MemoryLedgerArchives final : public LedgerArchives
{
public:
    void add(std::string period, LedgerPtr ledger) { archives_[std::move(period)] = std::move(ledger); }
    // Every following call fails with `code` (empty: succeeds again).
    void failWith(std::string code) { failure_ = std::move(code); }
    // Holds every following call until the gate opens (null: answers at once).
    void holdOn(Gate* gate) { gate_ = gate; }
    int monthReads() const { return monthReads_; }
    int openReads() const { return openReads_; }

    QCoro::Task<ArchivedMonths> months() override
    {
        ++monthReads_;
        co_await wait();
        if (!failure_.empty()) {
            co_return ArchivedMonths{{}, failure_};
        }
        ArchivedMonths answer;
        for (const auto& [period, ledger] : archives_) {
            answer.periods.push_back(period);
        }
        known_ = answer.periods;
        co_return answer;
    }

    std::optional<std::vector<std::string>> knownMonths() const override { return known_; }

    QCoro::Task<ArchiveRead> open(std::string period) override
    {
        ++openReads_;
        co_await wait();
        if (!failure_.empty()) {
            co_return ArchiveRead{nullptr, failure_};
        }
        const auto found = archives_.find(period);
        if (found == archives_.end()) {
            co_return ArchiveRead{nullptr, "ARCHIVE_NOT_FOUND"};
        }
        co_return ArchiveRead{found->second, {}};
    }

private:
    QCoro::Task<> wait()
    {
        QPointer<Gate> gate = gate_;
        if (gate) {
            co_await qCoro(gate.data(), &Gate::opened);
        }
    }

    std::map<std::string, LedgerPtr> archives_;
    std::optional<std::vector<std::string>> known_;
    std::string failure_;
    QPointer<Gate> gate_;
    int monthReads_ = 0;
    int openReads_ = 0;
};

} // namespace korvila::test
