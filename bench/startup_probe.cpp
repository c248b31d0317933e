// Starts the program as app/main.cpp does and, once the window's first paint has reached the
// display server, prints the milliseconds since this process began and its peak resident size
// in kB, and exits at once. Run it from the program folder.

#include <QApplication>

#include "application.h"
#include "firstpaint.h"
#include "mainwindow.h"

int main(int argc, char *argv[])
{
    EarlyStart early = prepareStart();
    QApplication app(argc, argv);
    firstpaint::Reporter firstPaint;
    // The program's own start-up; the first paint comes from the event loop, after this.
    return runClipwarden(early, [&firstPaint](MainWindow &root) { root.installEventFilter(&firstPaint); });
}
