#ifndef KZM_FUZZ_FUZZDRIVER_H
#define KZM_FUZZ_FUZZDRIVER_H

#include "fuzzcheck.h"
#include "imagesnapshot.h"

#include "driver/testaccess.h"

#include <memory>

// A fresh driver object for one input, with its own settings record; both
// live on the heap so that the address sanitizer sees a write past either.
class FuzzDriver
{
public:
    FuzzDriver() : info(new ComInfo()), driver(new Tarvello_Kzm), m_known(new ImageSnapshot(access.localRegister))
    {
        driver->SetComInfo(info.get());
        driver->RegistCallBackFuncIntf(&checkNotification, kCallBackArg);
    }

    // The image as the last requireIntact() left it.
    const ImageSnapshot &known() const { return *m_known; }

    // What every call must leave intact: the areas it did not address, the
    // members in front of the image, and the limits of the lists. The
    // addressed areas' new bytes become the known ones.
    void requireIntact(AreaSet addressed)
    {
        m_known->requireUnchanged(access.localRegister, addressed, "no area changes that no call addressed");
        m_known->refresh(access.localRegister, addressed);
        Require(access.callBack == &checkNotification && access.callBackArg == kCallBackArg,
                "the members in front of the image keep their values");
        Require(access.WriteVarList.size() <= Tarvello_Kzm::kMaxQueuedVars, "write list within its limit");
        Require(access.OnceReadVarList.size() <= Tarvello_Kzm::kMaxQueuedVars, "one-time list within its limit");
        Require(access.SendList.size() <= 1, "at most one request in flight");
    }

    std::unique_ptr<ComInfo> info;
    std::unique_ptr<Tarvello_Kzm> driver;
    KzmTestAccess access{*driver};

private:
    static constexpr int kCallBackArg = 0x5A5A;

    static void KZM_CDECL checkNotification(int, int, int, int status)
    {
        Require(status == KzmNotifyDone || status == KzmNotifyAbandoned, "callback status is 1 or 2");
    }

    std::unique_ptr<ImageSnapshot> m_known;
};

#endif
