#pragma once

#include <QImage>
#include <QString>

#include "result.h"

struct WindowPictures
{
    QImage background_image;
    QImage photo;
};

// Reads _internal/background.png and _internal/icon.png in programFolder: as PNG, or in any
// format Qt reads where a file is not PNG. Where either is missing or not an image, fails with a
// one-line reason naming the file.
// Reentrant, but only once QApplication exists: the reader consults the image plugin loader,
// which reads the application's library paths.
Result<WindowPictures> readWindowPictures(const QString &programFolder);
