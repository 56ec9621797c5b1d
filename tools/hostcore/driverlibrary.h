#ifndef KZM_HOST_DRIVERLIBRARY_H
#define KZM_HOST_DRIVERLIBRARY_H

#include <tarvello_kzm/exports.h>

#include <QtCore/QLibrary>
#include <QtCore/QString>

// The driver's entry points as function pointers, resolved by their plain
// names from a library loaded at run time. The types come from the
// prototypes in exports.h, so a changed signature fails to compile here.
struct DriverApi
{
    decltype(&::SetComInfo) SetComInfo = nullptr;
    decltype(&::FlashLocalRegister) FlashLocalRegister = nullptr;
    decltype(&::RegistCallBackFuncIntf) RegistCallBackFuncIntf = nullptr;
    decltype(&::AddListReadVar) AddListReadVar = nullptr;
    decltype(&::AddListWriteVar) AddListWriteVar = nullptr;
    decltype(&::ComCommunication) ComCommunication = nullptr;
    decltype(&::DataCom) DataCom = nullptr;
    decltype(&::GetRegisterData) GetRegisterData = nullptr;
    decltype(&::SetRegisterData) SetRegisterData = nullptr;
    decltype(&::ReCreatReadVarList) ReCreatReadVarList = nullptr;
    decltype(&::AddListOnceReadVar) AddListOnceReadVar = nullptr;
    decltype(&::CheckAddrCorrect) CheckAddrCorrect = nullptr;
    decltype(&::AddrStringToInt) AddrStringToInt = nullptr;
    decltype(&::AddrMutilCopy) AddrMutilCopy = nullptr;
};

// Loads the driver and resolves every entry point. The library stays loaded
// for the life of the process: the driver keeps the host's ComInfo pointer,
// and its one object must not be destroyed under a running session.
class DriverLibrary
{
public:
    // On failure *error says why: the loader's message, or the names of the
    // entry points the library lacks.
    bool load(const QString &path, QString *error);

    const DriverApi &api() const { return m_api; }
    QString path() const { return m_library.fileName(); }

private:
    QLibrary m_library;
    DriverApi m_api;
};

#endif
