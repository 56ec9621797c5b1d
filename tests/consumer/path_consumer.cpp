// Acts as the controller's host in-process: loads the installed driver by
// path, resolves its entry points by their plain names and completes one
// cyclic read of D100 with a hand-made reply. On Windows it loads the DLL with
// LoadLibrary and GetProcAddress, as the host does, and checks that no
// decorated form of any name is exported.

#include <tarvello_kzm/exports.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <QtCore/QLibrary>
#endif

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void expect(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

// Every entry point with the bytes of arguments a stdcall decoration would
// count (a QString by value or as a result travels as one pointer).
struct EntryPoint
{
    const char *name;
    int argumentBytes;
};

const EntryPoint kEntryPoints[] = {
    {"SetComInfo", 4}, {"FlashLocalRegister", 12}, {"RegistCallBackFuncIntf", 8},
    {"AddListReadVar", 4}, {"AddListWriteVar", 4}, {"ComCommunication", 0},
    {"DataCom", 4}, {"GetRegisterData", 20}, {"SetRegisterData", 20},
    {"ReCreatReadVarList", 4}, {"AddListOnceReadVar", 4}, {"CheckAddrCorrect", 28},
    {"AddrStringToInt", 8}, {"AddrMutilCopy", 32},
};

#if defined(_WIN32)
class Driver
{
public:
    explicit Driver(const char *path) : m_module(LoadLibraryA(path)) {}
    bool load(std::string *error)
    {
        if (!m_module)
            *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return m_module != nullptr;
    }
    void *resolve(const char *name) { return reinterpret_cast<void *>(GetProcAddress(m_module, name)); }

private:
    HMODULE m_module;
};
#else
class Driver
{
public:
    explicit Driver(const char *path) : m_library(QString::fromLocal8Bit(path)) {}
    bool load(std::string *error)
    {
        const bool loaded = m_library.load();
        if (!loaded)
            *error = m_library.errorString().toStdString();
        return loaded;
    }
    void *resolve(const char *name) { return reinterpret_cast<void *>(m_library.resolve(name)); }

private:
    QLibrary m_library;
};
#endif

void expectPlainNames(Driver &driver)
{
    for (const EntryPoint &entry : kEntryPoints) {
        expect(driver.resolve(entry.name) != nullptr, entry.name);
#if defined(_WIN32)
        const std::string name = entry.name;
        const std::string bytes = "@" + std::to_string(entry.argumentBytes);
        for (const std::string &decorated : {"_" + name, name + bytes, "_" + name + bytes}) {
            const std::string what = "no export " + decorated;
            expect(driver.resolve(decorated.c_str()) == nullptr, what.c_str());
        }
#endif
    }
}

// Function is the entry point's type as the header declares it.
template <typename Function>
Function *resolve(Driver &driver, const char *name)
{
    return reinterpret_cast<Function *>(driver.resolve(name));
}

} // namespace

int main(int argc, char **argv)
{
    Driver driver(argc > 1 ? argv[1] : KZM_DRIVER_PATH);
    std::string error;
    if (!driver.load(&error)) {
        std::printf("FAILED: load %s\n", error.c_str());
        return 1;
    }
    expectPlainNames(driver);
    if (failures)
        return 1;
    auto *setComInfo = resolve<decltype(SetComInfo)>(driver, "SetComInfo");
    auto *addListReadVar = resolve<decltype(AddListReadVar)>(driver, "AddListReadVar");
    auto *comCommunication = resolve<decltype(ComCommunication)>(driver, "ComCommunication");
    auto *dataCom = resolve<decltype(DataCom)>(driver, "DataCom");
    auto *getRegisterData = resolve<decltype(GetRegisterData)>(driver, "GetRegisterData");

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
    expect(dataCom(&reply) == KzmResultGood, "reply for 258 accepted");

    QString regName = QStringLiteral("D");
    QByteArray value;
    expect(getRegisterData(&regName, 100, 0, &value, 1) == 1, "register read");
    expect(value == QByteArray::fromHex("0201"), "D100 holds 258, low byte first");

    std::printf("%s\n", failures ? "consumer failed" : "consumer passed");
    return failures ? 1 : 0;
}
