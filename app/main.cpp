#include <QApplication>

#include "application.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(CLIPWARDEN_APP_ID));
    return runClipwarden();
}
