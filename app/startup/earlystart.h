#pragma once

#include <future>

#include <QString>

#include "pictures.h"
#include "result.h"

// What the window needs from the program folder and the system's fonts.
struct PreparedStart
{
    // The window's pictures, decoded; the reason naming the file where one could not be read.
    Result<WindowPictures> pictures = Result<WindowPictures>::failure(QString());
    // The family the window's texts are set in: Arial, or what stands for it on this system.
    QString textFamily;
};

// The font configuration, the largest part, is loaded on a thread of its own that starts before
// QApplication and runs beside its construction; the pictures are decoded once QApplication
// exists, while that thread finishes.
class EarlyStart
{
public:
    // Call once QApplication exists, from the thread that made it.
    PreparedStart get();

private:
    friend EarlyStart prepareStart();
    std::future<QString> m_textFamily;
};

// Call from the thread that runs main(), before QApplication is constructed. Returns at once.
EarlyStart prepareStart();
