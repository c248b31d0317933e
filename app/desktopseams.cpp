#include "desktopseams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "shownpath.h"

QtMessagePresenter::QtMessagePresenter(QWidget *parent, std::function<void(const QUrl &)> openFolder)
    : m_parent(parent)
    , m_openFolder(std::move(openFolder))
{
}

namespace {

// What a box says is often what the user must pass on (an address, yt-dlp's own words), so its
// text can be selected and copied with the mouse and the keyboard.
void makeSelectable(QMessageBox &box)
{
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::Ok)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    makeSelectable(box);
    return box.exec();
}

} // namespace

void QtMessagePresenter::information(const QString &title, const QString &text)
{
    showBox(m_parent, QMessageBox::Information, title, text);
}

void QtMessagePresenter::error(const QString &title, const QString &text, const QString &details)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, m_parent);
    box.setDefaultButton(QMessageBox::Ok);
    makeSelectable(box);
    // Qt's "Show Details…"; the details are a read-only text that can be selected and copied.
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

void QtMessagePresenter::fileSaved(const QString &title, const QString &text, const QString &file,
                                   const QString &note)
{
    const QFileInfo saved(file);
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, m_parent);
    QString informative = QStringLiteral("Saved as “%1” in %2.").arg(saved.fileName(), shownPath(saved.absolutePath()));
    if (!note.isEmpty())
        informative += u' ' + note;
    box.setInformativeText(informative);
    QPushButton *openFolder = box.addButton(QStringLiteral("Open Folder"), QMessageBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("open_folder_button"));
    box.setDefaultButton(QMessageBox::Ok);
    makeSelectable(box);
    box.exec();
    if (box.clickedButton() == openFolder && m_openFolder)
        m_openFolder(QUrl::fromLocalFile(saved.absolutePath()));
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
