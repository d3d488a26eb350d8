#pragma once
// A ledger remote that behaves like the account service's ledger endpoint in memory: one stored
// revision with its envelope, commits with optimistic revisions and idempotent request ids, the
// monthly archives written once, and scripts that can fail, lose an answer after storing, or hold
// a call until a gate opens.

#include "account/AccountFailure.h"
#include "domain/Ledger.h"
#include "domain/LedgerCodec.h"
#include "session/LedgerRemote.h"
#include "session/MemoryArchives.h"
#include "testing/Gate.h"
#include "vault/VaultCipher.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvila::test {

inline std::string sealLedger(const Ledger& ledger, const SecretBytes& key, const std::string& tenant,
                              std::optional<std::int64_t> bindingRevision = std::nullopt)
{
    const VaultBinding binding(tenant, "business-ledger", bindingRevision.value_or(ledger.revision()), 1);
    return VaultCipher().sealDocumentText(LedgerCodec::toDocument(ledger), binding, key).toJson();
}

class FakeLedgerRemote : public LedgerRemote
{
public:
    enum class Step
    {
        answer,        // store (if the commit is acceptable) and answer
        fail,          // answer `code` without storing
        storeThenFail, // store, then lose the answer with `code`
        answerText,    // answer `text` without storing
    };
    struct Scripted
    {
        Step step = Step::answer;
        std::string code;
        std::string text;
    };
    struct Sent
    {
        QString requestId;
        std::int64_t expectedRevision;
        std::string envelope;
    };

    explicit FakeLedgerRemote(QString businessId)
        : businessId(std::move(businessId)), archives(this->businessId)
    {
    }

    // Server state.
    QString businessId;
    std::int64_t revision = 0;
    std::optional<std::string> envelope;
    std::map<QString, std::string> requests;
    MemoryArchives archives;

    // Behaviour.
    std::optional<std::string> readAnswer; // raw answer of every read, when set
    std::optional<std::string> accountFailure;
    std::optional<QString> accountBusinessId;              // another business id for account()
    QString accountName = QStringLiteral("Pangkalan Uji"); // the business name account() answers
    std::deque<Scripted> commitScript;
    QPointer<Gate> holdRead;
    QPointer<Gate> holdCommit;
    QPointer<Gate> holdAccount;
    std::deque<Scripted> archiveScript; // for archive writes, as `commitScript` for commits
    QPointer<Gate> holdArchiveRead;
    QPointer<Gate> holdArchiveWrite;

    // What was sent.
    std::vector<Sent> sent;
    int reads = 0;
    int accountCalls = 0;
    int archiveLists = 0;
    int archiveReads = 0;
    std::vector<QString> archiveWrites; // the month of every write, in order

    void store(std::int64_t rev, std::string env)
    {
        revision = rev;
        envelope = std::move(env);
    }

    QCoro::Task<ResponseBody> read() override
    {
        ++reads;
        if (holdRead) {
            auto opening = qCoro(holdRead.data(), &Gate::opened);
            co_await std::move(opening);
        }
        if (readAnswer) {
            co_return ResponseBody::parseObject(*readAnswer);
        }
        co_return ResponseBody::parseObject(readText());
    }

    QCoro::Task<ResponseBody> commit(QString requestId, std::int64_t expectedRevision,
                                     std::string envelopeJson) override
    {
        sent.push_back({requestId, expectedRevision, envelopeJson});
        auto calling = scripted(commitScript, holdCommit, [this, requestId, expectedRevision, envelopeJson] {
            const std::int64_t stored = apply(requestId, expectedRevision, envelopeJson);
            return ResponseBody::parseObject("{\"revision\":" + std::to_string(stored) + "}");
        });
        co_return co_await std::move(calling);
    }

    QCoro::Task<BusinessAccount> account() override
    {
        ++accountCalls;
        if (holdAccount) {
            auto opening = qCoro(holdAccount.data(), &Gate::opened);
            co_await std::move(opening);
        }
        if (accountFailure) {
            throw AccountFailure(*accountFailure);
        }
        co_return BusinessAccount(accountBusinessId.value_or(businessId), accountName, true);
    }

    QCoro::Task<ResponseBody> listArchives() override
    {
        ++archiveLists;
        co_return archives.list();
    }

    QCoro::Task<ResponseBody> readArchive(QString month) override
    {
        ++archiveReads;
        if (holdArchiveRead) {
            auto opening = qCoro(holdArchiveRead.data(), &Gate::opened);
            co_await std::move(opening);
        }
        co_return archives.read(month);
    }

    QCoro::Task<ResponseBody> writeArchive(QString month, std::string envelopeJson) override
    {
        archiveWrites.push_back(month);
        auto calling = scripted(archiveScript, holdArchiveWrite,
                                [this, month, envelopeJson] { return archives.write(month, envelopeJson); });
        co_return co_await std::move(calling);
    }

private:
    // One call as its script says: takes the next step (answer when the script is empty), waits
    // for `hold`, then fails, answers the scripted text, or stores through `store` and answers or
    // loses the answer.
    static QCoro::Task<ResponseBody> scripted(std::deque<Scripted>& script, QPointer<Gate> hold,
                                              std::function<ResponseBody()> store)
    {
        Scripted next;
        if (!script.empty()) {
            next = script.front();
            script.pop_front();
        }
        if (hold) {
            auto opening = qCoro(hold.data(), &Gate::opened);
            co_await std::move(opening);
        }
        switch (next.step) {
        case Step::fail:
            throw AccountFailure(next.code);
        case Step::answerText:
            co_return ResponseBody::parseObject(next.text);
        case Step::storeThenFail:
            store();
            throw AccountFailure(next.code);
        case Step::answer:
            break;
        }
        co_return store();
    }

    std::string readText() const
    {
        if (!envelope) {
            return "{\"revision\":" + std::to_string(revision) + ",\"envelope\":null}";
        }
        return "{\"revision\":" + std::to_string(revision) + ",\"envelope\":" + *envelope + "}";
    }

    // The service's rules: a known request id answers its revision again (same payload) or
    // conflicts; otherwise the expected revision must be the stored one.
    std::int64_t apply(const QString& requestId, std::int64_t expected, const std::string& env)
    {
        if (const auto it = requests.find(requestId); it != requests.end()) {
            if (it->second != env) {
                throw AccountFailure("REQUEST_PAYLOAD_CONFLICT");
            }
            return expected + 1;
        }
        if (expected != revision) {
            throw AccountFailure("REVISION_CONFLICT");
        }
        requests[requestId] = env;
        store(expected + 1, env);
        return revision;
    }
};

} // namespace korvila::test
