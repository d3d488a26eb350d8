#include "account/NativeAccountTransport.h"

#include "account/AccountFailure.h"
#include "account/Completion.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <string_view>

namespace korvila {

using account_detail::Completion;

namespace {

// The monthly archives: the list and writes, and the read of one month.
bool isArchivePath(const QString& path)
{
    return path == QLatin1String("/api/vault/archives") ||
           path.startsWith(QLatin1String("/api/vault/archives/"));
}

// Error bodies are kept only on these paths and only with these codes; everything else in an
// error body is dropped so that nothing the client does not understand travels further.
bool keepsErrorCode(const QString& path)
{
    static const std::array<QString, 6> paths = {
        QStringLiteral("/auth/register"),        QStringLiteral("/auth/resendConfirmationEmail"),
        QStringLiteral("/auth/forgotPassword"),  QStringLiteral("/auth/verifyCode"),
        QStringLiteral("/api/vault/enrollment"), QStringLiteral("/api/vault/ledger"),
    };
    return std::find(paths.begin(), paths.end(), path) != paths.end() || isArchivePath(path);
}

bool isKeptCode(std::string_view code)
{
    static constexpr std::array<std::string_view, 15> codes = {
        accountCodes::VAULT_NOT_READY,
        accountCodes::BUSINESS_NOT_CONFIGURED,
        accountCodes::VAULT_ENROLLMENT_CONFLICT,
        accountCodes::LEGACY_VAULT_REQUIRES_MIGRATION,
        accountCodes::INVALID_ENROLLMENT,
        accountCodes::ENROLLMENT_REQUIRED,
        accountCodes::REVISION_CONFLICT,
        accountCodes::REQUEST_PAYLOAD_CONFLICT,
        accountCodes::INVALID_LEDGER,
        accountCodes::EMAIL_NOT_CONFIGURED,
        accountCodes::EMAIL_DELIVERY_FAILED,
        accountCodes::INVALID_VERIFICATION_CODE,
        accountCodes::ARCHIVE_CONFLICT,
        accountCodes::ARCHIVE_NOT_FOUND,
        accountCodes::INVALID_ARCHIVE,
    };
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Errors that mean no complete HTTP answer arrived, whatever status line may have come before
// (a connection closed mid-body still has a status). Qt also reports many HTTP statuses as
// errors (400 as an "invalid operation", 407 as a proxy error ...); for those the status decides.
std::optional<std::string> exchangeFailure(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply;
    switch (error) {
    case E::SslHandshakeFailedError:
        return std::string(accountCodes::SECURE_CONNECTION_FAILED);
    case E::TimeoutError:
        return std::string(accountCodes::CONNECTION_TIMEOUT);
    case E::RemoteHostClosedError:
    case E::OperationCanceledError:
    case E::ProtocolFailure:
        return std::string(accountCodes::CONNECTION_FAILED);
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::UnknownProxyError:
        return std::string(accountCodes::SERVER_UNREACHABLE);
    default:
        return std::nullopt;
    }
}

// An error without any HTTP status: socket-level errors are the server being out of reach, the
// rest is the HTTP exchange going wrong.
std::string failureWithoutStatus(QNetworkReply::NetworkError error)
{
    if (const auto failure = exchangeFailure(error)) {
        return *failure;
    }
    const int value = static_cast<int>(error);
    return value >= 1 && value <= 199 ? std::string(accountCodes::SERVER_UNREACHABLE)
                                      : std::string(accountCodes::CONNECTION_FAILED);
}

} // namespace

struct NativeAccountTransport::Exchange : std::enable_shared_from_this<Exchange>
{
    NativeAccountTransport* owner = nullptr;
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> timer;
    QString path;
    qsizetype cap = 0;
    QByteArray buffer;
    std::optional<std::string> abortCode;
    bool finishing = false;
    std::optional<AccountResponse> response;
    std::shared_ptr<Completion> completion = Completion::create();

    void readAvailable()
    {
        while (!abortCode && reply && reply->bytesAvailable() > 0) {
            const qint64 want = std::min<qint64>(reply->bytesAvailable(), 64 * 1024);
            const QByteArray chunk = reply->read(want);
            if (chunk.isEmpty()) {
                break;
            }
            if (buffer.size() + chunk.size() > cap) {
                abortWith(accountCodes::INVALID_SERVER_RESPONSE);
                return;
            }
            buffer.append(chunk);
        }
    }

    void abortWith(std::string_view code)
    {
        if (!abortCode) {
            abortCode = std::string(code);
        }
        if (reply) {
            reply->abort();
        }
        finish();
    }

    AccountResponse classify()
    {
        if (const auto failure = exchangeFailure(reply->error())) {
            throw AccountFailure(*failure);
        }
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid()) {
            throw AccountFailure(failureWithoutStatus(reply->error()));
        }
        const int status = statusValue.toInt();
        if (status >= 200 && status <= 299) {
            if (buffer.isEmpty()) {
                return AccountResponse(status, ResponseBody());
            }
            return AccountResponse(status, ResponseBody::parseObject(buffer.toStdString()));
        }
        if (keepsErrorCode(path) && !buffer.isEmpty()) {
            try {
                const auto parsed = ResponseBody::parseObject(buffer.toStdString());
                const auto code = parsed.code();
                if (code && isKeptCode(*code)) {
                    return AccountResponse(status, ResponseBody::withCode(*code));
                }
            } catch (const AccountFailure&) {
                // An undecodable error body carries no code; the status alone decides.
            }
        }
        return AccountResponse(status, ResponseBody());
    }

    void finish()
    {
        if (finishing) {
            return;
        }
        finishing = true;
        auto self = shared_from_this();
        if (!abortCode) {
            readAvailable();
        }
        std::exception_ptr error;
        if (abortCode) {
            error = std::make_exception_ptr(AccountFailure(*abortCode));
        } else {
            try {
                response = classify();
            } catch (...) {
                // Handed to the waiting caller through the completion below.
                error = std::current_exception();
            }
        }
        buffer.clear();
        if (timer) {
            timer->stop();
        }
        if (reply) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->deleteLater();
        }
        if (owner) {
            owner->open_.erase(self);
            owner = nullptr;
        }
        if (error) {
            completion->fail(error);
        } else {
            completion->succeed();
        }
    }
};

NativeAccountTransport::NativeAccountTransport(std::chrono::milliseconds exchangeLimit)
    : manager_(std::make_unique<QNetworkAccessManager>()), exchangeLimit_(exchangeLimit)
{
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NativeAccountTransport::~NativeAccountTransport()
{
    close();
}

void NativeAccountTransport::close()
{
    closed_ = true;
    const auto open = open_;
    for (const auto& exchange : open) {
        exchange->abortWith(accountCodes::CLIENT_CLOSED);
    }
    open_.clear();
    manager_->clearConnectionCache();
}

QCoro::Task<AccountResponse> NativeAccountTransport::send(QByteArray method, QUrl url,
                                                          std::optional<std::string> body, Headers headers)
{
    if (closed_) {
        throw AccountFailure(accountCodes::CLIENT_CLOSED);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");

    auto exchange = std::make_shared<Exchange>();
    exchange->owner = this;
    exchange->path = url.path();
    // An archive is as large as the ledger it was cut from.
    exchange->cap = exchange->path == QLatin1String("/api/vault/ledger") || isArchivePath(exchange->path)
                        ? ledgerBodyCap
                        : bodyCap;

    // A POST without a body still says so ("Content-Length: 0"); a server may otherwise wait for
    // a body that never comes.
    QNetworkReply* reply =
        body || method != "GET"
            ? manager_->sendCustomRequest(request, method, QByteArray::fromStdString(body.value_or("")))
            : manager_->sendCustomRequest(request, method);
    exchange->reply = reply;
    // Qt keeps at most this much unread; the chunks are taken as they come.
    reply->setReadBufferSize(256 * 1024);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    exchange->timer = timer;
    open_.insert(exchange);

    // The connections hold the exchange alive until the reply finishes.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange] { exchange->readAvailable(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] { exchange->finish(); });
    QObject::connect(timer, &QTimer::timeout, reply,
                     [exchange] { exchange->abortWith(accountCodes::CONNECTION_TIMEOUT); });
    timer->start(exchangeLimit_);

    const auto completion = exchange->completion;
    co_await account_detail::untilDone(completion);
    co_return std::move(*exchange->response);
}

} // namespace korvila
