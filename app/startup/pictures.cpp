#include "pictures.h"

#include <QFile>
#include <QImageReader>

namespace {

Result<QImage> readPicture(const QString &programFolder, const QString &relativePath)
{
    const QString path = programFolder + u'/' + relativePath;
    // Both pictures are PNG. Named as such, the reader takes Qt's built-in PNG handler (QtGui has
    // it) and probes no other format's plugin on the file's contents.
    QImage image;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QImageReader png(&file, "png");
        png.setAutoDetectImageFormat(false);
        image = png.read();
        if (!image.isNull())
            return Result<QImage>(image);
    }
    // Only where that fails, Qt's usual detection: it reads a picture in another format, as the
    // window always has, and says why it cannot in its usual words ("File not found").
    QImageReader reader(path);
    image = reader.read();
    if (image.isNull())
        return failure(
            QStringLiteral("cannot read the picture %1: %2").arg(path, reader.errorString()));
    return Result<QImage>(image);
}

} // namespace

Result<WindowPictures> readWindowPictures(const QString &programFolder)
{
    Result<QImage> background = readPicture(programFolder, QStringLiteral("_internal/background.png"));
    if (!background)
        return failure(background.error());
    Result<QImage> photo = readPicture(programFolder, QStringLiteral("_internal/icon.png"));
    if (!photo)
        return failure(photo.error());
    return Result<WindowPictures>(WindowPictures{std::move(*background), std::move(*photo)});
}
