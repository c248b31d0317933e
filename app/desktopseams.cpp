#include "desktopseams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

QtMessagePresenter::QtMessagePresenter(QWidget *parent)
    : m_parent(parent)
{
}

void QtMessagePresenter::information(const QString &title, const QString &text)
{
    QMessageBox::information(m_parent, title, text);
}

void QtMessagePresenter::error(const QString &title, const QString &text)
{
    QMessageBox::critical(m_parent, title, text);
}

QString QtFolderChooser::chooseFolder(QWidget *parent, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, QString(), startFolder);
}

void QtBrowserLauncher::open(const QUrl &address)
{
    QDesktopServices::openUrl(address);
}
