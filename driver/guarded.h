#ifndef TARVELLO_KZM_GUARDED_H
#define TARVELLO_KZM_GUARDED_H

// Nothing may unwind into the host: an allocation failure inside Qt becomes
// the call's neutral result instead. On Windows this needs the C++ runtime
// as shared DLLs, so that an exception thrown inside Qt5Core.dll unwinds
// through the same runtime as the driver's.

template <typename Result, typename Call>
Result guarded(Result onFailure, Call call) noexcept
{
    try {
        return call();
    } catch (...) {
        return onFailure;
    }
}

template <typename Call>
void guarded(Call call) noexcept
{
    try {
        call();
    } catch (...) {
    }
}

#endif
