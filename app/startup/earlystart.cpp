#include "earlystart.h"

#include <QCoreApplication>

#include "systemfonts.h"

// Before QApplication exists the thread touches no Qt class but QString, whose functions are
// reentrant (its class page): only fontconfig, thread-safe since 2.11 (its NEWS), so FcInit() may
// run beside Qt's own use of it. The pictures wait for QApplication: QImageReader and QImage are
// reentrant, but the reader asks the image plugin loader, which reads
// QCoreApplication::libraryPaths(), and QApplication's construction resets those unguarded (it
// crashed there). QPixmap, QFont and QFontDatabase stay on the GUI thread ("Threads and QObjects").
// Where no font configuration is to be loaded (Windows) there is no thread: the pictures alone
// would not pay for one, and under MinGW a thread of our own that had read the pictures crashed
// on leaving, in the thread-local clean-up of Qt's regular expressions.

EarlyStart prepareStart()
{
    EarlyStart start;
    if (!hasFontConfigurationToLoad())
        return start;
    std::promise<QString> textFamily;
    std::promise<Result<WindowPictures>> pictures;
    start.m_textFamily = textFamily.get_future();
    start.m_pictures = pictures.get_future();
    start.m_thread = std::thread([textFamily = std::move(textFamily), pictures = std::move(pictures),
                                  programFolder = start.m_programFolder.get_future()]() mutable {
        loadFontConfiguration();
        textFamily.set_value(installedFamilyFor(QStringLiteral("Arial")));
        const QString folder = programFolder.get();
        pictures.set_value(folder.isEmpty() ? failure(QStringLiteral("the pictures were not read"))
                                            : readWindowPictures(folder));
    });
    return start;
}

EarlyStart::~EarlyStart()
{
    if (!m_thread.joinable())
        return; // moved from, or no thread
    if (!m_applicationReady)
        m_programFolder.set_value(QString());
    m_thread.join();
}

void EarlyStart::applicationReady()
{
    m_applicationReady = true;
    m_programFolder.set_value(QCoreApplication::applicationDirPath());
}

QString EarlyStart::textFamily()
{
    if (!m_textFamily.valid())
        return installedFamilyFor(QStringLiteral("Arial"));
    return m_textFamily.get();
}

Result<WindowPictures> EarlyStart::pictures()
{
    if (!m_pictures.valid())
        return readWindowPictures(QCoreApplication::applicationDirPath());
    return m_pictures.get();
}
