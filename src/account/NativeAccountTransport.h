#pragma once
// The HTTP layer of the account client. One long-lived QNetworkAccessManager; every exchange
// (connect, send, receive the whole body) runs under one time limit, redirects are never
// followed, the body is read in chunks and refused as soon as it would pass its cap, and every
// network failure becomes an AccountFailure code:
//   limit reached                      CONNECTION_TIMEOUT
//   TLS handshake failed               SECURE_CONNECTION_FAILED
//   socket-level failure (refused,
//   name not resolved, proxy, ...)     SERVER_UNREACHABLE
//   HTTP protocol failure (including
//   a connection closed mid-answer)    CONNECTION_FAILED
//   bad or oversized body              INVALID_SERVER_RESPONSE
//   aborted by close()                 CLIENT_CLOSED

#include "account/AccountResponse.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QNetworkAccessManager;

namespace korvila {

class NativeAccountTransport
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static constexpr std::chrono::milliseconds defaultExchangeLimit{15000};
    static constexpr qsizetype ledgerBodyCap = 12582912;
    static constexpr qsizetype bodyCap = 65536;

    explicit NativeAccountTransport(std::chrono::milliseconds exchangeLimit = defaultExchangeLimit);
    ~NativeAccountTransport();
    NativeAccountTransport(const NativeAccountTransport&) = delete;
    NativeAccountTransport& operator=(const NativeAccountTransport&) = delete;

    // `body` is compact JSON text (UTF-8) or none. Fails with AccountFailure.
    QCoro::Task<AccountResponse> send(QByteArray method, QUrl url, std::optional<std::string> body,
                                      Headers headers);

    // Aborts every open exchange and refuses new ones.
    void close();
    bool closed() const { return closed_; }

    struct Exchange;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::chrono::milliseconds exchangeLimit_;
    bool closed_ = false;
    std::set<std::shared_ptr<Exchange>> open_;
};

} // namespace korvila
