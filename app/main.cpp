#include <cstdio>

#include <QApplication>

#include "mainwindow.h"
#include "pictures.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(CLIPWARDEN_APP_ID));

    QString reason;
    // Both pictures are part of the program folder; without them the window cannot be built.
    const auto pictures = loadWindowPictures(reason);
    if (!pictures) {
        std::fprintf(stderr, "clipwarden: %s\n", qUtf8Printable(reason));
        return 1;
    }

    MainWindow root(pictures->background_image, pictures->photo);
    root.show();
    return app.exec();
}
