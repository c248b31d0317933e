#include "earlystart.h"

#include <QThread>

#include "programfolder.h"
#include "systemfonts.h"

// What runs here is documented as reentrant or needs no Qt at all:
// - QImage, QImageReader, QString: "All functions in this class are reentrant" (their class pages).
// - QPixmap, QFont, QFontDatabase stay on the GUI thread ("Threads and QObjects", "Reentrancy and
//   Thread-Safety": only the GUI thread may use them); the window converts the images there.
// - Plugins: a reader told "png" with auto-detection off takes QtGui's built-in handler and
//   loads no plugin. It still lists the image plugins once, before QApplication adds the program
//   folder to QCoreApplication::libraryPaths() (whose page advises against asking it earlier):
//   image plugins put beside the executable would go unseen. The program ships none.
// - fontconfig: thread-safe since 2.11 (its NEWS), so FcInit() may run beside Qt's use of it.

std::future<PreparedStart> prepareStart()
{
    // Qt takes the first thread that uses it for its main thread (the worker makes QObjects: the
    // reader's QFile): this one, before the worker starts.
    QThread::currentThread();
    // Two threads, since the font configuration alone takes about as long as QApplication and
    // the decoding together: the window waits for the longer of the two, not for their sum.
    std::future<Result<WindowPictures>> pictures = std::async(std::launch::async, [] {
        const Result<QString> folder = programFolder();
        return folder ? readWindowPictures(folder.value()) : Result<WindowPictures>::failure(folder.reason());
    });
    return std::async(std::launch::async, [pictures = std::move(pictures)]() mutable {
        PreparedStart prepared;
        loadFontConfiguration();
        prepared.textFamily = installedFamilyFor(QStringLiteral("Arial"));
        prepared.pictures = pictures.get();
        return prepared;
    });
}
