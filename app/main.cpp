#include <QApplication>

#include "application.h"

int main(int argc, char *argv[])
{
    // Before QApplication, whose construction the work overlaps.
    EarlyStart early = prepareStart();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(CLIPWARDEN_APP_ID));
    return runClipwarden(early);
}
