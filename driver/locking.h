#ifndef TARVELLO_KZM_LOCKING_H
#define TARVELLO_KZM_LOCKING_H

#include <QtCore/QMutex>

#if defined(__SANITIZE_THREAD__)
#  define KZM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define KZM_THREAD_SANITIZER 1
#  endif
#endif

#if defined(KZM_THREAD_SANITIZER)
#  include <sanitizer/tsan_interface.h>
#endif

// Holds one of the driver's mutexes for a scope. QtCore's contended path
// is not instrumented, so under ThreadSanitizer each lock and unlock is also
// announced to it; otherwise this is a plain QMutex lock.
class DriverLock
{
public:
    explicit DriverLock(QMutex &mutex) : m_mutex(mutex)
    {
#if defined(KZM_THREAD_SANITIZER)
        __tsan_mutex_pre_lock(&m_mutex, 0);
        m_mutex.lock();
        __tsan_mutex_post_lock(&m_mutex, 0, 0);
#else
        m_mutex.lock();
#endif
    }

    ~DriverLock()
    {
#if defined(KZM_THREAD_SANITIZER)
        __tsan_mutex_pre_unlock(&m_mutex, 0);
        m_mutex.unlock();
        __tsan_mutex_post_unlock(&m_mutex, 0);
#else
        m_mutex.unlock();
#endif
    }

    DriverLock(const DriverLock &) = delete;
    DriverLock &operator=(const DriverLock &) = delete;

private:
    QMutex &m_mutex;
};

#endif
