#ifndef KZM_TESTS_E2E_HOSTRUN_H
#define KZM_TESTS_E2E_HOSTRUN_H

// kzm-host started as a user starts it, with the driver loaded by path.

#include "e2e_support.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

namespace E2e {

// Generous, so that a loaded machine does not fail a test; a healthy run
// takes a fraction of a second.
constexpr int kPatienceMs = 30000;

struct HostRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// `port` empty: the host's own default, the built-in simulator. The driver
// comes first, so that a --driver or a "--" in `arguments` still works.
inline HostRun runHost(const QStringList &arguments, const QString &port)
{
    QStringList all{QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY)};
    all += arguments;
    if (!port.isEmpty())
        all << QStringLiteral("--port") << port;
    QProcess host;
    host.start(QStringLiteral(KZM_HOST_BINARY), all);
    HostRun run;
    if (!host.waitForStarted(kPatienceMs) || !host.waitForFinished(kPatienceMs)) {
        host.kill();
        host.waitForFinished();
        ADD_FAILURE() << "kzm-host did not finish: " << qPrintable(all.join(QLatin1Char(' ')));
        return run;
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.out = QString::fromUtf8(host.readAllStandardOutput());
    run.err = QString::fromUtf8(host.readAllStandardError());
    return run;
}

inline QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The text after `label` on the last line that shows it (a watch prints its
// table more than once).
inline QString rowOf(const QString &output, const QString &label)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QStringList fields = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!fields.isEmpty() && fields.first() == label)
            return QStringList(fields.mid(1)).join(QLatin1Char(' '));
    }
    return QStringLiteral("(no row %1)").arg(label);
}

} // namespace E2e

#endif
