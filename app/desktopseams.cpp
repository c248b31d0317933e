#include "desktopseams.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "shownpath.h"

namespace {

// Selects all of a text as Tab brings the focus to it, as a field's text is, so that Ctrl+C then
// copies the whole of it.
class SelectAllOnTab : public QObject
{
public:
    explicit SelectAllOnTab(QTextEdit *text)
        : QObject(text)
    {
        text->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                static_cast<QTextEdit *>(watched)->selectAll();
        }
        return false;
    }
};

} // namespace

QtMessagePresenter::QtMessagePresenter(QWidget *parent, std::function<void(const QString &)> showFile)
    : m_parent(parent)
    , m_showFile(std::move(showFile))
{
}

void QtMessagePresenter::open(const Message &message)
{
    using Kind = Message::Kind;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    switch (message.kind) {
    case Kind::Information:
    case Kind::FileSaved:
        break;
    case Kind::Error:
        icon = QMessageBox::Critical;
        break;
    case Kind::Question:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        defaultButton = QMessageBox::Yes;
        break;
    }
    auto *box = new QMessageBox(icon, message.title, message.text, buttons, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(defaultButton);
    // What a box says is often what the user must pass on (an address, yt-dlp's own words), so its
    // text can be selected and copied with the mouse and the keyboard.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Qt's "Show Details…"; the details are a read-only text that can be selected and copied.
    if (message.kind == Kind::Error && !message.details.isEmpty()) {
        box->setDetailedText(message.details);
        // Qt leaves the details out of the Tab order and selectable by the mouse alone; once shown,
        // Tab reaches them as the rest of the box, and Ctrl+C copies them, on every platform.
        if (auto *details = box->findChild<QTextEdit *>()) {
            details->setFocusPolicy(Qt::StrongFocus);
            details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            new SelectAllOnTab(details);
        }
    }
    if (message.kind == Kind::FileSaved) {
        const QFileInfo saved(message.file);
        QString informative = QStringLiteral("Saved as “%1” in %2.").arg(saved.fileName(), shownPath(saved.absolutePath()));
        if (!message.note.isEmpty())
            informative += u' ' + message.note;
        box->setInformativeText(informative);
        QPushButton *showInFolder = box->addButton(QStringLiteral("Show in Folder"), QMessageBox::ActionRole);
        showInFolder->setObjectName(QStringLiteral("show_in_folder_button"));
        box->setDefaultButton(QMessageBox::Ok);
        // With a second button Qt finds no button for Escape; it means OK here.
        box->setEscapeButton(QMessageBox::Ok);
        const QString file = saved.absoluteFilePath();
        connect(showInFolder, &QPushButton::clicked, this, [this, file] {
            if (m_showFile)
                m_showFile(file);
        });
    }
    // Modal to the window, and shown without a loop of its own: the answer comes by signal.
    connect(box, &QMessageBox::finished, this, [this, box] {
        Q_EMIT answered(box->standardButton(box->clickedButton()) == QMessageBox::Yes);
    });
    box->open();
}

QString QtFolderChooser::chooseFolder(QWidget *parent, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a Save Folder"), startFolder);
}

void QtBrowserLauncher::open(const QUrl &address)
{
    QDesktopServices::openUrl(address);
}
