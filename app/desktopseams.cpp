#include "desktopseams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

QtMessagePresenter::QtMessagePresenter(QWidget *parent)
    : m_parent(parent)
{
}

namespace {

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::Ok)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // What a box says is often what the user must pass on (an address, yt-dlp's own words), so
    // its text can be selected and copied with the mouse and the keyboard.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box.exec();
}

} // namespace

void QtMessagePresenter::information(const QString &title, const QString &text)
{
    showBox(m_parent, QMessageBox::Information, title, text);
}

void QtMessagePresenter::error(const QString &title, const QString &text)
{
    showBox(m_parent, QMessageBox::Critical, title, text);
}

bool QtMessagePresenter::question(const QString &title, const QString &text)
{
    return showBox(m_parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes)
        == QMessageBox::Yes;
}

QString QtFolderChooser::chooseFolder(QWidget *parent, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a Save Folder"), startFolder);
}

void QtBrowserLauncher::open(const QUrl &address)
{
    QDesktopServices::openUrl(address);
}
