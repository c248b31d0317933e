// Clipwarden itself, with one download started as a user would start it: the address, the format
// ("mp3", "wav" or "mp4") and the folder from the command line are put into the window and
// Download is pressed. For the tests that need the real program as a process of its own: ended by
// a signal, or killed. Run it with the program folder as its working directory.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "application.h"
#include "mainwindow.h"

int main(int argc, char *argv[])
{
    EarlyStart early = prepareStart();
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    return runClipwarden(early, [&arguments](MainWindow &root) {
        root.findChild<QLineEdit *>(QStringLiteral("url_entry"))->setText(arguments[1]);
        root.findChild<QRadioButton *>(arguments[2] + QStringLiteral("_radio"))->click();
        root.findChild<QLineEdit *>(QStringLiteral("folder_entry"))->setText(arguments[3]);
        root.findChild<QPushButton *>(QStringLiteral("download_button"))->click();
    });
}
