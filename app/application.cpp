#include "application.h"

#include <cstdio>
#include <utility>

#include <QApplication>
#include <QPixmap>

#include "mainwindow.h"
#include "terminationsignals.h"

int runClipwarden(PreparedStart prepared, const std::function<void(MainWindow &)> &onShown)
{
    // Both pictures are part of the program folder; without them the window cannot be built.
    if (!prepared.pictures) {
        std::fprintf(stderr, "clipwarden: %s\n", qUtf8Printable(prepared.pictures.reason()));
        return 1;
    }

    // Moved, so that the decoded images go once the pixmaps hold their pixels.
    WindowPictures &pictures = prepared.pictures.value();
    MainWindow root(QPixmap::fromImage(std::move(pictures.background_image)),
                    QPixmap::fromImage(std::move(pictures.photo)), {}, prepared.textFamily);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &root, [&root] {
        root.close();
        // Also ends a message box's loop, should one be open.
        QCoreApplication::exit(0);
    });
    root.show();
    if (onShown)
        onShown(root);
    return QApplication::exec();
}
