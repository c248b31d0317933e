#include "testffmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString testFfmpegFolder()
{
    // With its drive on Windows: the stand-in may run in a folder on another one.
    const QString samples = QFileInfo(QStringLiteral(FAKE_YTDLP_SAMPLES)).absoluteFilePath();
    qputenv("FAKE_YTDLP_SAMPLES", QDir::toNativeSeparators(samples).toLocal8Bit());
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal"));
}
