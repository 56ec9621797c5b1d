#ifndef KZM_HOST_IMAGEVALUES_H
#define KZM_HOST_IMAGEVALUES_H

#include "driverlibrary.h"
#include "variables.h"

#include <QtCore/QVector>

// A variable's values as the driver's image holds them now, one per element
// (decodeValues of GetRegisterData): the one place every tool reads them.
// Whether they are current is Freshness's to say.
QVector<quint32> readValues(const DriverApi &api, const Variable &variable);

#endif
