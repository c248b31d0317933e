#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "doublepressguard.h"
#include "downloadmanager.h"

class QAccessibleEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShortcut;
class QStyle;
class BrowserLauncher;
class FileManagerLauncher;
class FolderChooser;
class MessagePresenter;
class PacedProgressBar;

// What the window hands its work to. A null seam means the real desktop one; tests pass
// recorders instead.
struct WindowServices
{
    MessagePresenter *messages = nullptr;
    FolderChooser *folders = nullptr;
    BrowserLauncher *browser = nullptr;
    FileManagerLauncher *files = nullptr;
    // Where what the band says goes for screen readers; empty: to them, through Qt.
    std::function<void(QAccessibleEvent *)> toScreenReaders;
    RequestSession::ToolLocator locateTools = ToolPaths::locate;
    RequestSession::UpdateFactory makeToolUpdate; // empty: from the real release pages
};

// The one window: address, format and folder in, Download to fetch. Every control carries the
// object name it has in the program's description, so tests find it by that name.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // textFamily: the family of the captions and the site link; pass installedFamilyFor("Arial")
    // to spare Qt its search for what stands for Arial where Arial is not installed.
    MainWindow(const QPixmap &background_image, const QPixmap &photo, WindowServices services = {},
               const QString &textFamily = QStringLiteral("Arial"));
    ~MainWindow() override;

    // The background and the window's icon, where they were not known when the window was built;
    // before the window is shown.
    void setPictures(const QPixmap &background_image, const QPixmap &photo);

    // "mp3", "wav", "mp4", or empty while no format button is selected.
    QString format_var() const { return m_format_var; }

    void download();
    void browse_folder();
    void open_website();

protected:
    void closeEvent(QCloseEvent *event) override;
    // A link or text dropped anywhere on the window goes into the address field, and only there.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRadioButton *addFormatRadio(const QString &name, const QString &text, const QString &value);
    QLabel *addCaption(const QString &name, const QString &text);
    QLineEdit *addEntry(const QString &name, QLabel *caption);
    void arrange();
    // What a press of the Download button does, however it was pressed.
    void downloadPressed();
    void setRequestRunning(bool running);
    void showProgress(MediaFetch::Stage stage, int percent);
    void showToolProgress(Tool tool, int percent);
    // The band between Browse and Download: the stage in a few words and, where it is known, the
    // percentage (-1 where not).
    void showBand(const QString &stage, int percent);
    void setDownloadButtonText(const QString &text);
    // Whether the address field takes what is being dragged, and if so, takes it as a copy.
    bool takeDrag(QDropEvent *event);

    std::unique_ptr<MessagePresenter> m_ownMessages;
    std::unique_ptr<FolderChooser> m_ownFolders;
    std::unique_ptr<BrowserLauncher> m_ownBrowser;
    std::unique_ptr<FileManagerLauncher> m_ownFiles;
    MessagePresenter *m_messages;
    FolderChooser *m_folders;
    BrowserLauncher *m_browser;
    FileManagerLauncher *m_files;
    DownloadManager *m_request;
    bool m_painted = false;

    QFont m_custom_font;
    QString m_format_var;
    QLabel *m_background_label;
    QLabel *m_url_label;
    QLabel *m_format_label;
    QLabel *m_folder_label;
    QLineEdit *m_url_entry;
    QRadioButton *m_mp3_radio;
    QRadioButton *m_wav_radio;
    QRadioButton *m_mp4_radio;
    QLineEdit *m_folder_entry;
    QPushButton *m_browse_button;
    QPushButton *m_download_button;
    QPushButton *m_button;
    QLabel *m_status;
    PacedProgressBar *m_progress;
    QShortcut *m_cancelShortcut;
    QStyle *m_focusMarkStyle;
    DoublePressGuard m_downloadPress;
};
