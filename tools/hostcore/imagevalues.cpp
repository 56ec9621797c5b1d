/*
 * Fetches a variable's raw register bytes from the driver's image and decodes them by its type.
 */
#include "imagevalues.h"

#include "values.h"

QVector<quint32> readValues(const DriverApi &api, const Variable &variable)
{
    QString regName = variable.regName();
    QByteArray bytes;
    api.GetRegisterData(&regName, variable.address, 0, &bytes, variable.count());
    return variable.decode(bytes);
}
