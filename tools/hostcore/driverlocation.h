#ifndef KZM_HOST_DRIVERLOCATION_H
#define KZM_HOST_DRIVERLOCATION_H

#include <QtCore/QString>

// The driver to load when none is named: the first that exists of the
// library beside the running binary, the library in the installed layout
// relative to it, and the library this build made. Falls back to the last
// so that the load error names a concrete path.
QString defaultDriverPath();

#endif
