#include "standinffmpeg.h"

#include <QFile>
#include <QTemporaryDir>

#include "fetchtools.h"

QString standInFfmpegFolder()
{
    static QTemporaryDir folder;
    for (const char *name : {"ffmpeg", "ffprobe"}) {
        QFile program(folder.filePath(executableFileName(QLatin1String(name))));
        if (program.exists() || !program.open(QIODevice::WriteOnly))
            continue;
        program.write("#!/bin/sh\nexit 1\n");
        program.close();
        program.setPermissions(program.permissions() | QFile::ExeOwner);
    }
    return folder.path();
}
