// What a folder holds, hidden names too, as the bytes of each name: tests of file names that are
// not UTF-8 must not go through QString.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

#include <dirent.h>

inline QList<QByteArray> FolderNames(const QString& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    while (dir != nullptr) {
        const dirent* e = ::readdir(dir);
        if (e == nullptr)
            break;
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    if (dir != nullptr)
        ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
