/*
 * Loads the driver library and fills DriverApi by looking up each exported name. load() checks
 * that the file exists, loads it, then resolves the symbols, and stops at the first of these
 * stages that fails, with the reason in *error. The lookups themselves run to the end, so one
 * message names every missing entry point.
 */
#include "driverlibrary.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace {

// Function is deduced from the slot, so the cast takes the type of the DriverApi member passed in.
// Nothing ties the name string to that member: the two must be kept in step by hand.
template <typename Function>
void resolveInto(QLibrary *library, const char *name, Function *slot, QStringList *missing)
{
    *slot = reinterpret_cast<Function>(library->resolve(name));
    if (!*slot)
        missing->append(QLatin1String(name));
}

} // namespace

bool DriverLibrary::load(const QString &path, QString *error)
{
    // QLibrary tries other names (libNAME.so) when a path fails and then
    // names the last one it tried, not the path given.
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("cannot load the driver %1: no such file (--driver takes the library's path)").arg(path);
        return false;
    }
    m_library.setFileName(path);
    if (!m_library.load()) {
        *error = QStringLiteral("cannot load the driver %1: %2").arg(path, m_library.errorString());
        return false;
    }
    QStringList missing;
    resolveInto(&m_library, "SetComInfo", &m_api.SetComInfo, &missing);
    resolveInto(&m_library, "FlashLocalRegister", &m_api.FlashLocalRegister, &missing);
    resolveInto(&m_library, "RegistCallBackFuncIntf", &m_api.RegistCallBackFuncIntf, &missing);
    resolveInto(&m_library, "AddListReadVar", &m_api.AddListReadVar, &missing);
    resolveInto(&m_library, "AddListWriteVar", &m_api.AddListWriteVar, &missing);
    resolveInto(&m_library, "ComCommunication", &m_api.ComCommunication, &missing);
    resolveInto(&m_library, "DataCom", &m_api.DataCom, &missing);
    resolveInto(&m_library, "GetRegisterData", &m_api.GetRegisterData, &missing);
    resolveInto(&m_library, "SetRegisterData", &m_api.SetRegisterData, &missing);
    resolveInto(&m_library, "ReCreatReadVarList", &m_api.ReCreatReadVarList, &missing);
    resolveInto(&m_library, "AddListOnceReadVar", &m_api.AddListOnceReadVar, &missing);
    resolveInto(&m_library, "CheckAddrCorrect", &m_api.CheckAddrCorrect, &missing);
    resolveInto(&m_library, "AddrStringToInt", &m_api.AddrStringToInt, &missing);
    resolveInto(&m_library, "AddrMutilCopy", &m_api.AddrMutilCopy, &missing);
    // Slots that did resolve stay set on this path, so only a true result means that every pointer
    // in m_api can be called.
    if (!missing.isEmpty()) {
        *error = QStringLiteral("the driver %1 lacks the entry point(s) %2")
                     .arg(path, missing.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}
