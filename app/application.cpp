#include "application.h"

#include <cstdio>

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

    const WindowPictures &pictures = prepared.pictures.value();
    MainWindow root(QPixmap::fromImage(pictures.background_image), QPixmap::fromImage(pictures.photo), {},
                    prepared.textFamily);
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
