// Any bytes as kzm-gateway's configuration file: either settings that hold
// variables and values within their options' ranges, or an error naming
// what was wrong (the log shows its control characters by their code),
// never both and never a crash.

#include "fuzzcheck.h"

#include "gatewayoptions.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

QString configPath()
{
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("gateway.json"));
}

bool settingsHold(const GatewaySettings &settings)
{
    if (settings.variables.isEmpty() || settings.prefix.isEmpty() || settings.brokerPort < 1 || settings.brokerPort > 65535)
        return false;
    for (const ConfiguredVariable &variable : settings.variables) {
        if (variable.text.isEmpty() || variable.origin.isEmpty()
            || (variable.hasMin && variable.hasMax && variable.min > variable.max) || variable.intervalMs < -1)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = configPath();
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file can be written");
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    GatewayCommand command;
    QString error;
    const bool ok = parseGatewayCommand({QStringLiteral("kzm-gateway"), QStringLiteral("--config"), path}, &command, &error);
    if (ok) {
        Require(error.isEmpty(), "settings come without an error");
        Require(settingsHold(command.settings), "settings hold variables and values in range");
    } else {
        Require(!error.isEmpty(), "a refusal names what was wrong");
    }
    return 0;
}
