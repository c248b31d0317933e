#include "testffmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "mediafixtures.h"

QString testFfmpegFolder()
{
    static const bool samplesMade = [] {
        static QTemporaryDir samples;
        QString error;
        if (!MediaFixtures::makeSamples(samples.path(), &error))
            qFatal("cannot make the stand-in yt-dlp's sample media: %s", qPrintable(error));
        qputenv("FAKE_YTDLP_SAMPLES", QDir::toNativeSeparators(samples.path()).toLocal8Bit());
        return true;
    }();
    Q_UNUSED(samplesMade);
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal"));
}
