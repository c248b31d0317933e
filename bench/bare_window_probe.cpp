// What the program's start-up is held against: a bare Qt window of the same size, nothing in
// it. Reports its first paint as startup_probe does; with --stay it keeps running afterwards, so
// that its memory can be read at rest.

#include <cstring>

#include <QApplication>
#include <QWidget>

#include "firstpaint.h"

int main(int argc, char *argv[])
{
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QApplication app(argc, argv);
    firstpaint::Reporter firstPaint(stay);
    QWidget window;
    window.setFixedSize(600, 400);
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}
