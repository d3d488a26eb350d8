#pragma once
// A wait that a test releases by hand: fakes and remotes hold a call on it until the test opens
// it, so the test can act (lock, dispose, call again, look at the screen) while the call waits.

#include <QObject>

namespace korvila::test {

class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

} // namespace korvila::test
