#include "mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include "desktopseams.h"
#include "placement.h"

namespace {
constexpr int windowWidth = 600;
constexpr int windowHeight = 400;
constexpr int entryWidthInCharacters = 50;
const QSize downloadButtonPadding(2 * 20, 2 * 10);
}

MainWindow::MainWindow(const QPixmap &background_image, const QPixmap &photo, WindowServices services)
    : m_ownMessages(services.messages ? nullptr : std::make_unique<QtMessagePresenter>(this))
    , m_messages(services.messages ? services.messages : m_ownMessages.get())
    , m_request(new DownloadRequest(*m_messages, services.locateTools, this))
    , m_custom_font(QStringLiteral("Arial"), 14, QFont::Bold)
{
    setObjectName(QStringLiteral("root"));
    setWindowTitle(QStringLiteral("Lorvin's Clipwarden"));
    setFixedSize(windowWidth, windowHeight);
    // This window only: dialogs opened later keep the desktop's own icon.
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

    m_download_button = new QPushButton(QStringLiteral("Download"), this);
    m_download_button->setObjectName(QStringLiteral("download_button"));
    m_download_button->resize(m_download_button->sizeHint() + downloadButtonPadding);
    placeWidget(m_download_button, 0.5, 0.9, Anchor::Center);
    connect(m_download_button, &QPushButton::clicked, this, &MainWindow::download);

    connect(m_request, &DownloadRequest::started, this, [this] { setRequestRunning(true); });
    connect(m_request, &DownloadRequest::finished, this, [this] { setRequestRunning(false); });
}

MainWindow::~MainWindow() = default;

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

void MainWindow::setRequestRunning(bool running)
{
    // One request at a time: nothing that could start or change one reacts while it runs.
    for (QWidget *input : {static_cast<QWidget *>(m_url_entry), static_cast<QWidget *>(m_mp3_radio),
                           static_cast<QWidget *>(m_wav_radio), static_cast<QWidget *>(m_mp4_radio),
                           static_cast<QWidget *>(m_folder_entry),
                           static_cast<QWidget *>(m_download_button)})
        input->setEnabled(!running);
}
