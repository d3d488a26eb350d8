#pragma once
// A small HTTP forwarding proxy on a loopback port, between the account client and the account
// service, that can misbehave on ledger commits (POST /api/vault/ledger): drop the answer after
// the service stored the commit, drop the request before it reaches the service, or hold it
// until the client gives up. Every other request passes. One request per connection: the proxy
// asks the service to close after answering, so the client opens a new connection next time.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace korvila::test {

class ForwardingProxy : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        pass,
        dropAnswer,  // forward, let the service answer, then cut the client off without the answer
        dropRequest, // cut the client off before anything reaches the service
        stall        // never forward and never answer
    };

    explicit ForwardingProxy(quint16 upstreamPort) : upstreamPort_(upstreamPort)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, &ForwardingProxy::accept);
    }

    quint16 port() const { return server_.serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }

    Mode commitMode = Mode::pass;
    int commitsSeen = 0;      // commit requests that reached the proxy
    int commitsForwarded = 0; // commit requests passed on to the service

private:
    void accept()
    {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            client->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            auto decided = std::make_shared<bool>(false);
            connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, decided] {
                buffer->append(client->readAll());
                if (*decided) {
                    return;
                }
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0) {
                    return;
                }
                const qsizetype total = headerEnd + 4 + contentLength(buffer->left(headerEnd));
                if (buffer->size() < total) {
                    return;
                }
                *decided = true;
                handle(client,
                       withConnectionClose(buffer->left(headerEnd), buffer->mid(headerEnd + 4, total)));
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    static qsizetype contentLength(const QByteArray& headers)
    {
        for (const QByteArray& line : headers.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-length:")) {
                return trimmed.mid(15).trimmed().toLongLong();
            }
        }
        return 0;
    }

    static QByteArray withConnectionClose(const QByteArray& headers, const QByteArray& body)
    {
        QByteArray out;
        for (const QByteArray& line : headers.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.toLower().startsWith("connection:")) {
                out += trimmed + "\r\n";
            }
        }
        return out + "Connection: close\r\n\r\n" + body;
    }

    void handle(QTcpSocket* client, const QByteArray& request)
    {
        const bool commit = request.startsWith("POST /api/vault/ledger ");
        const Mode mode = commit ? commitMode : Mode::pass;
        if (commit) {
            ++commitsSeen;
        }
        if (mode == Mode::dropRequest) {
            client->abort();
            return;
        }
        if (mode == Mode::stall) {
            return;
        }
        if (commit) {
            ++commitsForwarded;
        }
        auto* upstream = new QTcpSocket(this);
        QPointer<QTcpSocket> to(client);
        connect(upstream, &QTcpSocket::connected, upstream,
                [upstream, request] { upstream->write(request); });
        connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, to, mode] {
            const QByteArray answer = upstream->readAll();
            if (mode == Mode::pass && to) {
                to->write(answer);
            }
        });
        connect(upstream, &QTcpSocket::disconnected, upstream, [upstream, to, mode] {
            if (to) {
                if (mode == Mode::pass) {
                    to->disconnectFromHost();
                } else {
                    to->abort(); // the service stored it; the client never hears
                }
            }
            upstream->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
    }

    QTcpServer server_;
    quint16 upstreamPort_;
};

} // namespace korvila::test
