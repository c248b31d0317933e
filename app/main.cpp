#include <cstdio>

#include <QApplication>
#include <QPixmap>

#include "mainwindow.h"
#include "pictures.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QPixmap background_image;
    QPixmap photo;
    QString reason;
    // Both pictures are part of the program folder; without them the window cannot be built.
    if (!loadPicture(QStringLiteral("_internal/background.png"), background_image, reason)
        || !loadPicture(QStringLiteral("_internal/icon.png"), photo, reason)) {
        std::fprintf(stderr, "clipwarden: %s\n", qUtf8Printable(reason));
        return 1;
    }

    MainWindow root(background_image, photo);
    root.show();
    return app.exec();
}
