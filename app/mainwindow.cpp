#include "mainwindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

#include "desktopseams.h"
#include "droppedaddress.h"
#include "filemanagerlauncher.h"
#include "fittedtext.h"
#include "focusmarkstyle.h"
#include "pacedprogressbar.h"
#include "placement.h"

namespace {
constexpr int windowWidth = 600;
constexpr int windowHeight = 400;
constexpr int entryWidthInCharacters = 50;
const QSize downloadButtonPadding(2 * 20, 2 * 10);
constexpr int statusWidth = 240;
// When a larger font makes the controls grow: the least room between two of them, and between a
// field and the window's side.
constexpr int minimumGap = 2;
constexpr int sideMargin = 10;
// The maker's web host, fixed when the build is configured.
const QString site_host = QStringLiteral(CLIPWARDEN_SITE_HOST);
// Set on a child that screen readers are not told about: a picture, or words another child says.
const char *const unannouncedProperty = "clipwarden_unannounced";

// The window as assistive technology sees it: its children, less those it is not told about.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Client)
    {
    }

    int childCount() const override { return announcedChildren().size(); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = announcedChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return announcedChildren().indexOf(static_cast<QWidget *>(child->object()));
    }

private:
    QList<QWidget *> announcedChildren() const
    {
        QList<QWidget *> children;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->property(unannouncedProperty).toBool())
                children.append(child);
        }
        return children;
    }
};

QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(MainWindow::staticMetaObject.className()) && object->isWidgetType())
        return new WindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The empty pixels of a caption under its words, which the field below may cover.
int belowWords(const QLabel *caption)
{
    const QFontMetrics metrics = caption->fontMetrics();
    // One line, centred in the label: its baseline, then the lowest ink under it.
    const int baseline = (caption->height() - metrics.height()) / 2 + metrics.ascent();
    const int inkEnd = baseline + metrics.tightBoundingRect(caption->text()).bottom() + 1;
    return std::max(0, caption->height() - inkEnd);
}

// The caption's words without the colon: what a screen reader says for the field it names.
QString accessibleNameOf(const QLabel *caption)
{
    QString text = caption->text();
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}
} // namespace

MainWindow::MainWindow(const QPixmap &background_image, const QPixmap &photo, WindowServices services,
                       const QString &textFamily)
    : m_ownMessages(services.messages ? nullptr
                                      : std::make_unique<QtMessagePresenter>(
                                          this, [this](const QString &file) { m_files->showFile(file); }))
    , m_ownFolders(services.folders ? nullptr : std::make_unique<QtFolderChooser>())
    , m_ownBrowser(services.browser ? nullptr : std::make_unique<QtBrowserLauncher>())
    // Where the file cannot be shown selected, its folder opens as a web address would.
    , m_ownFiles(services.files ? nullptr
                                : std::make_unique<SystemFileManagerLauncher>(
                                    [this](const QUrl &folder) { m_browser->open(folder); }))
    , m_messages(services.messages ? services.messages : m_ownMessages.get())
    , m_folders(services.folders ? services.folders : m_ownFolders.get())
    , m_browser(services.browser ? services.browser : m_ownBrowser.get())
    , m_files(services.files ? services.files : m_ownFiles.get())
    , m_request(new DownloadManager(*m_messages, services.locateTools, services.makeToolUpdate, this))
    , m_custom_font(textFamily, 14, QFont::Bold)
    , m_focusMarkStyle(new FocusMarkStyle)
{
    // Once in the program's life: the window's accessible, which leaves the background out.
    static const bool accessibleInstalled = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(accessibleInstalled);

    setObjectName(QStringLiteral("root"));
    setWindowTitle(QStringLiteral("Lorvin's Clipwarden"));
    setFixedSize(windowWidth, windowHeight);
    // The size is fixed, so there is nothing to maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Creation order is stacking order and keyboard focus order.
    m_background_label = new QLabel(this);
    m_background_label->setObjectName(QStringLiteral("background_label"));
    m_background_label->setAlignment(Qt::AlignCenter);
    m_background_label->setGeometry(rect());
    m_background_label->setProperty(unannouncedProperty, true);

    m_url_label = addCaption(QStringLiteral("url_label"), QStringLiteral("YouTube URL:"));
    m_url_entry = addEntry(QStringLiteral("url_entry"), m_url_label);
    m_format_label = addCaption(QStringLiteral("format_label"), QStringLiteral("Format:"));
    m_mp3_radio = addFormatRadio(QStringLiteral("mp3_radio"), QStringLiteral("MP3"), QStringLiteral("mp3"));
    m_wav_radio = addFormatRadio(QStringLiteral("wav_radio"), QStringLiteral("WAV"), QStringLiteral("wav"));
    m_mp4_radio = addFormatRadio(QStringLiteral("mp4_radio"), QStringLiteral("MP4"), QStringLiteral("mp4"));
    m_format_label->setBuddy(m_mp3_radio);
    m_folder_label = addCaption(QStringLiteral("folder_label"), QStringLiteral("Save Folder:"));
    m_folder_entry = addEntry(QStringLiteral("folder_entry"), m_folder_label);

    m_browse_button = new QPushButton(QStringLiteral("Browse"), this);
    m_browse_button->setObjectName(QStringLiteral("browse_button"));
    m_browse_button->setStyle(m_focusMarkStyle);
    m_browse_button->resize(m_browse_button->sizeHint());
    connect(m_browse_button, &QPushButton::clicked, this, &MainWindow::browse_folder);

    m_download_button = new QPushButton(this);
    m_download_button->setObjectName(QStringLiteral("download_button"));
    m_download_button->setStyle(m_focusMarkStyle);
    setDownloadButtonText(QStringLiteral("Download"));
    connect(m_download_button, &QPushButton::clicked, this, &MainWindow::downloadPressed);
    // Enter in a field is a press of Download.
    for (QLineEdit *entry : {m_url_entry, m_folder_entry})
        connect(entry, &QLineEdit::returnPressed, m_download_button, &QPushButton::click);
    // Drops are the window's, whatever they land on; the fields would take them as typing.
    setAcceptDrops(true);
    for (QLineEdit *entry : {m_url_entry, m_folder_entry})
        entry->setAcceptDrops(false);

    // Progress of a running request, in the band between Browse and Download; hidden at rest.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status_label"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setAutoFillBackground(true);
    m_status->resize(statusWidth, m_status->fontMetrics().height() + 2);
    // Its words are the bar's to tell, at a reader's pace. A name of its own keeps QLabel from
    // telling every change of its text.
    m_status->setProperty(unannouncedProperty, true);
    m_status->setAccessibleName(QStringLiteral("Progress"));
    m_status->hide();
    m_progress = new PacedProgressBar(this, services.toScreenReaders);
    m_progress->setObjectName(QStringLiteral("progress_bar"));
    m_progress->resize(statusWidth, 6);
    m_progress->setAccessibleName(QStringLiteral("Progress"));
    m_progress->hide();

    // The site link: plain red text with no border, above everything else.
    m_button = new QPushButton(site_host, this);
    m_button->setObjectName(QStringLiteral("button"));
    m_button->setFlat(true);
    m_button->setStyle(m_focusMarkStyle);
    m_button->setFont(QFont(textFamily, 12, QFont::Normal));
    // Red text on nothing: the style draws a flat button as its text alone.
    QPalette linkPalette = m_button->palette();
    linkPalette.setColor(QPalette::ButtonText, Qt::red);
    m_button->setPalette(linkPalette);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAccessibleDescription(QStringLiteral("Opens the maker's website in your web browser"));
    m_button->resize(m_button->sizeHint());
    placeWidget(m_button, 1.0, 1.0, Anchor::BottomRight);
    connect(m_button, &QPushButton::clicked, this, &MainWindow::open_website);

    // Enter on a focused button presses it, as Space does.
    for (QPushButton *button : {m_browse_button, m_download_button, m_button})
        button->installEventFilter(this);

    arrange();

    m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_cancelShortcut->setEnabled(false);
    connect(m_cancelShortcut, &QShortcut::activated, m_request, &DownloadManager::cancel);

    connect(m_request, &DownloadManager::started, this, [this] { setRequestRunning(true); });
    connect(m_request, &DownloadManager::progress, this, &MainWindow::showProgress);
    connect(m_request, &DownloadManager::toolProgress, this, &MainWindow::showToolProgress);
    connect(m_request, &DownloadManager::concluded, this, [this] { setRequestRunning(false); });
    connect(m_request, &DownloadManager::finished, this, [this] { setRequestRunning(false); });

    // The last of the children, so that it is deleted after the widgets that use it.
    m_focusMarkStyle->setParent(this);

    setPictures(background_image, photo);
}

void MainWindow::setPictures(const QPixmap &background_image, const QPixmap &photo)
{
    m_background_label->setPixmap(background_image);
    // Set on this window, not as the application's default for windows created later.
    setWindowIcon(QIcon(photo));
}

MainWindow::~MainWindow()
{
    // Before the seams it uses go: ends a running request and its yt-dlp.
    delete m_request;
}

QLabel *MainWindow::addCaption(const QString &name, const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(name);
    label->setFont(m_custom_font);
    // Drawn in the theme's own colour over the background picture.
    label->setAutoFillBackground(true);
    label->resize(label->sizeHint());
    return label;
}

QLineEdit *MainWindow::addEntry(const QString &name, QLabel *caption)
{
    auto *entry = new QLineEdit(this);
    entry->setObjectName(name);
    entry->setStyle(m_focusMarkStyle);
    caption->setBuddy(entry);
    entry->setAccessibleName(accessibleNameOf(caption));
    QStyleOptionFrame option;
    option.initFrom(entry);
    option.lineWidth = entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, entry);
    const QSize text(entry->fontMetrics().averageCharWidth() * entryWidthInCharacters,
                     entry->sizeHint().height());
    const int width = entry->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, entry).width();
    // Fifty characters, where a large font leaves room for that many.
    entry->resize(std::min(width, windowWidth - 2 * sideMargin), entry->sizeHint().height());
    return entry;
}

QRadioButton *MainWindow::addFormatRadio(const QString &name, const QString &text, const QString &value)
{
    auto *radio = new QRadioButton(text, this);
    radio->setObjectName(name);
    radio->setAutoFillBackground(true);
    radio->setStyle(m_focusMarkStyle);
    radio->resize(radio->sizeHint());
    connect(radio, &QRadioButton::toggled, this, [this, value](bool checked) {
        if (checked)
            m_format_var = value;
    });
    return radio;
}

void MainWindow::arrange()
{
    // Across: everything centred, the format buttons a tenth of the window apart, or as far as
    // their texts need with a large font.
    const double middle = windowWidth / 2.0;
    const QList<QRadioButton *> radios{m_mp3_radio, m_wav_radio, m_mp4_radio};
    int widest = 0;
    for (const QRadioButton *radio : radios)
        widest = std::max(widest, radio->width());
    const double step = std::max(windowWidth / 10.0, double(widest + minimumGap));
    for (qsizetype i = 0; i < radios.size(); ++i)
        placeWidgetAt(radios[i], QPointF(middle + (i - 1) * step, 0), Anchor::Center);
    const QList<QWidget *> centred{m_url_label, m_url_entry, m_format_label, m_folder_label, m_folder_entry,
                                   m_browse_button, m_download_button, m_status, m_progress};
    for (QWidget *widget : centred)
        placeWidgetAt(widget, QPointF(middle, 0), Anchor::Center);

    // Down: each row at its own height, unless a large font makes it run into the one below, when
    // it and those above it move up. Download, the last, keeps its place: the window's bottom
    // leaves room for it with fonts larger still.
    const QList<WidgetRow> rows{
        {{m_url_label}, 0.35, belowWords(m_url_label)},
        {{m_url_entry}, 0.4},
        {{m_format_label}, 0.47, belowWords(m_format_label)},
        {{m_mp3_radio, m_wav_radio, m_mp4_radio}, 0.52},
        {{m_folder_label}, 0.6, belowWords(m_folder_label)},
        {{m_folder_entry}, 0.68},
        {{m_browse_button}, 0.76},
        {{m_status}, 0.808},
        {{m_progress}, 0.835},
        {{m_download_button}, 0.9},
    };
    stackRows(rows, minimumGap);
}

void MainWindow::downloadPressed()
{
    // While a request runs, the same button cancels it, but not with the rest of a double click.
    if (!m_downloadPress.isNewPress())
        return;
    if (m_request->isRunning()) {
        m_request->cancel();
        return;
    }
    download();
    if (m_request->isRunning())
        m_downloadPress.started();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key is one press: its repeats would cancel what the first one started.
            if (!key->isAutoRepeat())
                static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // What the tools can serve is learned once the window is on screen, never on the way to it.
    if (!std::exchange(m_painted, true))
        QTimer::singleShot(0, m_request, &DownloadManager::prepare);
}

void MainWindow::download()
{
    m_request->download(m_url_entry->text(), m_format_var, m_folder_entry->text());
}

void MainWindow::browse_folder()
{
    // Start where the field points when that is a folder, else where downloads usually go.
    QString start = m_folder_entry->text();
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (!QFileInfo(start).isDir())
            start = QDir::homePath();
    }
    const QString folder_path = m_folders->chooseFolder(this, start);
    if (!folder_path.isEmpty())
        m_folder_entry->setText(folder_path);
}

void MainWindow::open_website()
{
    m_browser->open(QUrl(QStringLiteral("http://") + site_host));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing ends a running request with the program: its yt-dlp and partial files go too.
    m_request->abandon();
    QWidget::closeEvent(event);
}

bool MainWindow::takeDrag(QDropEvent *event)
{
    // While a request runs, the field takes nothing, dropped or typed.
    const bool takes = m_url_entry->isEnabled() && (event->possibleActions() & Qt::CopyAction)
                       && !droppedAddress(event->mimeData()).isEmpty();
    if (takes) {
        // Copied, never moved: a text dragged from elsewhere stays where it was.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    return takes;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    takeDrag(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    takeDrag(event);
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!takeDrag(event))
        return;
    // In place of what the field held, as an edit that Ctrl+Z takes back. Nothing starts until
    // Download is pressed.
    m_url_entry->selectAll();
    m_url_entry->insert(droppedAddress(event->mimeData()));
}

void MainWindow::setRequestRunning(bool running)
{
    // One request at a time: nothing that could start or change one reacts while it runs, but
    // the Download button, which cancels it.
    const QList<QWidget *> inputs{m_url_entry, m_mp3_radio, m_wav_radio, m_mp4_radio,
                                  m_folder_entry, m_browse_button, m_button};
    for (QWidget *input : inputs)
        input->setEnabled(!running);
    setDownloadButtonText(running ? QStringLiteral("Cancel") : QStringLiteral("Download"));
    m_cancelShortcut->setEnabled(running);
    m_status->setVisible(running);
    m_progress->setVisible(running);
    if (running)
        showProgress(MediaFetch::Stage::LookingUp, -1);
}

void MainWindow::showProgress(MediaFetch::Stage stage, int percent)
{
    QString text;
    switch (stage) {
    case MediaFetch::Stage::LookingUp:
        text = QStringLiteral("Looking up the video…");
        break;
    case MediaFetch::Stage::Downloading:
        text = QStringLiteral("Downloading…");
        break;
    case MediaFetch::Stage::Stalled:
        text = QStringLiteral("The site stopped sending; trying again…");
        break;
    case MediaFetch::Stage::Converting:
        text = QStringLiteral("Converting to %1…").arg(m_format_var.toUpper());
        break;
    case MediaFetch::Stage::Checking:
        text = QStringLiteral("Checking the file…");
        break;
    case MediaFetch::Stage::Saving:
        text = QStringLiteral("Saving…");
        break;
    }
    const bool measured = stage == MediaFetch::Stage::Downloading || stage == MediaFetch::Stage::Converting;
    showBand(text, measured ? percent : -1);
}

void MainWindow::showToolProgress(Tool tool, int percent)
{
    showBand(QStringLiteral("Fetching %1…").arg(toolName(tool)), percent);
}

void MainWindow::showBand(const QString &stage, int percent)
{
    const QString text = percent >= 0 ? QStringLiteral("%1 %2%").arg(stage).arg(percent) : stage;
    showFittedText(m_status, text, statusWidth, windowWidth - 2 * sideMargin);
    m_progress->setProgress(stage, percent, text);
}

void MainWindow::setDownloadButtonText(const QString &text)
{
    // The button stays on its row, centred across the window.
    const int top = m_download_button->y();
    m_download_button->setText(text);
    m_download_button->resize(m_download_button->sizeHint() + downloadButtonPadding);
    m_download_button->move(static_cast<int>(std::lround(windowWidth / 2.0 - m_download_button->width() / 2.0)), top);
}
