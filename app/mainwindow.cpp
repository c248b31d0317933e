#include "mainwindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFrame>

#include "desktopseams.h"
#include "placement.h"

namespace {
constexpr int windowWidth = 600;
constexpr int windowHeight = 400;
constexpr int entryWidthInCharacters = 50;
const QSize downloadButtonPadding(2 * 20, 2 * 10);
// The maker's web host, fixed when the build is configured.
const QString site_host = QStringLiteral(CLIPWARDEN_SITE_HOST);
}

MainWindow::MainWindow(const QPixmap &background_image, const QPixmap &photo, WindowServices services)
    : m_ownMessages(services.messages ? nullptr
                                      : std::make_unique<QtMessagePresenter>(
                                          this, [this](const QUrl &folder) { m_browser->open(folder); }))
    , m_ownFolders(services.folders ? nullptr : std::make_unique<QtFolderChooser>())
    , m_ownBrowser(services.browser ? nullptr : std::make_unique<QtBrowserLauncher>())
    , m_messages(services.messages ? services.messages : m_ownMessages.get())
    , m_folders(services.folders ? services.folders : m_ownFolders.get())
    , m_browser(services.browser ? services.browser : m_ownBrowser.get())
    , m_request(new DownloadRequest(*m_messages, services.locateTools, services.makeToolUpdate, this))
    , m_custom_font(QStringLiteral("Arial"), 14, QFont::Bold)
{
    setObjectName(QStringLiteral("root"));
    setWindowTitle(QStringLiteral("Lorvin's Clipwarden"));
    setFixedSize(windowWidth, windowHeight);
    // Set on this window, not as the application's default for windows created later.
    setWindowIcon(QIcon(photo));

    // Creation order is stacking order and keyboard focus order.
    m_background_label = new QLabel(this);
    m_background_label->setObjectName(QStringLiteral("background_label"));
    m_background_label->setPixmap(background_image);
    m_background_label->setAlignment(Qt::AlignCenter);
    m_background_label->setGeometry(rect());

    addCaption(QStringLiteral("url_label"), QStringLiteral("YouTube URL:"), 0.35);
    m_url_entry = addEntry(QStringLiteral("url_entry"), 0.4);
    addCaption(QStringLiteral("format_label"), QStringLiteral("Format:"), 0.47);
    m_mp3_radio = addFormatRadio(QStringLiteral("mp3_radio"), QStringLiteral("MP3"), QStringLiteral("mp3"), 0.4);
    m_wav_radio = addFormatRadio(QStringLiteral("wav_radio"), QStringLiteral("WAV"), QStringLiteral("wav"), 0.5);
    m_mp4_radio = addFormatRadio(QStringLiteral("mp4_radio"), QStringLiteral("MP4"), QStringLiteral("mp4"), 0.6);
    addCaption(QStringLiteral("folder_label"), QStringLiteral("Save Folder:"), 0.6);
    m_folder_entry = addEntry(QStringLiteral("folder_entry"), 0.68);

    m_browse_button = new QPushButton(QStringLiteral("Browse"), this);
    m_browse_button->setObjectName(QStringLiteral("browse_button"));
    m_browse_button->resize(m_browse_button->sizeHint());
    placeWidget(m_browse_button, 0.5, 0.76, Anchor::Center);
    connect(m_browse_button, &QPushButton::clicked, this, &MainWindow::browse_folder);

    m_download_button = new QPushButton(this);
    m_download_button->setObjectName(QStringLiteral("download_button"));
    setDownloadButtonText(QStringLiteral("Download"));
    // While a request runs, the same button cancels it, but not with the rest of a double click.
    connect(m_download_button, &QPushButton::clicked, this, [this] {
        if (!m_downloadPress.isNewPress())
            return;
        if (m_request->isRunning()) {
            m_request->cancel();
            return;
        }
        download();
        if (m_request->isRunning())
            m_downloadPress.started();
    });

    // Progress of a running request, in the band between Browse and Download; hidden at rest.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status_label"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setAutoFillBackground(true);
    m_status->resize(240, m_status->fontMetrics().height() + 2);
    placeWidget(m_status, 0.5, 0.808, Anchor::Center);
    m_status->hide();
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress_bar"));
    m_progress->setTextVisible(false);
    m_progress->resize(240, 6);
    placeWidget(m_progress, 0.5, 0.835, Anchor::Center);
    m_progress->hide();

    // The site link: plain red text with no border, above everything else.
    m_button = new QPushButton(site_host, this);
    m_button->setObjectName(QStringLiteral("button"));
    m_button->setFlat(true);
    m_button->setFont(QFont(QStringLiteral("Arial"), 12, QFont::Normal));
    m_button->setStyleSheet(QStringLiteral("QPushButton { color: red; border: 0px; background: transparent; }"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->resize(m_button->sizeHint());
    placeWidget(m_button, 1.0, 1.0, Anchor::BottomRight);
    connect(m_button, &QPushButton::clicked, this, &MainWindow::open_website);

    m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_cancelShortcut->setEnabled(false);
    connect(m_cancelShortcut, &QShortcut::activated, m_request, &DownloadRequest::cancel);

    connect(m_request, &DownloadRequest::started, this, [this] { setRequestRunning(true); });
    connect(m_request, &DownloadRequest::progress, this, &MainWindow::showProgress);
    connect(m_request, &DownloadRequest::toolProgress, this, &MainWindow::showToolProgress);
    connect(m_request, &DownloadRequest::concluded, this, [this] { setRequestRunning(false); });
    connect(m_request, &DownloadRequest::finished, this, [this] { setRequestRunning(false); });
}

MainWindow::~MainWindow()
{
    // Before the seams it uses go: ends a running request and its yt-dlp.
    delete m_request;
}

QLabel *MainWindow::addCaption(const QString &name, const QString &text, double yFraction)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(name);
    label->setFont(m_custom_font);
    // Drawn in the theme's own colour over the background picture.
    label->setAutoFillBackground(true);
    label->resize(label->sizeHint());
    placeWidget(label, 0.5, yFraction, Anchor::Center);
    return label;
}

QLineEdit *MainWindow::addEntry(const QString &name, double yFraction)
{
    auto *entry = new QLineEdit(this);
    entry->setObjectName(name);
    QStyleOptionFrame option;
    option.initFrom(entry);
    option.lineWidth = entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, entry);
    const QSize text(entry->fontMetrics().averageCharWidth() * entryWidthInCharacters,
                     entry->sizeHint().height());
    entry->resize(entry->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, entry).width(),
                  entry->sizeHint().height());
    placeWidget(entry, 0.5, yFraction, Anchor::Center);
    return entry;
}

QRadioButton *MainWindow::addFormatRadio(const QString &name, const QString &text, const QString &value,
                                         double xFraction)
{
    auto *radio = new QRadioButton(text, this);
    radio->setObjectName(name);
    radio->setAutoFillBackground(true);
    radio->resize(radio->sizeHint());
    placeWidget(radio, xFraction, 0.52, Anchor::Center);
    connect(radio, &QRadioButton::toggled, this, [this, value](bool checked) {
        if (checked)
            m_format_var = value;
    });
    return radio;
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
        text = percent >= 0 ? QStringLiteral("Downloading… %1%").arg(percent) : QStringLiteral("Downloading…");
        break;
    case MediaFetch::Stage::Converting:
        text = QStringLiteral("Converting to %1…").arg(m_format_var.toUpper());
        break;
    case MediaFetch::Stage::Saving:
        text = QStringLiteral("Saving…");
        break;
    }
    showBand(text, stage == MediaFetch::Stage::Downloading ? percent : -1);
}

void MainWindow::showToolProgress(Tool tool, int percent)
{
    const QString text = QStringLiteral("Fetching %1…").arg(toolName(tool));
    showBand(percent >= 0 ? QStringLiteral("%1 %2%").arg(text).arg(percent) : text, percent);
}

void MainWindow::showBand(const QString &text, int percent)
{
    m_status->setText(text);
    // A bar without a range moves on its own where no percentage is known.
    if (percent >= 0) {
        m_progress->setRange(0, 100);
        m_progress->setValue(percent);
    } else {
        m_progress->setRange(0, 0);
    }
}

void MainWindow::setDownloadButtonText(const QString &text)
{
    m_download_button->setText(text);
    m_download_button->resize(m_download_button->sizeHint() + downloadButtonPadding);
    placeWidget(m_download_button, 0.5, 0.9, Anchor::Center);
}
