#include "comport.h"
#include "portnames.h"

#include <QtCore/QHash>

#include <iterator>

// In this order: initguid.h before devguid.h makes it define the ports
// class's GUID here.
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

namespace {

QString fromWide(const wchar_t *text)
{
    return QString::fromWCharArray(text);
}

// Every port Windows has a driver for, as Device Manager lists them:
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM holds one value per port, named after
// its kernel device (\Device\Serial0, \Device\VCP0) with the COM name as data.
QStringList registeredPortNames()
{
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = DWORD(std::size(valueName));
        wchar_t data[256] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);  // room for the terminator the registry may leave out
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE *>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const QString name = fromWide(data).trimmed();
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    RegCloseKey(key);
    return names;
}

QString deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA *device, DWORD property)
{
    wchar_t text[512] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, device, property, nullptr, reinterpret_cast<BYTE *>(text),
                                           sizeof text - sizeof(wchar_t), nullptr))
        return QString();
    return fromWide(text).trimmed();
}

// The "Ports (COM & LPT)" class's devices present, by their COM name:
// their friendly name ("USB Serial Port (COM5)") and maker.
QHash<QString, SerialPortInfo> describedPorts()
{
    QHash<QString, SerialPortInfo> ports;
    const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t portName[64] = {};
        DWORD bytes = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(portName), &bytes)
                               == ERROR_SUCCESS
                           && type == REG_SZ;
        RegCloseKey(key);
        if (!named)
            continue;
        SerialPortInfo info;
        info.name = fromWide(portName).trimmed();
        info.description = deviceProperty(devices, &device, SPDRP_FRIENDLYNAME);
        if (info.description.isEmpty())
            info.description = deviceProperty(devices, &device, SPDRP_DEVICEDESC);
        info.maker = deviceProperty(devices, &device, SPDRP_MFG);
        ports.insert(info.name.toUpper(), info);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return ports;
}

} // namespace

QVector<SerialPortInfo> serialPorts()
{
    const QHash<QString, SerialPortInfo> described = describedPorts();
    QVector<SerialPortInfo> ports;
    for (const QString &name : registeredPortNames()) {
        SerialPortInfo info = described.value(name.toUpper());
        info.name = name;
        ports.append(info);
    }
    sortPorts(&ports);
    return ports;
}

// Windows lets one program at a time open a COM port: a refusal to share
// means another holds it. The port is closed again at once.
PortUse serialPortUse(const SerialPortInfo &port)
{
    const QString path = comPortDevicePath(port.name);
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return PortUse::Free;
    }
    const DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? PortUse::InUse : PortUse::Unknown;
}
