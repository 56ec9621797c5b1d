#include "addresscheck.h"

#include <QtCore/QCoreApplication>

AddressCheck checkAddress(const DriverApi &api, const QString &text, int language)
{
    AddressCheck check;
    // Nothing typed is neither valid nor an error: ok stays false and the message stays empty.
    if (text.isEmpty())
        return check;
    if (!registerPrefixOf(text)) {
        check.message = QCoreApplication::translate("AddressCheck", "Start with a register name: %1")
                            .arg(registerNameList());
        return check;
    }
    QString error;
    check.ok = parseVariable(api, text, language, &check.variable, &error);
    // The host's messages lead with the quoted text, which the panel shows
    // right beside them already.
    const QString lead = QLatin1Char('"') + text + QStringLiteral("\": ");
    // On success error is empty, and so is the message.
    check.message = error.startsWith(lead) ? error.mid(lead.size()) : error;
    return check;
}

QStringList runTexts(const DriverApi &api, const Variable &first, int copies, int step, int language,
                     QString *question)
{
    QList<QString> addrTexts;
    QVector<int> addrValues;
    *question = api.AddrMutilCopy(first.regName(), first.address, copies, step, &addrTexts, &addrValues, language);
    // Each copy keeps the first one's type and count: "D10:f32:2" gives "D12:f32:2".
    const int colon = first.text.indexOf(QLatin1Char(':'));
    const QString suffix = colon < 0 ? QString() : first.text.mid(colon);
    QStringList texts;
    for (const QString &addrText : addrTexts)
        texts.append(first.regName() + addrText + suffix);
    return texts;
}
