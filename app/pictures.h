#pragma once

#include <optional>

#include <QPixmap>
#include <QString>

struct WindowPictures
{
    QPixmap background_image;
    QPixmap photo;
};

// Reads _internal/background.png and _internal/icon.png beside the executable. Where
// either is missing or not an image, returns nothing and a one-line reason naming the file.
std::optional<WindowPictures> loadWindowPictures(QString &reason);
