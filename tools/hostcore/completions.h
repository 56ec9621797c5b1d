#ifndef KZM_HOST_COMPLETIONS_H
#define KZM_HOST_COMPLETIONS_H

#include <tarvello_kzm/records.h>

// The driver's notifications of finished writes and one-time reads. The
// callback runs inside DataCom with the driver's list mutex held, so it only
// records the status; the host acts on it after DataCom has returned. It
// runs on the communication thread, the only thread that asks here, so the
// record needs no lock. One driver per process means one record.
namespace Completions {

// Handed to the driver in ComInfo::notifyTag; callbacks with another tag
// are not ours and are ignored.
constexpr int kNotifyTag = 0x4B5A;

CallBackFuncIntf callback();

// The status the driver reported for the variable (1 done, 2 abandoned),
// removing it from the record; 0 while none has come.
int take(int typeCode, int varId);

} // namespace Completions

#endif
