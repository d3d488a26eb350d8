/*
 * Provides two pools: a dedicated one for blocking work, created once, and Qt's global pool.
 */
#include "platform/Blocking.h"

namespace korvila {

QThreadPool* blockingPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // lives for the whole process
        p->setMaxThreadCount(16);
        // Idle threads are released after 30000 ms.
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

QThreadPool* computePool()
{
    return QThreadPool::globalInstance();
}

} // namespace korvila
