// Runs the same seeded host sessions against two builds of the driver
// library, loaded by path side by side, and compares everything the host
// can see: every request record, every result, the ComInfo fields the driver
// writes, every callback, the image as GetRegisterData shows it and the
// records AddListOnceReadVar rewrites. For work on the driver that must not
// change its behaviour: build the reference from the earlier commit and
//
//   driver_diff OLD_LIBRARY NEW_LIBRARY [SESSIONS [STEPS]]
//
// Each session runs in a child process of its own, so that both libraries
// start from a freshly loaded driver. Exits with 1 at the first difference,
// printing the session's seed, the step and both lines.

#include "support/framesum.h"

#include <tarvello_kzm/exports.h>

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Driver
{
    decltype(&::SetComInfo) setComInfo;
    decltype(&::RegistCallBackFuncIntf) registCallBack;
    decltype(&::AddListReadVar) addListReadVar;
    decltype(&::AddListWriteVar) addListWriteVar;
    decltype(&::ComCommunication) comCommunication;
    decltype(&::DataCom) dataCom;
    decltype(&::GetRegisterData) getRegisterData;
    decltype(&::SetRegisterData) setRegisterData;
    decltype(&::ReCreatReadVarList) reCreatReadVarList;
    decltype(&::AddListOnceReadVar) addListOnceReadVar;
};

template <typename Fn>
void resolve(void *library, const char *name, Fn *fn)
{
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (!*fn) {
        std::fprintf(stderr, "driver_diff: %s not found\n", name);
        std::exit(2);
    }
}

Driver load(const char *path)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "driver_diff: %s\n", dlerror());
        std::exit(2);
    }
    Driver d{};
    resolve(library, "SetComInfo", &d.setComInfo);
    resolve(library, "RegistCallBackFuncIntf", &d.registCallBack);
    resolve(library, "AddListReadVar", &d.addListReadVar);
    resolve(library, "AddListWriteVar", &d.addListWriteVar);
    resolve(library, "ComCommunication", &d.comCommunication);
    resolve(library, "DataCom", &d.dataCom);
    resolve(library, "GetRegisterData", &d.getRegisterData);
    resolve(library, "SetRegisterData", &d.setRegisterData);
    resolve(library, "ReCreatReadVarList", &d.reCreatReadVarList);
    resolve(library, "AddListOnceReadVar", &d.addListOnceReadVar);
    return d;
}

// What each side's callback heard since the last look.
std::string heard[2];

template <int Side>
void callback(int tag, int typeCode, int varId, int status)
{
    heard[Side] += " cb(" + std::to_string(tag) + "," + std::to_string(typeCode) + "," + std::to_string(varId)
        + "," + std::to_string(status) + ")";
}

std::string hex(const QByteArray &bytes) { return bytes.toHex().toStdString(); }

std::string describe(const VarInfo &v)
{
    return "var(" + std::to_string(v.typeCode) + "," + std::to_string(v.varId) + "," + std::to_string(v.writeFlag) + ","
        + std::to_string(v.comParamA) + "," + std::to_string(v.comParamB) + "," + std::to_string(v.hostSpare1) + ","
        + v.regName.toStdString() + "," + v.auxText.toStdString() + "," + std::to_string(v.hostSpare2) + ","
        + std::to_string(v.address) + "," + std::to_string(v.station) + "," + std::to_string(v.count) + ","
        + std::to_string(v.hostSpare3) + "," + std::to_string(v.hostSpare4) + "," + hex(v.value) + ")";
}

std::string describe(const ComFrame *f)
{
    if (!f)
        return "null";
    return "frame(" + hex(f->frame) + "," + std::to_string(f->frameLen) + "," + std::to_string(f->replyLen) + ","
        + std::to_string(f->replyDataStart) + "," + std::to_string(f->replyDataChars) + "," + describe(f->var) + ","
        + std::to_string(f->reserved1) + std::to_string(f->reserved2) + std::to_string(f->reserved3) + ")";
}

std::string describe(const ComInfo &i)
{
    return " info(" + std::to_string(i.failCount) + "," + std::to_string(i.repliesNeeded) + ","
        + std::to_string(i.repliesDone) + "," + std::to_string(i.cycleDone) + "," + std::to_string(i.resetOnSetA) + ","
        + std::to_string(i.resetOnSetB) + ")";
}

// Draws the session's host actions; both sides get the same draws.
class Host
{
public:
    explicit Host(unsigned seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    QString name()
    {
        static const char *const names[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV",
                                            "D", "D", "M", "32CV", "x", "", "DD"};
        return QString::fromLatin1(names[below(int(sizeof names / sizeof names[0]))]);
    }

    int number()
    {
        static const int edges[] = {0, 1, -1, 7, 8, 55, 56, 199, 200, 255, 256, 999, 1000, 7999, 8000, 0xFFFF, 0x10000};
        return chance(20) ? edges[below(int(sizeof edges / sizeof edges[0]))] : below(300);
    }

    int count() { return chance(10) ? number() : below(70); }

    QByteArray bytes(int n)
    {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out.append(char(chance(30) ? 1 : below(256)));
        return out;
    }

    VarInfo variable()
    {
        VarInfo v;
        v.typeCode = below(14) - 1;
        v.varId = below(6);
        v.writeFlag = below(3);
        v.comParamA = below(5);
        v.comParamB = below(5);
        v.regName = name();
        v.auxText = chance(50) ? QString() : QStringLiteral("t%1").arg(below(9));
        v.address = number();
        v.station = below(3);
        v.count = count();
        v.value = bytes(below(12));
        return v;
    }

    QList<AddrInfo> addresses()
    {
        QList<AddrInfo> list;
        const int n = below(12);
        for (int i = 0; i < n; ++i) {
            AddrInfo a;
            a.regName = name();
            a.text = QStringLiteral("a%1").arg(i);
            a.address = number();
            a.count = count();
            list.append(a);
        }
        return list;
    }

    // A reply to the request: mostly good, sometimes wrong in one way.
    QByteArray reply(const ComFrame *request)
    {
        const int kind = below(100);
        if (kind < 8)
            return QByteArray();
        if (kind < 12)
            return bytes(below(8));
        if (request->replyLen == 1)
            return kind < 16 ? QByteArray(1, '\x15') : QByteArray(1, '\x06');
        const int chars = request->replyLen > 4 ? request->replyLen - 4 : below(20);
        QByteArray data(1, '\x02');
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < chars; ++i)
            data.append(digits[below(16)]);
        data.append('\x03');
        unsigned sum = FrameSum::over(data, 1, data.size() - 1);
        if (kind < 16)
            ++sum;
        data.append(FrameSum::digits(sum));
        if (kind < 19)
            data.chop(1);
        return data;
    }

private:
    std::mt19937 m_random;
};

// One session: the same actions on both sides, step by step.
int session(const Driver (&sides)[2], unsigned seed, int steps)
{
    ComInfo info[2] = {};
    for (int s = 0; s < 2; ++s) {
        info[s].maxFrameCount = 16;
        info[s].retryLimit = 1;
        info[s].writeMode = 2;
        info[s].notifyTag = 7;
        sides[s].setComInfo(&info[s]);
    }
    sides[0].registCallBack(&callback<0>, 0);
    sides[1].registCallBack(&callback<1>, 0);

    Host host(seed);
    // Frames the host kept, beside deep copies of them: a later build must
    // leave them as they were.
    std::vector<std::pair<QByteArray, QByteArray>> kept;
    for (int step = 0; step < steps; ++step) {
        const int action = host.below(100);
        std::string line[2];
        const unsigned drawSeed = unsigned(host.below(1 << 30));
        for (int s = 0; s < 2; ++s) {
            Host draw(drawSeed);
            const Driver &d = sides[s];
            std::string &out = line[s];
            if (action < 55) {
                ComFrame *request = d.comCommunication();
                out = "cc " + describe(request);
                if (request) {
                    if (draw.chance(5))
                        kept.emplace_back(request->frame, QByteArray(request->frame.constData(), request->frame.size()));
                    QByteArray reply = draw.reply(request);
                    out += " dc " + std::to_string(d.dataCom(&reply));
                }
            } else if (action < 62) {
                VarInfo v = draw.variable();
                out = "read " + std::to_string(d.addListReadVar(&v));
            } else if (action < 70) {
                VarInfo v = draw.variable();
                out = "write " + std::to_string(d.addListWriteVar(&v));
            } else if (action < 78) {
                QString name = draw.name();
                QByteArray value = draw.bytes(draw.below(20));
                const int start = draw.number();
                const int count = draw.count();
                out = "set " + std::to_string(d.setRegisterData(&name, start, 0, &value, count));
            } else if (action < 84) {
                VarInfo v = draw.variable();
                out = "once " + std::to_string(d.addListOnceReadVar(&v)) + " " + describe(v);
            } else if (action < 88) {
                QList<AddrInfo> addrs = draw.addresses();
                out = "recreate " + std::to_string(d.reCreatReadVarList(&addrs));
            } else if (action < 96) {
                QString name = draw.name();
                QByteArray buffer;
                const int start = draw.number();
                const int count = draw.below(40);
                d.getRegisterData(&name, start, 0, &buffer, count);
                out = "get " + hex(buffer);
            } else if (action < 98) {
                info[s].retryLimit = draw.below(3);
                info[s].writeMode = draw.chance(80) ? 2 : 0;
                info[s].maxFrameCount = 1 + draw.below(40);
                out = "settings";
            } else {
                info[s].cycleDone = draw.below(2);
                out = "cycleDone";
            }
            out += describe(info[s]) + heard[s];
            heard[s].clear();
        }
        if (line[0] != line[1]) {
            std::printf("seed %u step %d differs:\n  old: %s\n  new: %s\n", seed, step, line[0].c_str(),
                        line[1].c_str());
            return 1;
        }
        for (const auto &frame : kept) {
            if (frame.first != frame.second) {
                std::printf("seed %u step %d: a frame the host kept changed\n", seed, step);
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: driver_diff OLD_LIBRARY NEW_LIBRARY [SESSIONS [STEPS]]\n");
        return 2;
    }
    const int sessions = argc > 3 ? std::atoi(argv[3]) : 200;
    const int steps = argc > 4 ? std::atoi(argv[4]) : 2000;
    for (int n = 0; n < sessions; ++n) {
        const pid_t child = fork();
        if (child == 0) {
            const Driver sides[2] = {load(argv[1]), load(argv[2])};
            const int failed = session(sides, unsigned(1000 + n), steps);
            std::fflush(stdout);
            _exit(failed);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("driver_diff: session %d failed\n", n);
            return 1;
        }
    }
    std::printf("driver_diff: %d sessions of %d steps, no difference\n", sessions, steps);
    return 0;
}
