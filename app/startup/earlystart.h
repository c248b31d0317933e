#pragma once

#include <future>
#include <thread>

#include <QString>

#include "pictures.h"
#include "result.h"

// What the window needs from the system's fonts and the program folder, prepared on a thread of
// its own beside the GUI thread: first the font configuration, the largest part, while
// QApplication is being built; then, once QApplication exists, the pictures, while the GUI thread
// builds the window. Where there is no font configuration to load, both are had on the GUI thread
// when asked for.
//
//     EarlyStart early = prepareStart();        // before QApplication
//     QApplication app(argc, argv);
//     early.applicationReady();                // the pictures may be read now
//     MainWindow window(..., early.textFamily());
//     Result<WindowPictures> pictures = early.pictures();
class EarlyStart
{
public:
    EarlyStart(EarlyStart &&) noexcept = default;
    EarlyStart &operator=(EarlyStart &&) = delete;
    // Waits for the thread; where applicationReady() was never called, the pictures are not read.
    ~EarlyStart();

    // Call once QApplication exists, from the thread that made it, and only once.
    void applicationReady();

    // The family the window's texts are set in: Arial, or what stands for it on this system.
    // Waits for the font configuration. Call once.
    QString textFamily();

    // The window's pictures, decoded; the reason naming the file where one could not be read.
    // Waits for them. Call once, after applicationReady().
    Result<WindowPictures> pictures();

private:
    friend EarlyStart prepareStart();
    EarlyStart() = default;

    // The program folder, once QApplication knows it; empty where the pictures are not wanted.
    std::promise<QString> m_programFolder;
    bool m_applicationReady = false;
    std::future<QString> m_textFamily;
    std::future<Result<WindowPictures>> m_pictures;
    std::thread m_thread;
};

// Call from the thread that runs main(), before QApplication is constructed. Returns at once.
EarlyStart prepareStart();
