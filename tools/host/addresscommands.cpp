// check and copy: the configuration editor's address tools, straight from
// the driver. Neither touches the serial line.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"

#include <algorithm>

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
    // The driver knows the names in capitals only; users type "d" too.
    const QString regName = options.arguments.at(0).toUpper();
    const QString addrText = options.arguments.at(1);
    const RegisterName *reg = findRegister(regName);
    // Names that are no register count as word registers, as the driver's
    // own type check has it.
    const int addrType = options.addrType >= 0 ? options.addrType : (reg && reg->element == ElementKind::Bit ? 0 : 1);
    int addrValue = -1;
    const QString message = context.api().CheckAddrCorrect(regName, addrText, &addrValue, options.count,
                                                           options.language, addrType);
    if (!message.isEmpty()) {
        const QString note = reg ? runPastEndNote(context.api(), *reg, addrText, options.count, addrType) : QString();
        printLine(stdout, note.isEmpty() ? message : message + QStringLiteral(" (") + note + QLatin1Char(')'));
        return kExitFailure;
    }
    printLine(stdout, QStringLiteral("%1 %2: valid, stored number %3").arg(regName, addrText).arg(addrValue));
    return kExitOk;
}

namespace {

// How many of the driver's copies are where STEP puts them: the first that
// is not was held at the register's last address. The driver holds none
// below the first address (it hands out negative numbers there).
int copiesInRange(const QVector<int> &values, int start, int step)
{
    int made = 0;
    while (made < values.size() && values.at(made) >= 0 && qint64(values.at(made)) == qint64(start) + qint64(made + 1) * step)
        ++made;
    return made;
}

QString copyRange(int first, int last)
{
    return first == last ? QStringLiteral("copy %1").arg(first) : QStringLiteral("copies %1 to %2").arg(first).arg(last);
}

} // namespace

int runCopy(const HostOptions &options, CommandContext &context)
{
    const QString regName = options.arguments.at(0).toUpper();
    const RegisterName *reg = findRegister(regName);
    if (!reg) {
        printError(QStringLiteral("\"%1\" is no register name (%2)").arg(options.arguments.at(0), registerNameList()));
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
    const int generated = std::min(texts.size(), values.size());
    const int made = std::min(copiesInRange(values, start, step), generated);
    QVector<Row> rows;
    for (int i = 0; i < made; ++i)
        rows.append({regName + texts.at(i), QString::number(values.at(i))});
    const bool cut = made < generated;
    const bool belowFirst = cut && values.at(made) < 0;
    if (cut && options.holdAtEnd && !belowFirst) {
        // The held copies all name the last address: listed once.
        const QString held = QStringLiteral("(%1 held at the last address)").arg(copyRange(made + 1, generated));
        const QString last = QString::number(values.at(made));
        if (!rows.isEmpty() && rows.last().text == last)
            rows.last().text += QStringLiteral("  ") + held;
        else
            rows.append({regName + texts.at(made), last + QStringLiteral("  ") + held});
    }
    for (const QString &line : alignedRows(rows))
        printLine(stdout, line);
    if (!cut || (options.holdAtEnd && !belowFirst))
        return kExitOk;
    if (belowFirst) {
        printError(QStringLiteral("stopped: %1 of %2 copies made, the next would pass %3, the first %4 address")
                       .arg(made).arg(generated).arg(addressText(*reg, 0), regName));
        return kExitFailure;
    }
    const QString last = regName + texts.at(made);
    printError(QStringLiteral("%1 -- stopped there: %2 of %3 copies made, the next would pass %4, the last %5 address"
                              " (--at-end hold keeps the rest at %4)")
                   .arg(question.isEmpty() ? QStringLiteral("the run passes the last address") : question)
                   .arg(made).arg(generated).arg(last, regName));
    return kExitFailure;
}
