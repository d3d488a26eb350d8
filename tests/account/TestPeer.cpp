/*
 * Runs TestPeer, a small HTTP/1.1 server on a loopback ephemeral port, optionally over TLS, whose
 * replies come from a caller's handler. Each accepted socket gets a Connection that gathers bytes
 * until the headers and the Content-Length body are complete; the request is then recorded for
 * count() and handed to the handler, whose reply mode decides whether to answer now, hold the
 * socket until release(), stay silent, or cut the body halfway. Every full answer closes the
 * connection. waitUntil pumps the Qt event loop until a condition holds or time runs out.
 */
#include "TestPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

namespace korvila::test {

// State for one socket; once `answered` is set, later bytes are read but ignored, so each
// connection yields one request.
struct TestPeer::Connection
{
    // QPointer turns null if the socket is deleted elsewhere, which the destructor and release()
    // check.
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answered = false;
};

namespace {

// Codes not listed get the phrase "Status"; the numeric code on the status line still carries the
// meaning.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

TestPeer::TestPeer(Handler handler, const QString& certificateFile, const QString& keyFile)
    : handler_(std::move(handler)), tls_(!certificateFile.isEmpty())
{
    if (tls_) {
        QFile certFile(certificateFile);
        QFile keyPem(keyFile);
        if (!certFile.open(QIODevice::ReadOnly) || !keyPem.open(QIODevice::ReadOnly)) {
            qFatal("test peer: cannot read the certificate or key");
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        configuration.setPrivateKey(QSslKey(keyPem.readAll(), QSsl::Rsa, QSsl::Pem));
        // The peer does not ask the client for a certificate.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(configuration);
        // The client refusing the certificate ends the handshake; nothing to do here.
        QObject::connect(server.get(), &QSslServer::pendingConnectionAvailable, server.get(), [this] {
            // server_ is assigned only after this connect, but the lambda runs later, on a signal,
            // by which time it holds this server.
            while (auto* socket = server_->nextPendingConnection()) {
                accept(socket);
            }
        });
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
        QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
            while (auto* socket = server_->nextPendingConnection()) {
                accept(socket);
            }
        });
    }
    // Port 0 lets the system pick a free port, which port() and address() then report.
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        qFatal("test peer: cannot listen on loopback");
    }
}

TestPeer::~TestPeer()
{
    // accept() detached each socket from the server, so the peer deletes them itself.
    for (auto& connection : connections_) {
        if (connection->socket) {
            connection->socket->abort();
            delete connection->socket;
        }
    }
}

quint16 TestPeer::port() const
{
    return server_->serverPort();
}

QString TestPeer::address() const
{
    // The address has no trailing slash; callers append one when they need it.
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? u"https" : u"http").arg(port());
}

int TestPeer::count(const QByteArray& path) const
{
    int n = 0;
    for (const auto& request : requests_) {
        n += request.path == path ? 1 : 0;
    }
    return n;
}

void TestPeer::release()
{
    // The list is moved out first, so held_ is empty before any socket is answered.
    const auto held = std::move(held_);
    held_.clear();
    for (const auto& [socket, reply] : held) {
        if (socket) {
            PeerReply now = reply;
            // The stored reply was in Hold mode; forcing Answer sends it as a normal response.
            now.mode = PeerReply::Mode::Answer;
            answer(socket, now);
        }
    }
}

void TestPeer::accept(QTcpSocket* socket)
{
    // Unparented, the socket is owned through connections_ and outlives nothing else that could
    // delete it.
    socket->setParent(nullptr);
    connections_.push_back(std::make_unique<Connection>());
    Connection* connection = connections_.back().get();
    connection->socket = socket;
    // The Connection lives behind a unique_ptr, so its address stays valid as the vector grows.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { process(*connection); });
}

void TestPeer::process(Connection& connection)
{
    connection.buffer.append(connection.socket->readAll());
    if (connection.answered) {
        return;
    }
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    PeerRequest request;
    // Splitting on '\n' and trimming each part handles the CRLF line endings; header names are
    // lowercased for lookup.
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    // A missing Content-Length counts as 0. Example: headers ending at 100 with length 20 need 100
    // + 4 + 20 = 124 buffered bytes before the request is handled.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (connection.buffer.size() < headerEnd + 4 + length) {
        return;
    }
    request.body = connection.buffer.mid(headerEnd + 4, length);
    connection.answered = true;
    requests_.append(request);
    const PeerReply reply = handler_(request);
    switch (reply.mode) {
    case PeerReply::Mode::Answer:
        answer(connection.socket, reply);
        break;
    case PeerReply::Mode::Hold:
        held_.append({connection.socket, reply});
        break;
    case PeerReply::Mode::Silent:
        break;
    case PeerReply::Mode::DropMidBody: {
        // The head announces the full length but only half the body follows, e.g. 5 of 10 bytes,
        // before the connection closes.
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(reply.body.size()) + "\r\n\r\n";
        connection.socket->write(head + reply.body.left(reply.body.size() / 2));
        connection.socket->flush();
        connection.socket->disconnectFromHost();
        break;
    }
    }
}

void TestPeer::answer(QTcpSocket* socket, const PeerReply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        // A caller's Content-Type is detected case-insensitively; otherwise JSON is added.
        typed = typed || name.toLower() == "content-type";
    }
    if (!typed) {
        out += "Content-Type: application/json\r\n";
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // done() is checked before the deadline, so a condition already true returns true at once.
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        // Events are handled for up to 20 ms per turn, with a 1 ms sleep between turns.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

quint16 closedPort()
{
    // Returns a loopback port that was free a moment ago and that this probe no longer listens on.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace korvila::test
