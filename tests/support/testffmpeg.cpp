#include "testffmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "standinytdlp.h"

QString testFfmpegFolder()
{
    // With its drive on Windows: the stand-in may run in a folder on another one.
    StandInYtDlp::useSamples(QFileInfo(QStringLiteral(FAKE_YTDLP_SAMPLES)).absoluteFilePath());
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal"));
}
