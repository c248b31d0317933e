#include "testffmpeg.h"

#include <QCoreApplication>
#include <QDir>

QString testFfmpegFolder()
{
    qputenv("FAKE_YTDLP_SAMPLES", QDir::toNativeSeparators(QStringLiteral(FAKE_YTDLP_SAMPLES)).toLocal8Bit());
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal"));
}
