#pragma once
// A scriptable HTTP/1.1 peer on a loopback port, for what a well-behaved account service never
// does: redirects, oversized or malformed bodies, answers that never come, connections dropped
// mid-body, TLS with a certificate nobody trusts. Each request is answered by a handler; an
// answer can be held back until the test releases it, which lets a test act while the client
// waits.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <memory>

namespace korvila::test {

struct PeerRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct PeerReply
{
    enum class Mode
    {
        Answer,      // send status, headers and body, then close
        Hold,        // keep the answer until release()
        Silent,      // accept and never answer
        DropMidBody, // announce a longer body, send half, close
    };
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    Mode mode = Mode::Answer;

    static PeerReply json(int status, QByteArray body)
    {
        return PeerReply{status, std::move(body), {}, Mode::Answer};
    }
};

class TestPeer
{
public:
    using Handler = std::function<PeerReply(const PeerRequest&)>;

    // Plain HTTP; with certificate and key files (PEM), HTTPS.
    explicit TestPeer(Handler handler, const QString& certificateFile = {}, const QString& keyFile = {});
    ~TestPeer();

    quint16 port() const;
    // "http://127.0.0.1:<port>" (or https).
    QString address() const;

    const QList<PeerRequest>& requests() const { return requests_; }
    int count(const QByteArray& path) const;
    int heldCount() const { return static_cast<int>(held_.size()); }
    // Sends every held answer.
    void release();

private:
    struct Connection;
    void accept(QTcpSocket* socket);
    void process(Connection& connection);
    void answer(QTcpSocket* socket, const PeerReply& reply);

    Handler handler_;
    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QList<PeerRequest> requests_;
    QList<QPair<QPointer<QTcpSocket>, PeerReply>> held_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

// Runs the event loop until `done` holds or the time runs out; returns whether it held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A port on loopback where nothing listens (bound, then released).
quint16 closedPort();

} // namespace korvila::test
