// check and copy: the configuration editor's address tools, straight from
// the driver. Neither touches the serial line.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"

namespace {

// The largest run `copy` generates: more than any editor copies at once.
constexpr int kMaxCopies = 100000;

bool parseInt(const QString &text, int base, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok, base);
    return ok;
}

} // namespace

int runCheck(const HostOptions &options, CommandContext &context)
{
    const QString regName = options.arguments.at(0);
    const QString addrText = options.arguments.at(1);
    const RegisterName *reg = findRegister(regName);
    // Names that are no register count as word registers, as the driver's
    // own type check has it.
    const int addrType = options.addrType >= 0 ? options.addrType : (reg && reg->element == ElementKind::Bit ? 0 : 1);
    int addrValue = -1;
    const QString message = context.api().CheckAddrCorrect(regName, addrText, &addrValue, options.count,
                                                           options.language, addrType);
    if (!message.isEmpty()) {
        printLine(stdout, message);
        return kExitFailure;
    }
    printLine(stdout, QStringLiteral("%1 %2: valid, stored number %3").arg(regName, addrText).arg(addrValue));
    return kExitOk;
}

int runCopy(const HostOptions &options, CommandContext &context)
{
    const QString regName = options.arguments.at(0);
    const RegisterName *reg = findRegister(regName);
    if (!reg) {
        printError(QStringLiteral("\"%1\" is no register name (%2)").arg(regName, registerNameList()));
        return kExitUsage;
    }
    int start = 0;
    int copies = 0;
    int step = 0;
    if (!parseInt(options.arguments.at(1), reg->radix, &start)) {
        printError(QStringLiteral("START \"%1\" is no %2 number").arg(options.arguments.at(1),
                   reg->radix == 8 ? QStringLiteral("octal") : QStringLiteral("decimal")));
        return kExitUsage;
    }
    if (!parseInt(options.arguments.at(2), 10, &copies) || copies < 0 || copies > kMaxCopies) {
        printError(QStringLiteral("COPIES must be a number from 0 to %1").arg(kMaxCopies));
        return kExitUsage;
    }
    if (!parseInt(options.arguments.at(3), 10, &step)) {
        printError(QStringLiteral("STEP must be a whole number"));
        return kExitUsage;
    }
    QList<QString> texts;
    QVector<int> values;
    const QString question = context.api().AddrMutilCopy(regName, start, copies, step, &texts, &values, options.language);
    QVector<Row> rows;
    for (int i = 0; i < texts.size() && i < values.size(); ++i)
        rows.append({regName + texts.at(i), QString::number(values.at(i))});
    for (const QString &line : alignedRows(rows))
        printLine(stdout, line);
    if (!question.isEmpty())
        printLine(stdout, question);
    return kExitOk;
}
