#ifndef KZM_TOOLS_FILESAFETY_H
#define KZM_TOOLS_FILESAFETY_H

#include <QtCore/QFile>
#include <QtCore/QString>

// Files the tools write where others may write too (a shared folder, /tmp):
// another local user must not make them write somewhere else by planting a
// symbolic link. The kernel's protected-symlinks rule, applied by the tools
// in every folder, not only in sticky world-writable ones: a link at `path`
// is followed for writing only when it belongs to the user running the
// tool or to the owner of the folder that holds it. True for a path that is
// no link or does not exist; false with *error naming the link's owner.
// (Windows: always true.)
bool mayWriteThrough(const QString &path, QString *error);

enum class WriteMode {
    New,       // only a file that does not exist yet, created without following any link
    Replace,   // an existing file emptied first, or a new one
    Append,    // added to the end of an existing file, or a new one
};

// Opens `file` (named already) for writing in `mode`. A new file is created
// without following a link: a link planted at the path is refused, whoever
// it points at; an existing link is followed only when mayWriteThrough
// allows it. False with *error naming the path and why; a file that exists
// under WriteMode::New says so ("... exists").
// `extra`: further open flags (Text).
bool openForWriting(QFile *file, WriteMode mode, QString *error, QIODevice::OpenMode extra = QIODevice::NotOpen);

#endif
