#pragma once
// The busy flag of one operation of a QObject: set (and `changed` called) when the scope starts,
// cleared (and `changed` called again) when it ends, however it ends, exceptions included. Made
// inside a coroutine it ends when the coroutine does; when the owner has been destroyed meanwhile
// the flag is left alone.

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

namespace korvila {

class BusyScope
{
public:
    BusyScope(QObject* owner, bool& flag, std::function<void()> changed = {})
        : owner_(owner), flag_(&flag), changed_(std::move(changed))
    {
        *flag_ = true;
        if (changed_) {
            changed_();
        }
    }
    ~BusyScope()
    {
        if (flag_ && owner_) {
            *flag_ = false;
            if (changed_) {
                changed_();
            }
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // The owner stays busy for good (it was disposed while the operation ran).
    void keep() { flag_ = nullptr; }

private:
    QPointer<QObject> owner_;
    bool* flag_;
    std::function<void()> changed_;
};

} // namespace korvila
