#include "application.h"

#include <cstdio>
#include <utility>

#include <QApplication>
#include <QPixmap>

#include "mainwindow.h"
#include "terminationsignals.h"

int runClipwarden(EarlyStart &early, const std::function<void(MainWindow &)> &onShown)
{
    // The window is built while the early thread reads the pictures; they come before it shows.
    early.applicationReady();
    MainWindow root(QPixmap(), QPixmap(), {}, early.textFamily());
    // Both pictures are part of the program folder; without them the window cannot be shown.
    Result<WindowPictures> pictures = early.pictures();
    if (!pictures) {
        std::fprintf(stderr, "clipwarden: %s\n", qUtf8Printable(pictures.error()));
        return 1;
    }
    // Moved, so that the decoded images go once the pixmaps hold their pixels. The background
    // stays as it was read: ours is a palette picture, a byte a pixel, which Qt's usual
    // conversion would make four; drawing it costs a look-up per pixel.
    root.setPictures(QPixmap::fromImage(std::move(pictures.value().background_image), Qt::NoFormatConversion),
                     QPixmap::fromImage(std::move(pictures.value().photo)));
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &root, [&root] {
        root.close();
        // The window may be behind a box: the loop ends all the same.
        QCoreApplication::exit(0);
    });
    root.show();
    if (onShown)
        onShown(root);
    return QApplication::exec();
}
