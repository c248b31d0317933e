/*
 * Reads the window's two pictures from the _internal folder beside the executable, stopping at the
 * first that cannot be read.
 */
#include "pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

namespace {

bool loadPicture(const QString &relativePath, QPixmap &picture, QString &reason)
{
    // Beside the executable, wherever the program was started from.
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relativePath);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        reason = QStringLiteral("cannot read the picture %1: %2").arg(path, reader.errorString());
        return false;
    }
    picture = QPixmap::fromImage(image);
    return true;
}

} // namespace

std::optional<WindowPictures> loadWindowPictures(QString &reason)
{
    WindowPictures pictures;
    // The || stops at the first failure, so reason names only that file, and pictures is returned
    // only when both loaded.
    if (!loadPicture(QStringLiteral("_internal/background.png"), pictures.background_image, reason)
        || !loadPicture(QStringLiteral("_internal/icon.png"), pictures.photo, reason))
        return std::nullopt;
    return pictures;
}
