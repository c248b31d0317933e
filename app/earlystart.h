#pragma once

#include <future>

#include <QString>

#include "pictures.h"
#include "result.h"

// What the window needs from the program folder and the system's fonts, prepared on threads of
// their own so that the work runs beside QApplication's construction.
struct PreparedStart
{
    // The window's pictures, decoded; the reason naming the file where one could not be read.
    Result<WindowPictures> pictures = Result<WindowPictures>::failure(QString());
    // The family the window's texts are set in: Arial, or what stands for it on this system.
    QString textFamily;
};

// Starts the work on threads of its own and returns at once. Call it from the thread that runs
// main(), before QApplication is constructed; get() the result once QApplication exists. The
// work stays off QPixmap, QFont and QFontDatabase, which only the GUI thread may use.
std::future<PreparedStart> prepareStart();
