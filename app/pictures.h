#pragma once

#include <QPixmap>
#include <QString>

// Reads a picture whose path is relative to the working directory. Returns false with a
// one-line reason naming the file where it is missing or not an image.
bool loadPicture(const QString &relativePath, QPixmap &picture, QString &reason);
