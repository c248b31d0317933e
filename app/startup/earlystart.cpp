#include "earlystart.h"

#include <QCoreApplication>

#include "systemfonts.h"

// The thread started before QApplication touches no Qt class but QString, whose functions are
// reentrant (its class page): only fontconfig, thread-safe since 2.11 (its NEWS), so FcInit()
// may run beside Qt's own use of it. The pictures wait for QApplication: QImageReader, though
// reentrant, asks the image plugin loader, which reads QCoreApplication::libraryPaths(), and that
// is not safe while QApplication is being built (it crashed there). QPixmap, QFont and
// QFontDatabase stay on the GUI thread ("Threads and QObjects").

EarlyStart prepareStart()
{
    EarlyStart start;
    start.m_textFamily = std::async(std::launch::async, [] {
        loadFontConfiguration();
        return installedFamilyFor(QStringLiteral("Arial"));
    });
    return start;
}

PreparedStart EarlyStart::get()
{
    PreparedStart prepared;
    // Decoded here, on the GUI thread, while the other thread still loads the fonts: it would
    // otherwise only wait.
    prepared.pictures = readWindowPictures(QCoreApplication::applicationDirPath());
    prepared.textFamily = m_textFamily.get();
    return prepared;
}
