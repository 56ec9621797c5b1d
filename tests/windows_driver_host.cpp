// A host program of its own, as a panel maker's is: in a folder of its own
// with its own Qt core DLL and C++ runtime, it loads the installed driver by
// its full path (LOAD_WITH_ALTERED_SEARCH_PATH, so that Windows looks beside
// the driver for what the host's folder lacks) and reads D100 over a COM
// port. Prints "D100=<value>" and which Qt core DLL the process uses.
//
//   windows_driver_host DRIVER_DLL COMn

#include "comport.h"

#include <tarvello_kzm/exports.h>

#include <windows.h>

#include <cstdio>

namespace {

constexpr int kReplyWaitMs = 3000;

template <typename Function>
Function *resolve(HMODULE driver, const char *name)
{
    return reinterpret_cast<Function *>(reinterpret_cast<void *>(GetProcAddress(driver, name)));
}

int fail(const char *what)
{
    std::printf("FAILED: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: windows_driver_host DRIVER_DLL COMn\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const HMODULE driver =
        LoadLibraryExW(reinterpret_cast<const wchar_t *>(path.utf16()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!driver) {
        std::printf("FAILED: LoadLibraryEx of %s: error %lu\n", argv[1], static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    wchar_t qtCore[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"Qt5Core.dll"), qtCore, MAX_PATH);
    std::printf("Qt core: %s\n", QString::fromWCharArray(qtCore).toUtf8().constData());

    auto *setComInfo = resolve<decltype(SetComInfo)>(driver, "SetComInfo");
    auto *addListReadVar = resolve<decltype(AddListReadVar)>(driver, "AddListReadVar");
    auto *comCommunication = resolve<decltype(ComCommunication)>(driver, "ComCommunication");
    auto *dataCom = resolve<decltype(DataCom)>(driver, "DataCom");
    auto *getRegisterData = resolve<decltype(GetRegisterData)>(driver, "GetRegisterData");
    if (!setComInfo || !addListReadVar || !comCommunication || !dataCom || !getRegisterData)
        return fail("an entry point is missing");

    ComInfo info{};
    info.maxFrameCount = 64;
    info.retryLimit = 3;
    setComInfo(&info);
    VarInfo var;
    var.regName = QStringLiteral("D");
    var.address = 100;
    var.count = 1;
    addListReadVar(&var);

    ComPort port;
    QString error;
    if (!port.open(QString::fromLocal8Bit(argv[2]), ComPort::Framing(), &error))
        return fail(error.toUtf8().constData());
    ComFrame *request = comCommunication();
    if (!request || !port.write(request->frame))
        return fail("no request went out");
    QByteArray reply;
    while ((request->replyLen < 0 || reply.size() < request->replyLen) && port.waitForReadyRead(kReplyWaitMs))
        reply += port.readAll();
    if (dataCom(&reply) != KzmResultGood)
        return fail("the reply was not accepted");
    QString regName = QStringLiteral("D");
    QByteArray value;
    if (getRegisterData(&regName, 100, 0, &value, 1) != 1 || value.size() != 2)
        return fail("D100 was not read");
    std::printf("D100=%d\n", quint8(value.at(0)) | quint8(value.at(1)) << 8);
    return 0;
}
