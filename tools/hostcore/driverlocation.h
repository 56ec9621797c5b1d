#ifndef KZM_HOST_DRIVERLOCATION_H
#define KZM_HOST_DRIVERLOCATION_H

#include <QtCore/QString>

// The driver to load when none is named: the first that exists of the
// library beside the running binary, the library in the installed layout
// relative to it, and, for a binary that runs inside the build tree it was
// built in, the library that build made. An installed binary never looks
// in the build folder: on another machine that path may be anyone's. Falls
// back to the installed layout (the build's library in the build tree) so
// that the load error names a concrete path.
QString defaultDriverPath();

#endif
