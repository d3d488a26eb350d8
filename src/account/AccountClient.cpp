/*
 * Signs in to an account service over HTTP, keeps the access and refresh tokens in memory and,
 * when asked to remember, stores them as a JSON record in a secure session store, turning every
 * refused answer into an AccountFailure code. Operations build a JSON body and go through
 * authorized(), which refreshes tokens close to expiry and then calls request(); request() sends
 * through the transport and maps non-2xx statuses. Each coroutine copies the shared alive_ flag
 * and the generation_ counter before it waits. After resuming, it checks them so that work from a
 * destroyed client, a closed client or an earlier session is dropped. Storage steps run one after
 * another through the storageTail_ chain, and concurrent refreshes share one in-flight completion.
 */
#include "account/AccountClient.h"

#include "account/Completion.h"
#include "platform/Logging.h"

#include "json/Json.h"
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace korvila {

using account_detail::Completion;
using account_detail::untilDone;

namespace {

// Upper bound on a stored record, in UTF-16 units of the QString, checked before any parsing.
constexpr std::size_t maxRecordLength = 65536;
constexpr qsizetype maxVerificationCodeLength = 8192;

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Built from pointer and size, so the view needs no terminating null.
QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

AccountFailure invalidResponse()
{
    return AccountFailure(accountCodes::INVALID_SERVER_RESPONSE);
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> options)
{
    return std::find(options.begin(), options.end(), value) != options.end();
}

// The failure code of a non-success answer: a code the service sent counts only on the paths and
// statuses it belongs to; otherwise the status alone decides.
std::string failureCodeFor(const QString& path, int status, const std::optional<std::string>& code)
{
    using namespace accountCodes;
    // A service code counts only when path, status and code all match one rule. For example,
    // "api/vault/archives/<month>" with 404 and ARCHIVE_NOT_FOUND keeps that code. The same code
    // with status 500 falls through to SERVICE_UNAVAILABLE, and REVISION_CONFLICT on "auth/login"
    // with 409 becomes ACCOUNT_CONFLICT.
    if (code) {
        const std::string_view c = *code;
        const bool emailPath = path == u"auth/register" || path == u"auth/resendConfirmationEmail" ||
                               path == u"auth/forgotPassword" || path == u"auth/verifyCode";
        const bool ledger = path == u"api/vault/ledger";
        const bool enrollment = path == u"api/vault/enrollment";
        // The prefix form also covers the per-month paths built by readArchive.
        const bool archive = path == u"api/vault/archives" || path.startsWith(u"api/vault/archives/");
        if (emailPath && status == 503 && isOneOf(c, {EMAIL_NOT_CONFIGURED, EMAIL_DELIVERY_FAILED})) {
            return *code;
        }
        if (path == u"auth/verifyCode" && status == 400 && c == INVALID_VERIFICATION_CODE) {
            return *code;
        }
        if ((ledger || enrollment || archive) && status == 409 &&
            isOneOf(c, {VAULT_NOT_READY, BUSINESS_NOT_CONFIGURED, VAULT_ENROLLMENT_CONFLICT,
                        LEGACY_VAULT_REQUIRES_MIGRATION})) {
            return *code;
        }
        if (ledger && status == 409 &&
            isOneOf(c, {ENROLLMENT_REQUIRED, REVISION_CONFLICT, REQUEST_PAYLOAD_CONFLICT})) {
            return *code;
        }
        if ((ledger && status == 400 && c == INVALID_LEDGER) ||
            (enrollment && status == 400 && c == INVALID_ENROLLMENT)) {
            return *code;
        }
        if (archive &&
            ((status == 409 && isOneOf(c, {ENROLLMENT_REQUIRED, ARCHIVE_CONFLICT})) ||
             (status == 404 && c == ARCHIVE_NOT_FOUND) || (status == 400 && c == INVALID_ARCHIVE))) {
            return *code;
        }
    }
    // Every 3xx status is reported as a refused redirect before the switch, whatever code came
    // with it.
    if (status >= 300 && status <= 399) {
        return std::string(REDIRECT_NOT_ALLOWED);
    }
    switch (status) {
    case 400:
        return std::string(INPUT_NOT_ACCEPTED);
    case 401:
        return std::string(AUTHENTICATION_REQUIRED);
    case 403:
        return std::string(SESSION_REVOKED);
    case 409:
        return std::string(ACCOUNT_CONFLICT);
    case 429:
        return std::string(TOO_MANY_ATTEMPTS);
    // Covers 5xx and any other unlisted status, such as 404 outside the archive rule.
    default:
        return std::string(SERVICE_UNAVAILABLE);
    }
}

// Returns an empty code for any non-AccountFailure exception, so callers that look up the code see
// no match.
std::string codeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountFailure& failure) {
        return failure.code();
    } catch (...) {
        // Not an account failure (a store or a parse): it has no code of ours.
        return {};
    }
}

using CleanUp = std::function<QCoro::Task<>(const std::exception_ptr&)>;

// Awaits `work`; when it fails, awaits `cleanUp` with the failure and then rethrows it unchanged
// (unless the clean-up fails itself, whose failure then wins). The clean-up is where a failed
// operation of this client drops what it must not leave behind.
template <typename T> QCoro::Task<T> cleanUpOnFailure(QCoro::Task<T> work, CleanUp cleanUp)
{
    std::exception_ptr failure;
    // optional<void> is not allowed, so a void task keeps an unused bool slot.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
        } else {
            result = co_await std::move(work);
        }
    } catch (...) {
        // Handled below, after the clean-up, which may itself wait.
        failure = std::current_exception();
    }
    // The order is log, await the clean-up, then rethrow the original. If the clean-up throws, its
    // exception leaves this coroutine first and the original is lost.
    if (failure) {
        qCInfo(logAccount) << "account call failed:" << loggedCode(failure).c_str();
        auto cleaning = cleanUp(failure);
        co_await std::move(cleaning);
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*result);
    }
}

// "2026-03-01T08:15:30.123456Z": the instant in UTC with microseconds.
QString formatInstant(AccountInstant instant)
{
    using namespace std::chrono;
    // floor, not truncation, gives the preceding UTC midnight also for instants before the epoch,
    // so the time-of-day stays in 0..24h.
    const auto day = floor<days>(instant);
    const year_month_day date(day);
    const hh_mm_ss<microseconds> time(instant - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    QString result = QString::fromLatin1(text);
    // The fraction goes before the final "Z", zero-padded to six digits. 4500 microseconds into
    // the second gives "...:30.004500Z".
    result.insert(result.size() - 1,
                  QStringLiteral(".%1").arg(time.subseconds().count(), 6, 10, QLatin1Char('0')));
    return result;
}

// Reads the form formatInstant writes (1 to 9 fraction digits, kept to microseconds); the text must
// be in UTC and say so with "Z".
std::optional<AccountInstant> parseInstant(const QString& text)
{
    using namespace std::chrono;
    // Compiled once and shared by all calls.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const year_month_day date{year(match.captured(1).toInt()), month(match.captured(2).toUInt()),
                              day(match.captured(3).toUInt())};
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // date.ok() refuses month 13 or a day past the month's end. A seconds field of 60 is refused
    // as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    QString fraction = match.captured(7);
    // Pads or cuts to six digits. "5" gives 500000 µs, "123456789" gives 123456 µs, and no
    // fraction gives "000000", which is 0.
    fraction = fraction.leftJustified(6, QLatin1Char('0')).left(6);
    return AccountInstant(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) +
           microseconds(fraction.toLongLong());
}

// Accepts only the 8-4-4-4-12 hex layout in either case, with no braces.
bool isUuidForm(std::string_view text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(qstring(text)).hasMatch();
}

std::optional<QString> nonEmptyString(const std::optional<json::Value>& value)
{
    // An absent value, a non-string value and an empty string all give nullopt.
    if (!value || !value->isString() || value->asString().empty()) {
        return std::nullopt;
    }
    return qstring(value->asString());
}

// Copies the JSON object text `objectJson` into the writer; anything but an object is a
// programming error of the caller.
void writeObjectText(json::Writer& writer, const std::string& objectJson, const char* what)
{
    // Text that does not parse throws from the parser; this function lets that exception pass.
    const auto document = json::Document::parse(objectJson);
    if (!document.root().isObject()) {
        throw std::invalid_argument(std::string(what) + " must be a JSON object");
    }
    writer.value(document.root());
}

} // namespace

// Four digits, a dash, then a month from 01 to 12. A month part of 00 or 13 is refused.
bool isArchiveMonth(const QString& month)
{
    // Anchored at both ends: "$" alone would let a trailing line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-(0[1-9]|1[0-2])")));
    return pattern.match(month).hasMatch();
}

// Requires a non-empty email and a present "business" key. A null business means no business
// account. An object needs a UUID-form id, a name that is not blank after trimming and a boolean
// vaultProvisioned; anything else is an invalid response.
AccountProfile parseProfile(const ResponseBody& body)
{
    const auto email = nonEmptyString(body.find("email"));
    const auto business = body.find("business");
    if (!email || !business) {
        throw invalidResponse();
    }
    if (business->isNull()) {
        return AccountProfile(*email, std::nullopt);
    }
    if (!business->isObject()) {
        throw invalidResponse();
    }
    const auto id = business->find("id");
    const auto name = business->find("name");
    const auto provisioned = business->find("vaultProvisioned");
    if (!id || !id->isString() || !isUuidForm(id->asString()) || !name || !name->isString() ||
        qstring(name->asString()).trimmed().isEmpty() || !provisioned || !provisioned->isBool()) {
        throw invalidResponse();
    }
    return AccountProfile(
        *email, BusinessAccount(qstring(id->asString()), qstring(name->asString()), provisioned->asBool()));
}

// storageTail_ starts finished so the first queued storage step has nothing to wait for.
AccountClient::AccountClient(const QString& address, std::shared_ptr<SecureAccountSessionStore> sessionStore,
                             Options options)
    : sessionStore_(std::move(sessionStore)), clock_(std::move(options.clock)),
      storageTail_(Completion::finished())
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !validateEndpoint(url)) {
        throw AccountFailure(accountCodes::INVALID_SERVER_ADDRESS);
    }
    // validateEndpoint already limits the path to empty or "/", so resolving "/" only normalises
    // it to the root.
    base_ = url.resolved(QUrl(QStringLiteral("/")));
    transport_ = std::make_unique<NativeAccountTransport>(options.exchangeLimit);
}

// alive_ is cleared before transport_->close() so that exchanges aborted by the close resume, see
// the dead flag and report CLIENT_CLOSED without reading members.
AccountClient::~AccountClient()
{
    // Waiting coroutines resumed by the aborts below see the token and leave the object alone.
    *alive_ = false;
    ++generation_;
    closed_ = true;
    tokens_.reset();
    transport_->close();
}

bool AccountClient::validateEndpoint(const QUrl& address)
{
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty() ||
        !address.userInfo().isEmpty() || address.authority().contains(QLatin1Char('@')) ||
        address.hasQuery() || address.hasFragment()) {
        return false;
    }
    const QString scheme = address.scheme().toLower();
    const QString host = address.host().toLower();
    // QUrl::host() gives an IPv6 address without brackets, so "::1" compares directly.
    const bool local = host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
    if (scheme != u"https" && !(scheme == u"http" && local)) {
        return false;
    }
    const QString path = address.path();
    return path.isEmpty() || path == u"/";
}

QString AccountClient::baseText(const QUrl& address)
{
    return address.resolved(QUrl(QStringLiteral("/"))).toString(QUrl::FullyEncoded);
}

// An injected clock wins. Otherwise system time is floored to microseconds, the precision
// formatInstant writes and parseInstant reads back.
AccountInstant AccountClient::now() const
{
    if (clock_) {
        return clock_();
    }
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// The paths used here have no leading slash and base_ ends in "/", so "auth/login" resolves to
// "<base>auth/login".
QUrl AccountClient::endpoint(const QString& path) const
{
    return base_.resolved(QUrl(path));
}

void AccountClient::ensureCurrent(const Alive& alive, std::uint64_t generation) const
{
    // The alive check comes first, so closed_ and generation_ are read only while the object still
    // exists.
    if (!*alive || closed_ || generation_ != generation) {
        throw AccountFailure(accountCodes::SESSION_CHANGED);
    }
}

// ---- exchanges -------------------------------------------------------------------------------

QCoro::Task<ResponseBody> AccountClient::request(QByteArray method, QString path,
                                                 std::optional<std::string> body,
                                                 std::optional<QString> token)
{
    if (closed_) {
        throw AccountFailure(accountCodes::CLIENT_CLOSED);
    }
    // Copied before the await; the shared flag outlives the client and is the only thing checked
    // first after resuming.
    const Alive alive = alive_;
    NativeAccountTransport::Headers headers{{"Accept", "application/json"}};
    if (token) {
        headers.append({"Authorization", "Bearer " + token->toUtf8()});
    }
    std::optional<AccountResponse> response;
    std::exception_ptr failure;
    try {
        auto sending = transport_->send(method, endpoint(path), std::move(body), std::move(headers));
        response = co_await std::move(sending);
    } catch (...) {
        // Rethrown below, or replaced by the closing that caused it.
        failure = std::current_exception();
    }
    if (failure) {
        // An exchange aborted because the client closed reports the closing, not the abort.
        if (!*alive || closed_) {
            throw AccountFailure(accountCodes::CLIENT_CLOSED);
        }
        std::rethrow_exception(failure);
    }
    const int status = response->status();
    // Only 2xx returns a body; every other status throws the code chosen by failureCodeFor from
    // this path, status and the body's code.
    if (status >= 200 && status <= 299) {
        co_return response->body();
    }
    throw AccountFailure(failureCodeFor(path, status, response->body().code()));
}

QCoro::Task<ResponseBody> AccountClient::authorized(QByteArray method, QString path,
                                                    std::optional<std::string> body)
{
    // If expiresAt is T, a refresh runs once now() reaches T minus refreshMargin, before the
    // access token is read.
    const Alive alive = alive_;
    if (!tokens_) {
        throw AccountFailure(accountCodes::AUTHENTICATION_REQUIRED);
    }
    const std::uint64_t generation = generation_;
    if (now() >= tokens_->expiresAt() - refreshMargin) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    // The refresh may have ended the session (tokens_ reset) or a sign-in or sign-out may have
    // moved the generation while it ran.
    if (!*alive || generation_ != generation || !tokens_) {
        throw AccountFailure(accountCodes::SESSION_CHANGED);
    }
    auto requesting = request(method, path, std::move(body), tokens_->accessToken());
    auto guarded =
        cleanUpOnFailure(std::move(requesting), [this, alive, generation](const std::exception_ptr& failure) {
            return endSessionIfRefused(alive, generation, codeOf(failure));
        });
    ResponseBody result = co_await std::move(guarded);
    // A successful answer that arrives after the session changed is still refused, so stale data
    // never reaches the caller.
    ensureCurrent(alive, generation);
    co_return result;
}

QCoro::Task<> AccountClient::endSessionIfRefused(Alive alive, std::uint64_t generation, std::string code)
{
    ensureCurrent(alive, generation);
    // A refused token ends the session here; the call is not retried with a refresh.
    if (isSignedOut(code)) {
        auto ending = endSession(generation);
        co_await std::move(ending);
    }
}

QCoro::Task<> AccountClient::endSessionIfCurrent(Alive alive, std::uint64_t generation)
{
    if (*alive && generation_ == generation) {
        auto ending = endSession(generation);
        co_await std::move(ending);
    }
}

// The first caller creates the completion and starts runRefresh without awaiting its task; it
// waits on the completion instead. Callers arriving meanwhile wait on the same completion and get
// the same success or failure.
QCoro::Task<> AccountClient::refresh()
{
    if (!refreshInFlight_) {
        auto flight = Completion::create();
        refreshInFlight_ = flight;
        runRefresh(flight);
        co_await untilDone(flight);
        co_return;
    }
    co_await untilDone(refreshInFlight_);
}

QCoro::Task<> AccountClient::runRefresh(std::shared_ptr<Completion> flight)
{
    const Alive alive = alive_;
    std::exception_ptr failure;
    try {
        auto refreshing = refreshOnce();
        co_await std::move(refreshing);
    } catch (...) {
        // Handed to every caller waiting on this refresh.
        failure = std::current_exception();
    }
    // Cleared before the flight settles, so a waiter that resumes and needs another refresh starts
    // a new flight. The identity check keeps a newer flight from being cleared.
    if (*alive && refreshInFlight_ == flight) {
        refreshInFlight_.reset();
    }
    if (failure) {
        flight->fail(failure);
    } else {
        flight->succeed();
    }
}

QCoro::Task<> AccountClient::refreshOnce()
{
    const Alive alive = alive_;
    if (!tokens_) {
        throw AccountFailure(accountCodes::AUTHENTICATION_REQUIRED);
    }
    const std::uint64_t generation = generation_;
    // A failed refresh always ends the session of this client.
    auto refreshing = replaceTokens(alive, generation);
    auto guarded =
        cleanUpOnFailure(std::move(refreshing), [this, alive, generation](const std::exception_ptr&) {
            return endSessionIfCurrent(alive, generation);
        });
    co_await std::move(guarded);
}

// The refresh token goes in the body and the request carries no Authorization header.
// ensureCurrent after the answer keeps a stale response from overwriting newer tokens; the new
// tokens are then saved if the session is remembered.
QCoro::Task<> AccountClient::replaceTokens(Alive alive, std::uint64_t generation)
{
    json::Writer writer;
    writer.beginObject().key("refreshToken").string(utf8(tokens_->refreshToken())).endObject();
    auto requesting = request("POST", QStringLiteral("auth/refresh"), writer.take(), std::nullopt);
    const auto body = co_await std::move(requesting);
    ensureCurrent(alive, generation);
    tokens_ = parseTokens(body);
    auto saving = saveSession(generation);
    co_await std::move(saving);
}

Tokens AccountClient::parseTokens(const ResponseBody& body) const
{
    const auto type = body.find("tokenType");
    const auto access = nonEmptyString(body.find("accessToken"));
    const auto refresh = nonEmptyString(body.find("refreshToken"));
    const auto expiresIn = body.find("expiresIn");
    // tokenType must be exactly "Bearer", and large unsigned expiresIn values are refused before
    // asInt64 is read.
    if (!type || !type->isString() || type->asString() != "Bearer" || !access || !refresh || !expiresIn ||
        !expiresIn->isInteger() || expiresIn->isLargeUnsigned()) {
        throw invalidResponse();
    }
    const std::int64_t seconds = expiresIn->asInt64();
    // Lifetime limited to 1..3600 seconds. expiresIn 900 gives expiresAt = local now() + 15
    // minutes, measured from when the answer is parsed.
    if (seconds < 1 || seconds > 3600) {
        throw invalidResponse();
    }
    return Tokens(*access, *refresh, now() + std::chrono::seconds(seconds));
}

// ---- operations ------------------------------------------------------------------------------

QCoro::Task<AccountProfile> AccountClient::signIn(QString email, QString password, bool remember)
{
    const Alive alive = alive_;
    // Bumping the generation first makes every in-flight refresh, save or call from the previous
    // session stale before anything waits.
    const std::uint64_t generation = ++generation_;
    tokens_.reset();
    remember_ = remember;
    // The old record goes first: a failing store ends the sign-in before anything is sent.
    auto storing = queueStorage(std::nullopt, generation);
    co_await std::move(storing);
    // A sign-in, sign-out or restore started while the old record was being removed aborts this
    // one with SESSION_CHANGED.
    ensureCurrent(alive, generation);
    json::Writer writer;
    // The email is trimmed; the password is sent exactly as given.
    writer.beginObject().key("email").string(utf8(email.trimmed())).key("password").string(utf8(password));
    writer.endObject();
    auto requesting = request("POST", QStringLiteral("auth/login"), writer.take(), std::nullopt);
    const auto body = co_await std::move(requesting);
    ensureCurrent(alive, generation);
    tokens_ = parseTokens(body);
    auto loading = profileSaved(generation);
    // If loading the profile or saving the record fails, the clean-up drops the tokens and removes
    // the record, but only while this sign-in is still current.
    auto guarded = cleanUpOnFailure(std::move(loading), [this, alive, generation](const std::exception_ptr&) {
        return endSessionIfCurrent(alive, generation);
    });
    AccountProfile profile = co_await std::move(guarded);
    co_return profile;
}

// The record is saved only after api/account has accepted the new tokens.
QCoro::Task<AccountProfile> AccountClient::profileSaved(std::uint64_t generation)
{
    auto loading = account();
    AccountProfile profile = co_await std::move(loading);
    auto saving = saveSession(generation);
    co_await std::move(saving);
    co_return profile;
}

// Unauthenticated and stateless; 503 with an email code passes through failureCodeFor for this
// path.
QCoro::Task<> AccountClient::registerAccount(QString email, QString password)
{
    json::Writer writer;
    writer.beginObject().key("email").string(utf8(email.trimmed())).key("password").string(utf8(password));
    writer.endObject();
    auto requesting = request("POST", QStringLiteral("auth/register"), writer.take(), std::nullopt);
    co_await std::move(requesting);
}

QCoro::Task<> AccountClient::resendConfirmation(QString email)
{
    json::Writer writer;
    writer.beginObject().key("email").string(utf8(email.trimmed())).endObject();
    auto requesting =
        request("POST", QStringLiteral("auth/resendConfirmationEmail"), writer.take(), std::nullopt);
    co_await std::move(requesting);
}

QCoro::Task<> AccountClient::confirmEmailCode(QString code)
{
    const QString trimmed = code.trimmed();
    // Checked before sending: more than maxVerificationCodeLength UTF-16 units, or no fixed
    // prefix, fails with the same code the service uses for a rejected code.
    if (trimmed.size() > maxVerificationCodeLength || !trimmed.startsWith(QLatin1String("KVE1."))) {
        throw AccountFailure(accountCodes::INVALID_VERIFICATION_CODE);
    }
    json::Writer writer;
    writer.beginObject().key("code").string(utf8(trimmed)).endObject();
    auto requesting = request("POST", QStringLiteral("auth/verifyCode"), writer.take(), std::nullopt);
    co_await std::move(requesting);
}

QCoro::Task<> AccountClient::forgotPassword(QString email)
{
    json::Writer writer;
    writer.beginObject().key("email").string(utf8(email.trimmed())).endObject();
    auto requesting = request("POST", QStringLiteral("auth/forgotPassword"), writer.take(), std::nullopt);
    co_await std::move(requesting);
}

QCoro::Task<> AccountClient::resetPassword(QString email, QString resetCode, QString newPassword)
{
    // Captured before the request so the local sign-out afterwards can tell whether the client
    // still exists.
    const Alive alive = alive_;
    json::Writer writer;
    // Only the email is trimmed; the reset code and new password are sent as given.
    writer.beginObject()
        .key("email")
        .string(utf8(email.trimmed()))
        .key("resetCode")
        .string(utf8(resetCode))
        .key("newPassword")
        .string(utf8(newPassword))
        .endObject();
    auto requesting = request("POST", QStringLiteral("auth/resetPassword"), writer.take(), std::nullopt);
    co_await std::move(requesting);
    // Every session of the account ended on the service; this one ends here too.
    auto leaving = signOutLocalIfAlive(alive);
    co_await std::move(leaving);
}

QCoro::Task<AccountProfile> AccountClient::account()
{
    auto calling = authorized("GET", QStringLiteral("api/account"), std::nullopt);
    const auto body = co_await std::move(calling);
    co_return parseProfile(body);
}

// Two authorized calls: the setup, then a fresh profile read. Generation checks happen inside
// authorized; here only destruction is checked between them.
QCoro::Task<AccountProfile> AccountClient::setupBusiness(QString name)
{
    const Alive alive = alive_;
    json::Writer writer;
    writer.beginObject().key("name").string(utf8(name.trimmed())).endObject();
    auto calling = authorized("POST", QStringLiteral("api/account/business"), writer.take());
    co_await std::move(calling);
    if (!*alive) {
        throw AccountFailure(accountCodes::SESSION_CHANGED);
    }
    auto loading = account();
    co_return co_await std::move(loading);
}

QCoro::Task<> AccountClient::signOutAll()
{
    const Alive alive = alive_;
    // The local session ends whatever the service said; its own failure (the store) wins.
    auto signingOut = authorized("POST", QStringLiteral("api/account/logout-all"), std::nullopt);
    // The clean-up signs out locally; if that fails (the store), its failure replaces the
    // service's. On success the same local sign-out runs below.
    auto guarded = cleanUpOnFailure(std::move(signingOut), [this, alive](const std::exception_ptr&) {
        return signOutLocalIfAlive(alive);
    });
    co_await std::move(guarded);
    auto leaving = signOutLocalIfAlive(alive);
    co_await std::move(leaving);
}

// Throws SESSION_CHANGED instead of touching a destroyed client.
QCoro::Task<> AccountClient::signOutLocalIfAlive(Alive alive)
{
    if (!*alive) {
        throw AccountFailure(accountCodes::SESSION_CHANGED);
    }
    auto leaving = signOutLocal();
    co_await std::move(leaving);
}

QCoro::Task<ResponseBody> AccountClient::readLedger()
{
    auto calling = authorized("GET", QStringLiteral("api/vault/ledger"), std::nullopt);
    co_return co_await std::move(calling);
}

// The body holds request_id, expected_revision and envelope in that order. Envelope text that is
// not a JSON object throws before anything is sent.
QCoro::Task<ResponseBody> AccountClient::commitLedger(std::string envelopeJson, std::int64_t expectedRevision,
                                                      QString requestId)
{
    json::Writer writer;
    writer.beginObject()
        .key("request_id")
        .string(utf8(requestId))
        .key("expected_revision")
        .integer(expectedRevision);
    writer.key("envelope");
    writeObjectText(writer, envelopeJson, "envelope");
    writer.endObject();
    auto calling = authorized("POST", QStringLiteral("api/vault/ledger"), writer.take());
    co_return co_await std::move(calling);
}

QCoro::Task<ResponseBody> AccountClient::listArchives()
{
    auto calling = authorized("GET", QStringLiteral("api/vault/archives"), std::nullopt);
    co_return co_await std::move(calling);
}

QCoro::Task<ResponseBody> AccountClient::readArchive(QString month)
{
    // The month becomes part of the path: anything but "YYYY-MM" is refused before it is sent.
    if (!isArchiveMonth(month)) {
        throw AccountFailure(accountCodes::INPUT_NOT_ACCEPTED);
    }
    // The checked month is appended to the path, which failureCodeFor treats as an archive path.
    auto calling = authorized("GET", QStringLiteral("api/vault/archives/") + month, std::nullopt);
    co_return co_await std::move(calling);
}

QCoro::Task<ResponseBody> AccountClient::writeArchive(QString month, std::string envelopeJson)
{
    // Same month check as readArchive, although here the month travels in the body.
    if (!isArchiveMonth(month)) {
        throw AccountFailure(accountCodes::INPUT_NOT_ACCEPTED);
    }
    json::Writer writer;
    writer.beginObject().key("month").string(utf8(month)).key("envelope");
    writeObjectText(writer, envelopeJson, "envelope");
    writer.endObject();
    auto calling = authorized("POST", QStringLiteral("api/vault/archives"), writer.take());
    co_return co_await std::move(calling);
}

QCoro::Task<ResponseBody> AccountClient::readVaultEnrollment()
{
    auto calling = authorized("GET", QStringLiteral("api/vault/enrollment"), std::nullopt);
    co_return co_await std::move(calling);
}

// The bundle text must be a JSON object, as with the envelopes.
QCoro::Task<ResponseBody> AccountClient::initializeVaultEnrollment(std::string bundleJson)
{
    json::Writer writer;
    writer.beginObject().key("bundle");
    writeObjectText(writer, bundleJson, "bundle");
    writer.endObject();
    auto calling = authorized("POST", QStringLiteral("api/vault/enrollment"), writer.take());
    co_return co_await std::move(calling);
}

// The generation is bumped before the record removal is queued, so a save still pending for the
// old session is dropped. Clearing remember_ makes later saveSession calls return early.
QCoro::Task<> AccountClient::signOutLocal()
{
    const std::uint64_t generation = ++generation_;
    tokens_.reset();
    remember_ = false;
    auto storing = queueStorage(std::nullopt, generation);
    co_await std::move(storing);
}

// Synchronous and store-free: tokens go, but a remembered record stays stored. Exchanges aborted
// by the transport close report CLIENT_CLOSED from request().
void AccountClient::close()
{
    ++generation_;
    tokens_.reset();
    closed_ = true;
    transport_->close();
}

// ---- remembered session ----------------------------------------------------------------------

QCoro::Task<> AccountClient::queueStorage(std::optional<QString> value, std::uint64_t generation)
{
    const Alive alive = alive_;
    const auto store = sessionStore_;
    // The tail is swapped before waiting, so a step queued later waits on this one. If A and B are
    // queued in that order, B starts only after A's step succeeds, even when A's write failed.
    const auto previous = storageTail_;
    // The chain's tail is this step with its failure swallowed, so a failing step never fails
    // the steps queued after it.
    const auto step = Completion::create();
    storageTail_ = step;
    co_await untilDone(previous);

    std::exception_ptr failure;
    // A write whose generation has passed is dropped, so a late refresh cannot bring back a
    // session the user has left; a delete always runs.
    const bool dropped = value && (!*alive || closed_ || generation_ != generation);
    if (!dropped) {
        try {
            if (value) {
                auto writing = store->write(*value);
                co_await std::move(writing);
            } else {
                auto removing = store->remove();
                co_await std::move(removing);
            }
        } catch (...) {
            // Any failure of the platform store is this layer's storage failure.
            qCWarning(logAccount) << "remembered session store failed:" << loggedCode().c_str();
            failure = std::make_exception_ptr(AccountFailure(accountCodes::SECURE_STORAGE_UNAVAILABLE));
        }
    }
    // The step always succeeds so the chain continues; the failure reaches only the caller of this
    // step.
    step->succeed();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Tokens go at once; the removal waits its turn in the storage chain.
QCoro::Task<> AccountClient::endSession(std::uint64_t generation)
{
    tokens_.reset();
    try {
        auto storing = queueStorage(std::nullopt, generation);
        co_await std::move(storing);
    } catch (const AccountFailure&) {
        // The caller's own failure is what counts; a store that cannot delete the record now
        // leaves it to the next refused restore.
    }
}

QCoro::Task<> AccountClient::saveSession(std::uint64_t generation)
{
    // Returns early when the session is not remembered, has no tokens, or is already stale.
    if (!remember_ || !tokens_ || generation_ != generation) {
        co_return;
    }
    const Alive alive = alive_;
    auto storing = queueStorage(recordFor(*tokens_), generation);
    co_await std::move(storing);
    // If the generation moved during the write, the caller gets SESSION_CHANGED; a later removal
    // queued by the new generation still runs after this write.
    ensureCurrent(alive, generation);
}

// The record holds exactly v=1, server, access, refresh and expiresAt, the key set parseRecord
// insists on.
QString AccountClient::recordFor(const Tokens& tokens) const
{
    json::Writer writer;
    writer.beginObject()
        .key("v")
        .integer(1)
        .key("server")
        .string(utf8(baseAddress()))
        .key("access")
        .string(utf8(tokens.accessToken()))
        .key("refresh")
        .string(utf8(tokens.refreshToken()))
        .key("expiresAt")
        .string(utf8(formatInstant(tokens.expiresAt())))
        .endObject();
    return QString::fromStdString(writer.take());
}

std::optional<Tokens> AccountClient::parseRecord(const QString& text) const
{
    if (static_cast<std::size_t>(text.size()) > maxRecordLength) {
        return std::nullopt;
    }
    try {
        const auto document = json::Document::parse(utf8(text));
        const auto root = document.root();
        // Any extra or absent key refuses the record.
        if (!root.hasExactKeys({"v", "server", "access", "refresh", "expiresAt"})) {
            return std::nullopt;
        }
        const auto version = root.get("v");
        const auto server = root.get("server");
        const auto access = nonEmptyString(root.find("access"));
        const auto refresh = nonEmptyString(root.find("refresh"));
        const auto expiresAt = root.get("expiresAt");
        // The version must be 1 and the server must equal the current base address, so a record
        // written for another server is refused.
        if (!version.isInteger() || version.isLargeUnsigned() || version.asInt64() != 1 ||
            !server.isString() || qstring(server.asString()) != baseAddress() || !access || !refresh ||
            !expiresAt.isString()) {
            return std::nullopt;
        }
        const auto instant = parseInstant(qstring(expiresAt.asString()));
        if (!instant) {
            return std::nullopt;
        }
        // Any other exception from the JSON layer is not caught here and leaves the function.
        return Tokens(*access, *refresh, *instant);
    } catch (const json::ParseFailure&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<AccountProfile>> AccountClient::restoreSession()
{
    if (closed_) {
        throw AccountFailure(accountCodes::CLIENT_CLOSED);
    }
    const Alive alive = alive_;
    // Like signIn, the bump makes earlier in-flight work stale before the read.
    const std::uint64_t generation = ++generation_;
    tokens_.reset();
    const auto store = sessionStore_;

    // Every storage step queued so far finishes first (steps queued meanwhile too).
    for (;;) {
        const auto tail = storageTail_;
        co_await untilDone(tail);
        if (!*alive || storageTail_ == tail) {
            break;
        }
    }
    ensureCurrent(alive, generation);

    std::optional<QString> text;
    bool readFailed = false;
    try {
        auto reading = store->read();
        text = co_await std::move(reading);
    } catch (...) {
        // Any failure of the platform store is this layer's storage failure.
        qCWarning(logAccount) << "remembered session read failed:" << loggedCode().c_str();
        readFailed = true;
    }
    // A failed read leaves the stored record in place and reports only SECURE_STORAGE_UNAVAILABLE.
    if (readFailed) {
        throw AccountFailure(accountCodes::SECURE_STORAGE_UNAVAILABLE);
    }
    ensureCurrent(alive, generation);
    // No record means no remembered session: nullopt, with no failure.
    if (!text) {
        co_return std::nullopt;
    }
    auto tokens = parseRecord(*text);
    // An unreadable record is removed before SAVED_SESSION_INVALID is thrown; if the removal
    // fails, the storage failure is thrown instead.
    if (!tokens) {
        auto storing = queueStorage(std::nullopt, generation);
        co_await std::move(storing);
        throw AccountFailure(accountCodes::SAVED_SESSION_INVALID);
    }
    tokens_ = std::move(tokens);
    // A stored record means the session was remembered, so later refreshes save their tokens
    // again.
    remember_ = true;

    // A failed load drops the tokens; the record is deleted only where the call itself deletes
    // it (a refused token, a failed refresh).
    auto loading = account();
    auto guarded = cleanUpOnFailure(std::move(loading), [this, alive, generation](const std::exception_ptr&) {
        return dropTokensIfCurrent(alive, generation);
    });
    AccountProfile profile = co_await std::move(guarded);
    co_return std::optional<AccountProfile>(std::move(profile));
}

// Only the tokens go; the record stays unless the failing call itself removed it.
QCoro::Task<> AccountClient::dropTokensIfCurrent(Alive alive, std::uint64_t generation)
{
    if (*alive && generation_ == generation) {
        tokens_.reset();
    }
    co_return;
}

} // namespace korvila
