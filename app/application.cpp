#include "application.h"

#include <cstdio>

#include <QApplication>

#include "mainwindow.h"
#include "pictures.h"
#include "terminationsignals.h"

int runClipwarden(const std::function<void(MainWindow &)> &onShown)
{
    QString reason;
    // Both pictures are part of the program folder; without them the window cannot be built.
    const auto pictures = loadWindowPictures(reason);
    if (!pictures) {
        std::fprintf(stderr, "clipwarden: %s\n", qUtf8Printable(reason));
        return 1;
    }

    MainWindow root(pictures->background_image, pictures->photo);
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
