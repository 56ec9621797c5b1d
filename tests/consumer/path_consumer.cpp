// Acts as the controller's host in-process: loads the installed driver by
// path, resolves its entry points by their plain names and completes one
// cyclic read of D100 with a hand-made reply.

#include <tarvello_kzm/exports.h>

#include <QtCore/QLibrary>

#include <cstdio>

namespace {

int failures = 0;

void expect(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

// Function is the entry point's type as the header declares it.
template <typename Function>
Function *resolve(QLibrary &library, const char *name)
{
    auto *function = reinterpret_cast<Function *>(library.resolve(name));
    expect(function != nullptr, name);
    return function;
}

} // namespace

int main(int argc, char **argv)
{
    QLibrary library(QString::fromLocal8Bit(argc > 1 ? argv[1] : KZM_DRIVER_PATH));
    if (!library.load()) {
        std::printf("FAILED: load %s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto *setComInfo = resolve<decltype(SetComInfo)>(library, "SetComInfo");
    auto *addListReadVar = resolve<decltype(AddListReadVar)>(library, "AddListReadVar");
    auto *comCommunication = resolve<decltype(ComCommunication)>(library, "ComCommunication");
    auto *dataCom = resolve<decltype(DataCom)>(library, "DataCom");
    auto *getRegisterData = resolve<decltype(GetRegisterData)>(library, "GetRegisterData");
    if (failures)
        return 1;

    ComInfo info{};
    info.maxFrameCount = 64;
    info.retryLimit = 3;
    setComInfo(&info);

    VarInfo var;
    var.regName = QStringLiteral("D");
    var.address = 100;
    var.count = 1;
    expect(addListReadVar(&var) == 1, "read list holds D100");

    ComFrame *request = comCommunication();
    expect(request != nullptr, "a request is queued");
    if (!request)
        return 1;
    const QByteArray expectedFrame = QByteArray::fromHex("02453030343043383032034539");
    expect(request->frame == expectedFrame, "read frame of D100 count 1");
    expect(request->frameLen == expectedFrame.size(), "frame length");

    QByteArray reply = QByteArray::fromHex("0230323031034336");
    expect(dataCom(&reply) == 1, "reply for 258 accepted");

    QString regName = QStringLiteral("D");
    QByteArray value;
    expect(getRegisterData(&regName, 100, 0, &value, 1) == 1, "register read");
    expect(value == QByteArray::fromHex("0201"), "D100 holds 258, low byte first");

    std::printf("%s\n", failures ? "consumer failed" : "consumer passed");
    return failures ? 1 : 0;
}
