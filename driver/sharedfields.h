#ifndef TARVELLO_KZM_SHAREDFIELDS_H
#define TARVELLO_KZM_SHAREDFIELDS_H

#include <QtCore/qglobal.h>

// ComInfo fields that the host and the driver read and write from different
// threads without a lock, by the host's design (cycleDone above all). Relaxed
// atomic access keeps each 32-bit value whole and tells race detectors that
// the sharing is intended; it costs nothing beyond a plain move on x86.
#if defined(_MSC_VER)
inline qint32 LoadShared(const qint32 &field) { return *static_cast<const volatile qint32 *>(&field); }
inline void StoreShared(qint32 &field, qint32 value) { *static_cast<volatile qint32 *>(&field) = value; }
#else
inline qint32 LoadShared(const qint32 &field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
inline void StoreShared(qint32 &field, qint32 value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }
#endif

#endif
