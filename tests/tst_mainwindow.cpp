/*
 * Drives the main window through Qt Test as a user would: each test builds a MainWindow from
 * solid-colour pictures and a set of services, then clicks, types, tabs, drags and drops, and
 * reads the window back by its widgets' object names, grabs and accessibility interfaces. Requests
 * run against the yt-dlp that fakeServices points at, set up per test through a StandInYtDlp, and
 * their boxes land in the shared RecordingMessages unless a test opens real QMessageBoxes through
 * a QtMessagePresenter. A window must be shown and exposed before clicks, grabs or keys mean
 * anything. Because m_messages outlives each test, every test that counts boxes clears it first.
 * cleanup() waits for ended requests' processes to be gone before each test's temporary folders
 * are removed.
 */
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "application.h"
#include "childprocess.h"
#include "desktopseams.h"
#include "doublepressguard.h"
#include "droppedaddress.h"
#include "fittedtext.h"
#include "toolpaths.h"
#include "folders.h"
#include "mainwindow.h"
#include "pacedprogressbar.h"
#include "processes.h"
#include "recordingmessages.h"
#include "releasehost.h"
#include "standinytdlp.h"
#include "systemfonts.h"
#include "testffmpeg.h"
#include "toolnames.h"
#include "toolupdatebackend.h"
#include "zipfixtures.h"

namespace {

// The box the presenter opened, now that open() has returned; null where none is open.
QMessageBox *openedBox(QtMessagePresenter &presenter, const Message &message)
{
    // open() returns without running a loop of its own, so the box may not be the active modal
    // widget yet; qWaitFor polls for up to two seconds until it is.
    presenter.open(message);
    // The wait's own result is thrown away: the lookup on the next line both tells whether a box
    // came and hands it over, null after two seconds without one.
    static_cast<void>(QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }, 2000));
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

// The object names of the window's widget children in the order MainWindow creates them.
// creationStackingAndFocusOrder compares against it; the focus order is this list without the
// labels and progress_bar; accessibilityTree drops background_label and status_label;
// largeFontKeepsControlsApart expects one entry fewer than its size. A new widget in the window
// changes all four.
const QStringList creationOrder{
    "background_label", "url_label", "url_entry", "format_label", "mp3_radio", "wav_radio",
    "mp4_radio", "folder_label", "folder_entry", "browse_button", "download_button",
    "status_label", "progress_bar", "button"};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Returns false so every paint still reaches the widget: the filter only counts, and the bar
    // draws as it would without it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    // Starts at zero when the filter is made; runningRequestShowsProgressAndTakesNoInput installs
    // it just before Download, so only paints during the request count.
    int paints = 0;
};

// Folders and browser default to null, as the brace-built services elsewhere leave them.
// locateTools hands back the FAKE_YTDLP program and the test FFmpeg folder, so each request runs
// the yt-dlp a StandInYtDlp sets up rather than any installed one.
WindowServices fakeServices(MessagePresenter *messages, FolderChooser *folders = nullptr,
                            BrowserLauncher *browser = nullptr)
{
    WindowServices services;
    services.messages = messages;
    services.folders = folders;
    services.browser = browser;
    services.locateTools = [] { return ToolPaths{QStringLiteral(FAKE_YTDLP), testFfmpegFolder()}; };
    return services;
}

// As each box opens, notes its title and what the window shows behind it:
// "<title>|<Download button's text>|band" or "...|no band".
void recordWhatIsBehind(RecordingMessages &messages, QWidget &window, QStringList &behind)
{
    // Looked up once here; the callback below keeps the two pointers and the list by reference, so
    // the window and the list must outlive the callback, which is why callers clear onOpen with a
    // scope guard.
    auto *download = window.findChild<QPushButton *>(QStringLiteral("download_button"));
    auto *band = window.findChild<QLabel *>(QStringLiteral("status_label"));
    // Runs at the moment each recorded box opens, before any later step of the request, so it sees
    // the window as the user would behind the box.
    messages.onOpen = [download, band, &behind](const RecordingMessages::Box &box) {
        // For example, a success box over a window whose button reads Download and whose status
        // band is hidden gives "Success|Download|no band".
        behind += box.title + u'|' + download->text() + u'|' + (band->isVisible() ? QStringLiteral("band") : QStringLiteral("no band"));
    };
}

// Types an address and the folder into the window and picks a format, as a user would.
void fillRequest(QWidget &window, const QString &formatRadio, const QString &folder)
{
    // keyClicks types character by character into the field, so the window sees the same edits as
    // from a keyboard.
    QTest::keyClicks(window.findChild<QLineEdit *>(QStringLiteral("url_entry")), QStringLiteral("http://127.0.0.1:9/v"));
    // A click checks the radio button, which is what sets format_var to that button's format.
    QTest::mouseClick(window.findChild<QRadioButton *>(formatRadio), Qt::LeftButton);
    // The folder is typed, not chosen, so no folder chooser is needed in the services.
    QTest::keyClicks(window.findChild<QLineEdit *>(QStringLiteral("folder_entry")), folder);
}

// The stand-in yt-dlp hangs, with a child of its own that creates ready once it runs.
StandInYtDlp hangingStandIn(const QString &ready)
{
    StandInYtDlp standIn;
    standIn.setMode("hang").setReady(ready);
    return standIn;
}

// Records each call's parent and start folder and returns answer; an empty answer stands for a
// cancelled chooser, which the "cancel keeps typed" row relies on.
class RecordingFolderChooser : public FolderChooser
{
public:
    QString chooseFolder(QWidget *parent, const QString &startFolder) override
    {
        parents.append(parent);
        startFolders.append(startFolder);
        return answer;
    }

    QString answer;
    QList<QWidget *> parents;
    QStringList startFolders;
};

class RecordingBrowser : public BrowserLauncher
{
public:
    // Records the address instead of opening anything, as its text form.
    void open(const QUrl &address) override { opened.append(address.toString()); }

    QStringList opened;
};

class RecordingFileManager : public FileManagerLauncher
{
public:
    // Records the file the success box asks to show, in the order asked.
    void showFile(const QString &file) override { shown.append(file); }

    QStringList shown;
};

// What the program sets its texts in: the family that stands for Arial on this system.
QString textFamily()
{
    // Passed to MainWindow by the tests that check fonts, so the family the test expects and the
    // family the window is given are the same.
    return installedFamilyFor(QStringLiteral("Arial"));
}

// A text's font as the program asks for it: that family, and the font a request for Arial gets.
void checkTextFont(const QWidget *text, int pointSize, QFont::Weight weight)
{
    // The font the widget asks for: family, point size and weight as the program sets them.
    const QFont font = text->font();
    QCOMPARE(font.family(), textFamily());
    QCOMPARE(font.pointSize(), pointSize);
    QCOMPARE(font.weight(), weight);
    // QFontInfo gives the face Qt actually resolved; comparing it with what a bare request for
    // Arial resolves to shows the two land on the same face, style and pixel size, whichever face
    // that is on this system.
    const QFontInfo shown(font);
    const QFontInfo arial(QFont(QStringLiteral("Arial"), pointSize, weight));
    QCOMPARE(shown.family(), arial.family());
    QCOMPARE(shown.styleName(), arial.styleName());
    QCOMPARE(shown.pixelSize(), arial.pixelSize());
}

// A drag from another program over the window at pos, as Qt hands one on from the desktop: an
// enter and a move, which preset what the enter accepted. Returns whether the window would take a
// drop there.
bool dragOver(QWidget &window, QPoint pos, const QMimeData &data)
{
    // Copy and move, as a drag from a file manager or browser usually offers both.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent to the QWindow rather than a widget, so Qt routes it to whatever widget lies under pos,
    // as it does for a drag coming from the desktop.
    QApplication::sendEvent(window.windowHandle(), &enter);
    QDragMoveEvent move(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt starts each move with the action the enter accepted; doing the same here keeps a widget
    // that accepted only the enter from reading as a refusal on the move.
    if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) {
        move.setDropAction(enter.dropAction());
        move.accept();
    }
    QApplication::sendEvent(window.windowHandle(), &move);
    // True only for an accepted copy: an accepted move, or an ignored move, counts as the window
    // not taking the drop.
    return move.isAccepted() && move.dropAction() == Qt::CopyAction;
}

// The drop that ends a drag the window took; returns whether the window took it, and as a copy.
bool dropOn(QWidget &window, QPoint pos, const QMimeData &data)
{
    // A fresh drop event starts ignored, so an accepted copy on return means the window took it
    // and asked for a copy.
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

// One colour over the whole picture, so a grab can tell the background or icon apart by colour
// alone.
QPixmap filled(int width, int height, QColor color)
{
    QPixmap picture(width, height);
    picture.fill(color);
    return picture;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function, including the data-driven rows, before the
    // test's locals and temporary folders are destroyed.
    void cleanup();
    void windowProperties();
    void placement_data();
    void placement();
    void textFamilyIsInstalled();
    void captionsAndTexts();
    void creationStackingAndFocusOrder();
    void startState();
    void formatButtonsAreExclusive();
    void downloadButtonRunsTheRequest();
    void inputsAreKeptAndLockedDuringARequest();
    void backgroundPictureIsCentredUnscaled_data();
    void backgroundPictureIsCentredUnscaled();
    void ownBackgroundIsHeldAtAByteAPixel();
    void realMessageBoxIsModalOverTheWindow();
    void realMessageBoxTextCanBeCopied();
    void browseReplacesOrKeepsTheFolder_data();
    void browseReplacesOrKeepsTheFolder();
    void browseStartsInAnExistingFolder();
    void siteLink();
    void runningRequestShowsProgressAndTakesNoInput();
    void endingARunningRequest_data();
    void endingARunningRequest();
    void doubleClickDoesNotCancel();
    void fetchingToolsShowsInTheBandAndCancels();
    void outcomeBoxOpensOverAnIdleWindow();
    void questionBeforeARequestOpensOverAnIdleWindow();
    void toolsAreLearnedOnceTheWindowIsPainted();
    void droppedAddress_data();
    void droppedAddress();
    void dropFillsTheAddressFieldAnywhere_data();
    void dropFillsTheAddressFieldAnywhere();
    void dropIsRefusedWhereItCarriesNoAddressOrARequestRuns();
    void realBoxesSayWhereAndWhy();
    void successBoxShowsTheSavedFile();
    void boxesByKeyboardAlone();
    void enterPressesDownload_data();
    void enterPressesDownload();
    void enterWhileRunningIsOnePressPerPress();
    void keyboardFocusIsClearlyMarked();
    void accessibilityTree();
    void pacedProgressBar();
    void progressReachesScreenReadersAtTheirPace();
    void fittedText_data();
    void fittedText();
    void bandTextIsNeverClipped();
    void formatButtonsStayVisibleOnADarkPalette();
    void largeFontKeepsControlsApart_data();
    void largeFontKeepsControlsApart();
    void noMaximizeButtonAndChooserTitle();

private:
    // Shared by every test; tests that count boxes clear it first, and those that change answer or
    // onOpen set them back before they end.
    RecordingMessages m_messages;
};

void TestMainWindow::cleanup()
{
    // What a test's request left to end is gone before the test's folders go.
    QTRY_COMPARE(ChildProcess::stillEnding(), 0);
}

void TestMainWindow::windowProperties()
{
    const QPixmap icon = filled(32, 32, Qt::red);
    MainWindow root(filled(600, 400, Qt::blue), icon, {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QCOMPARE(root.objectName(), QStringLiteral("root"));
    QCOMPARE(root.windowTitle(), QStringLiteral("Lorvin's Clipwarden"));
    // The window starts at the picture's size, 600 by 400.
    QCOMPARE(root.size(), QSize(600, 400));
    QCOMPARE(root.minimumSize(), QSize(600, 400));
    QCOMPARE(root.maximumSize(), QSize(600, 400));
    // Minimum and maximum both 600 by 400, so the resize is held to that size, as the next line
    // shows.
    root.resize(800, 500);
    QCOMPARE(root.size(), QSize(600, 400));
    // The icon is this window's only.
    QCOMPARE(root.windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));
    // The icon was set on this window only: the application's icon stays null, so other top-level
    // windows do not take it on.
    QVERIFY(QApplication::windowIcon().isNull());
}

void TestMainWindow::placement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("centre");

    // Anchor points: captions and fields are centred on x = 300, and the three format buttons sit
    // 60 pixels apart at 240, 300 and 360 on one row.
    QTest::newRow("url_label") << "url_label" << QPoint(300, 140);
    QTest::newRow("url_entry") << "url_entry" << QPoint(300, 160);
    QTest::newRow("format_label") << "format_label" << QPoint(300, 188);
    QTest::newRow("mp3_radio") << "mp3_radio" << QPoint(240, 208);
    QTest::newRow("wav_radio") << "wav_radio" << QPoint(300, 208);
    QTest::newRow("mp4_radio") << "mp4_radio" << QPoint(360, 208);
    QTest::newRow("folder_label") << "folder_label" << QPoint(300, 240);
    QTest::newRow("folder_entry") << "folder_entry" << QPoint(300, 272);
    QTest::newRow("browse_button") << "browse_button" << QPoint(300, 304);
    QTest::newRow("download_button") << "download_button" << QPoint(300, 360);
}

void TestMainWindow::placement()
{
    QFETCH(QString, name);
    QFETCH(QPoint, centre);

    // The window is not shown: geometry comes from construction alone.
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    const auto *widget = root.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), &root);
    const QRect geometry = widget->geometry();
    // Centred on the anchor point, within the half pixel that an odd size leaves.
    QVERIFY2(qAbs(geometry.left() + geometry.width() / 2.0 - centre.x()) <= 0.5
                 && qAbs(geometry.top() + geometry.height() / 2.0 - centre.y()) <= 0.5,
             qPrintable(QStringLiteral("%1: %2,%3 %4x%5").arg(name).arg(geometry.x()).arg(geometry.y())
                            .arg(geometry.width()).arg(geometry.height())));
    // A widget of no size at the anchor would otherwise pass the centring check.
    QVERIFY(geometry.width() > 0 && geometry.height() > 0);

    const auto *background = root.findChild<QLabel *>(QStringLiteral("background_label"));
    // The background label fills the window from its top-left corner.
    QCOMPARE(background->geometry(), QRect(0, 0, 600, 400));
}

void TestMainWindow::textFamilyIsInstalled()
{
    // Installed under that name, so Qt takes it as it is and searches for no substitute.
    const QString family = textFamily();
#ifdef Q_OS_WIN
    // Windows is taken to have Arial and is not asked; Wine, which runs these tests off Windows,
    // has none of its own.
    if (!QFontDatabase::families().contains(family))
        QSKIP("Arial, which every Windows has, is not installed here");
#endif
    QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
    // A 14-point bold request for the family resolves to the family itself, so no fallback face
    // stands in for it.
    QCOMPARE(QFontInfo(QFont(family, 14, QFont::Bold)).family(), family);
}

void TestMainWindow::captionsAndTexts()
{
    // The fourth argument sets the family the window sets its texts in.
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages}, textFamily());
    const QList<std::pair<QString, QString>> captions{
        {"url_label", "YouTube URL:"}, {"format_label", "Format:"}, {"folder_label", "Save Folder:"}};
    for (const auto &[name, text] : captions) {
        const auto *label = root.findChild<QLabel *>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        checkTextFont(label, 14, QFont::Bold);
    }
    const QList<std::pair<QString, QString>> radios{{"mp3_radio", "MP3"}, {"wav_radio", "WAV"}, {"mp4_radio", "MP4"}};
    for (const auto &[name, text] : radios)
        QCOMPARE(root.findChild<QRadioButton *>(name)->text(), text);

    const auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    QCOMPARE(download->text(), QStringLiteral("Download"));
    // The button is its size hint grown by 40 across and 20 down;
    // runningRequestShowsProgressAndTakesNoInput checks the same after a request, so the Cancel
    // text leaves no lasting size behind.
    QCOMPARE(download->size(), download->sizeHint() + QSize(40, 20));

    // Both fields are 50 average characters wide, whatever the font.
    for (const char *name : {"url_entry", "folder_entry"}) {
        const auto *entry = root.findChild<QLineEdit *>(name);
        // For example, an average character 7 pixels wide gives 350, so the field must be 350 to
        // 374 pixels wide.
        const int fifty = entry->fontMetrics().averageCharWidth() * 50;
        QVERIFY(entry->width() >= fifty && entry->width() <= fifty + 24);
    }
}

void TestMainWindow::creationStackingAndFocusOrder()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    // Children are kept in creation order, which is also the order they are stacked in.
    QStringList children;
    // children() keeps the order widgets were parented in; non-widget children such as timers are
    // left out of the comparison.
    for (QObject *child : root.children())
        if (child->isWidgetType())
            children += child->objectName();
    QCOMPARE(children, creationOrder);

    QStringList focusOrder;
    QWidget *first = root.findChild<QWidget *>(QStringLiteral("url_entry"));
    QWidget *widget = first;
    do {
        // The focus chain is a ring, so walking nextInFocusChain from url_entry ends once it comes
        // back round; only direct children that take Tab focus are noted.
        if (widget->focusPolicy() & Qt::TabFocus && widget->parentWidget() == &root)
            focusOrder += widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QStringList expected = creationOrder;
    // Removing the labels and the bar leaves url_entry, the three radio buttons, folder_entry,
    // browse_button, download_button and button.
    expected.removeIf([](const QString &name) { return name.endsWith(u"label") || name == u"progress_bar"; });
    QCOMPARE(focusOrder, expected);
}

void TestMainWindow::startState()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    // No format until the user picks one: an empty string, not a default.
    QCOMPARE(root.format_var(), QString());
    for (auto *radio : root.findChildren<QRadioButton *>())
        QVERIFY(!radio->isChecked());
    for (auto *entry : root.findChildren<QLineEdit *>()) {
        QVERIFY(entry->text().isEmpty());
        QVERIFY(!entry->isReadOnly());
    }
}

void TestMainWindow::formatButtonsAreExclusive()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *mp3 = root.findChild<QRadioButton *>(QStringLiteral("mp3_radio"));
    auto *wav = root.findChild<QRadioButton *>(QStringLiteral("wav_radio"));
    auto *mp4 = root.findChild<QRadioButton *>(QStringLiteral("mp4_radio"));

    QTest::mouseClick(mp3, Qt::LeftButton);
    QCOMPARE(root.format_var(), QStringLiteral("mp3"));
    QTest::mouseClick(mp4, Qt::LeftButton);
    QCOMPARE(root.format_var(), QStringLiteral("mp4"));
    QVERIFY(!mp3->isChecked() && !wav->isChecked() && mp4->isChecked());
    // A second click keeps the choice: it cannot be cleared from the window.
    QTest::mouseClick(mp4, Qt::LeftButton);
    QCOMPARE(root.format_var(), QStringLiteral("mp4"));
    QTest::mouseClick(wav, Qt::LeftButton);
    QCOMPARE(root.format_var(), QStringLiteral("wav"));
    QVERIFY(!mp4->isChecked());
}

void TestMainWindow::downloadButtonRunsTheRequest()
{
    // Cleared so the one box this test expects is the first entry.
    m_messages.boxes.clear();
    // Plain services without locateTools: the request never gets as far as looking for tools.
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QTest::keyClicks(root.findChild<QLineEdit *>(QStringLiteral("url_entry")), QStringLiteral("http://127.0.0.1:9/v"));
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("download_button")), Qt::LeftButton);
    // With an address and no format, the request stops at once with the single box, before any
    // tool is run.
    QCOMPARE(m_messages.boxes.size(), 1);
    QCOMPARE(m_messages.boxes[0].text, QStringLiteral("Please select a format."));
}

void TestMainWindow::inputsAreKeptAndLockedDuringARequest()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("Clip.mp3"));
    StandInYtDlp standIn;
    standIn.setMode("save");
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *url = root.findChild<QLineEdit *>(QStringLiteral("url_entry"));
    auto *folder = root.findChild<QLineEdit *>(QStringLiteral("folder_entry"));
    auto *mp3 = root.findChild<QRadioButton *>(QStringLiteral("mp3_radio"));
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    // Spaces on both sides, so the later comparison shows the field keeps the typed text as it
    // was, spaces included.
    QTest::keyClicks(url, QStringLiteral(" http://127.0.0.1:9/v "));
    QTest::mouseClick(mp3, Qt::LeftButton);
    QTest::keyClicks(folder, dir.path());
    QTest::mouseClick(download, Qt::LeftButton);

    // Checked straight after the click, before the event loop turns: the inputs are locked by the
    // click itself.
    QVERIFY(!url->isEnabled() && !folder->isEnabled() && !mp3->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.boxes.size(), 1, 10000);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Success"));
    // Polled, since the inputs may come back after the box is recorded.
    QTRY_VERIFY(url->isEnabled() && folder->isEnabled() && mp3->isEnabled());
    QCOMPARE(download->text(), QStringLiteral("Download"));
    QCOMPARE(url->text(), QStringLiteral(" http://127.0.0.1:9/v "));
    QCOMPARE(folder->text(), dir.path());
    QCOMPARE(root.format_var(), QStringLiteral("mp3"));
}

void TestMainWindow::backgroundPictureIsCentredUnscaled_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::newRow("smaller than the window") << QSize(200, 100);
    QTest::newRow("larger than the window") << QSize(800, 600);
    QTest::newRow("exactly the window") << QSize(600, 400);
}

void TestMainWindow::backgroundPictureIsCentredUnscaled()
{
    QFETCH(QSize, pictureSize);

    // A picture whose every pixel says where it is, so a grab shows any scaling or offset.
    QImage picture(pictureSize, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
    MainWindow root(QPixmap::fromImage(picture), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const QImage shown = root.findChild<QLabel *>(QStringLiteral("background_label"))->grab().toImage();

    // The picture's top-left corner in the window: (200, 150) for 200 by 100, (-100, -100) for 800
    // by 600, (0, 0) for 600 by 400; integer halving keeps an odd difference on a whole pixel.
    const QPoint offset((600 - pictureSize.width()) / 2, (400 - pictureSize.height()) / 2);
    // Corners of the window: inside the picture, they show its pixel; outside, the label's colour.
    for (const QPoint windowPoint : {QPoint(2, 2), QPoint(597, 397), QPoint(300, 20)}) {
        // For example, window point (2, 2) with an 800 by 600 picture is picture pixel (102, 102);
        // with a 200 by 100 picture it is (-198, -148), outside the picture, so the label's window
        // colour shows there.
        const QPoint inPicture = windowPoint - offset;
        const QColor colour = shown.pixelColor(windowPoint);
        if (QRect(QPoint(0, 0), pictureSize).contains(inPicture))
            QCOMPARE(colour, picture.pixelColor(inPicture));
        else
            QCOMPARE(colour, root.palette().color(QPalette::Window));
    }
}

void TestMainWindow::ownBackgroundIsHeldAtAByteAPixel()
{
    // The program's own background, through the start-up the program runs: held as the palette
    // picture it is (a quarter of the memory of four-byte pixels), and drawn with the file's own
    // pixels.
    const QImage file(QStringLiteral(CLIPWARDEN_DIST_DIR "/_internal/background.png"));
    // The file on disk is an indexed picture, one byte per pixel with a palette.
    QCOMPARE(file.format(), QImage::Format_Indexed8);
    EarlyStart early = prepareStart();
    QPixmap held;
    QImage shown;
    // The callback gets the window runClipwarden builds, before its event loop runs; the queued
    // close fires once that loop starts, after the callback has taken the pixmap and the grab, and
    // ends the run.
    const int code = runClipwarden(early, [&held, &shown](MainWindow &root) {
        QTimer::singleShot(0, &root, &QWidget::close);
        auto *background = root.findChild<QLabel *>(QStringLiteral("background_label"));
        held = background->pixmap();
        shown = background->grab().toImage();
    });
    // The exit status of a run closed through its window.
    QCOMPARE(code, 0);
    // Eight bits per pixel held, where four-byte pixels would be 32.
    QCOMPARE(held.depth(), 8);
    // Both sides converted to the same 32-bit format, so the comparison is of colours shown, not
    // of palette order.
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), file.convertToFormat(QImage::Format_RGB32));
}

void TestMainWindow::realMessageBoxIsModalOverTheWindow()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // A real presenter over the window; the empty second argument leaves Show in Folder without
    // anything to call.
    QtMessagePresenter presenter(&root, {});
    QSignalSpy answered(&presenter, &MessagePresenter::answered);

    // It opens and returns at once, without a loop of its own; the answer comes by signal.
    QMessageBox *box = openedBox(presenter, Message::error(QStringLiteral("Error"), QStringLiteral("Please enter a YouTube URL.")));
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->text(), QStringLiteral("Please enter a YouTube URL."));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->parentWidget(), &root);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(answered.size(), 0);
    // Clicking the only button closes the box; the answer arrives afterwards through answered,
    // which is why it is polled.
    box->buttons().constFirst()->click();
    QTRY_COMPARE(answered.size(), 1);

    // A question answers Yes or No.
    box = openedBox(presenter, Message::question(QStringLiteral("Get current tools"), QStringLiteral("Fetch them now?")));
    QVERIFY(box);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
    box->button(QMessageBox::No)->click();
    QTRY_COMPARE(answered.size(), 2);
    // The signal's first argument is the answer: No gives false.
    QCOMPARE(answered.last().at(0).toBool(), false);
}

void TestMainWindow::realMessageBoxTextCanBeCopied()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QtMessagePresenter presenter(&root, {});
    const QString text = QStringLiteral("ERROR: Unsupported URL: http://127.0.0.1/x");

    QMessageBox *box = openedBox(presenter, Message::error(QStringLiteral("Error"), text));
    QVERIFY(box);
    // qt_msgbox_label is the object name QMessageBox gives the label that holds its text.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QVERIFY(label->textInteractionFlags().testFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));

    // Across the whole line with the mouse, then copied.
    QApplication::clipboard()->clear();
    // The press at x = 1 and the release at width − 1 on the middle row drag over the whole single
    // line.
    const int middle = label->height() / 2;
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, middle));
    QTest::mouseMove(label, QPoint(label->width() - 1, middle));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 1, middle));
    // The label must both select and copy on its own; nothing else handles the key sequence.
    QTest::keySequence(label, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), text);

    // Everything with the keyboard alone.
    QApplication::clipboard()->clear();
    // Keyboard selection needs the focus on the label itself.
    label->setFocus();
    QTest::keySequence(label, QKeySequence::SelectAll);
    QTest::keySequence(label, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), text);
    // Closes the box so no modal box stays open into the next test.
    box->buttons().constFirst()->click();
}

void TestMainWindow::browseReplacesOrKeepsTheFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");

    // Typed text and chosen folder; an empty chosen folder is a cancel, after which the typed text
    // must stay.
    QTest::newRow("chosen replaces typed") << "/some/typed/folder" << "/home/me/Music" << "/home/me/Music";
    QTest::newRow("chosen into empty field") << "" << "/home/me/My Videos" << "/home/me/My Videos";
    QTest::newRow("cancel keeps typed") << "/some/typed/folder" << "" << "/some/typed/folder";
}

void TestMainWindow::browseReplacesOrKeepsTheFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);

    RecordingFolderChooser chooser;
    chooser.answer = chosen;
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages, &chooser});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QTest::keyClicks(root.findChild<QLineEdit *>(QStringLiteral("folder_entry")), typed);
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("browse_button")), Qt::LeftButton);

    // One call, with the window as the chooser's parent.
    QCOMPARE(chooser.parents, QList<QWidget *>{&root});
    QCOMPARE(root.findChild<QLineEdit *>(QStringLiteral("folder_entry"))->text(), expected);
}

void TestMainWindow::browseStartsInAnExistingFolder()
{
    QTemporaryDir dir;
    RecordingFolderChooser chooser;
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages, &chooser});
    auto *folder = root.findChild<QLineEdit *>(QStringLiteral("folder_entry"));

    folder->setText(dir.path());
    // Called directly: the start folder depends only on the field's text, not on the window being
    // shown.
    root.browse_folder();
    folder->setText(dir.filePath(QStringLiteral("not-there")));
    root.browse_folder();

    QCOMPARE(chooser.startFolders.size(), 2);
    QCOMPARE(chooser.startFolders[0], dir.path());
    // A folder that does not exist is not handed to the chooser; some existing folder is given
    // instead, which this test does not pin down.
    QVERIFY(chooser.startFolders[1] != dir.filePath(QStringLiteral("not-there")));
    QVERIFY(QFileInfo(chooser.startFolders[1]).isDir());
}

void TestMainWindow::siteLink()
{
    RecordingBrowser browser;
    // A background the link's red text can be told from.
    MainWindow root(filled(600, 400, Qt::white), filled(16, 16, Qt::blue), {&m_messages, nullptr, &browser},
                    textFamily());
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *link = root.findChild<QPushButton *>(QStringLiteral("button"));
    QVERIFY(link);

    const QString host = QStringLiteral(CLIPWARDEN_SITE_HOST);
    QCOMPARE(link->text(), host);
    // The link's bottom-right pixel is the window's last one, (599, 399): it sits in the corner.
    QCOMPARE(link->geometry().bottomRight(), QPoint(599, 399));
    checkTextFont(link, 12, QFont::Normal);

    // Red text on the background itself: no border, no button face.
    const QImage shown = root.grab(link->geometry()).toImage();
    bool red = false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Strongly red: red above 200, green and blue below 60, so the blue icon and white
            // background do not count.
            red = red || (c.red() > 200 && c.green() < 60 && c.blue() < 60);
        }
    QVERIFY(red);
    // The four corners of the link's area show the white background: no border and no button face
    // are drawn.
    for (const QPoint edge : {QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1),
                              QPoint(0, shown.height() - 1), QPoint(shown.width() - 1, 0)})
        QCOMPARE(shown.pixelColor(edge), QColor(Qt::white));
    // Pressed it stays plain text, and nothing pads the text.
    link->setDown(true);
    // Pressed, the link draws exactly as unpressed.
    QCOMPARE(root.grab(link->geometry()).toImage(), shown);
    link->setDown(false);
    // Exactly the text's size in its font: no padding on any side.
    QCOMPARE(link->size(), link->fontMetrics().size(Qt::TextShowMnemonic, host));

    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(browser.opened, QStringList{QStringLiteral("http://") + host});
    QCOMPARE(root.findChild<QLineEdit *>(QStringLiteral("url_entry"))->text(), QString());
}

void TestMainWindow::runningRequestShowsProgressAndTakesNoInput()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    StandInYtDlp standIn;
    standIn.setMode("progress");
    RecordingFolderChooser chooser;
    RecordingBrowser browser;
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages, &chooser, &browser));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *url = root.findChild<QLineEdit *>(QStringLiteral("url_entry"));
    auto *folder = root.findChild<QLineEdit *>(QStringLiteral("folder_entry"));
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    auto *status = root.findChild<QLabel *>(QStringLiteral("status_label"));
    auto *bar = root.findChild<PacedProgressBar *>(QStringLiteral("progress_bar"));
    // Before Download the band and the bar are hidden.
    QVERIFY(!status->isVisible() && !bar->isVisible());

    QTest::keyClicks(url, QStringLiteral("http://127.0.0.1:9/v"));
    QTest::mouseClick(root.findChild<QRadioButton *>(QStringLiteral("wav_radio")), Qt::LeftButton);
    QTest::keyClicks(folder, dir.path());
    PaintCounter painted;
    bar->installEventFilter(&painted);
    QStringList statuses;
    QList<int> values;
    // Each percentage the bar is given is noted, with the band's text the first time it is seen,
    // in the order first seen.
    connect(bar, &PacedProgressBar::percentChanged, this, [&](int value) {
        // -1: the stages after the download, which have no percentage.
        if (value < 0)
            return;
        values.append(value);
        if (!statuses.contains(status->text()))
            statuses.append(status->text());
    });
    QTest::mouseClick(download, Qt::LeftButton);

    // Right after the click the button turns into Cancel and stays enabled, since it now ends the
    // request.
    QCOMPARE(download->text(), QStringLiteral("Cancel"));
    QVERIFY(download->isEnabled());
    QVERIFY(status->isVisible() && bar->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Looking up the video…"));
    // Between Browse and Download, clear of both.
    const QRect browse = root.findChild<QPushButton *>(QStringLiteral("browse_button"))->geometry();
    // Band and bar sit below Browse and above Download, the band above the bar.
    QVERIFY(status->geometry().top() > browse.bottom() && bar->geometry().bottom() < download->geometry().top());
    QVERIFY(status->geometry().bottom() < bar->geometry().top());

    // Nothing that could start or change a request reacts while one runs.
    QTest::keyClicks(url, QStringLiteral("typed during the request"));
    QTest::mouseClick(root.findChild<QRadioButton *>(QStringLiteral("mp4_radio")), Qt::LeftButton);
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("browse_button")), Qt::LeftButton);
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("button")), Qt::LeftButton);
    QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:9/v"));
    QCOMPARE(root.format_var(), QStringLiteral("wav"));
    // Neither the folder chooser nor the browser was called.
    QVERIFY(chooser.startFolders.isEmpty() && browser.opened.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(m_messages.boxes.size(), 1, 15000);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Success"));
    QCOMPARE(values.last(), 100);
    // Sorted: the percentage never fell back during the download.
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // The band showed the stage with the percentage in its words.
    QVERIFY2(statuses.contains(QStringLiteral("Downloading… 50%")), qPrintable(statuses.join(u'|')));
    // The bar kept drawing itself as the download went on.
    QVERIFY2(painted.paints >= 10, qPrintable(QString::number(painted.paints)));

    // At rest again, exactly as before.
    QVERIFY(!status->isVisible() && !bar->isVisible());
    QCOMPARE(download->text(), QStringLiteral("Download"));
    // The button is back to its resting size after showing Cancel.
    QCOMPARE(download->size(), download->sizeHint() + QSize(40, 20));
    QVERIFY(url->isEnabled());
}

void TestMainWindow::endingARunningRequest_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("closing the window") << "close";
}

void TestMainWindow::endingARunningRequest()
{
    QFETCH(QString, how);
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    const StandInYtDlp standIn = hangingStandIn(ready);
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    QTest::mouseClick(download, Qt::LeftButton);
    // The stand-in yt-dlp and the child it started both carry the folder in their arguments, as
    // does a guard between the program and them.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    QCOMPARE(processesMentioning(stagingMention(QCoreApplication::applicationPid(), dir.path())).size(), 2 + guardsPerChild);

    if (how == u"button") {
        // Waiting out the settle time makes the second click a press of its own; a click sooner
        // would count as the rest of the first, as doubleClickDoesNotCancel shows.
        QTest::qWait(DoublePressGuard::settleTimeMs);
        QTest::mouseClick(download, Qt::LeftButton);
    }
    else if (how == u"escape")
        QTest::keyClick(&root, Qt::Key_Escape);
    else
        QVERIFY(root.close());
    // The child is reaped at once; its own child may take a moment longer to be gone.
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(stagingMention(QCoreApplication::applicationPid(), dir.path())).isEmpty(), 1000);

    if (how == u"close") {
        QVERIFY(!root.isVisible());
        QTest::qWait(50);
        // Ended by closing, the request leaves no box at all, not even Cancelled.
        QVERIFY(m_messages.boxes.isEmpty());
    } else {
        QTRY_COMPARE(m_messages.boxes.size(), 1);
        QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Cancelled"));
        QCOMPARE(m_messages.boxes[0].text, QStringLiteral("The download was cancelled."));
        // Polled, as the button may turn back after the box is recorded.
        QTRY_COMPARE(download->text(), QStringLiteral("Download"));
    }
}

void TestMainWindow::doubleClickDoesNotCancel()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    const StandInYtDlp standIn = hangingStandIn(ready);
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));

    // A double click as the desktop delivers it: a click, then a second press that comes as a
    // double-click event, and its release.
    QTest::mouseClick(download, Qt::LeftButton);
    // With the click before it, this makes one click followed by a double click, all inside the
    // settle time.
    QTest::mouseDClick(download, Qt::LeftButton);
    QTest::mouseRelease(download, Qt::LeftButton);

    // The request the first press started runs on, its yt-dlp and that one's child too.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    QCOMPARE(processesMentioning(stagingMention(QCoreApplication::applicationPid(), dir.path())).size(), 2 + guardsPerChild);
    QCOMPARE(download->text(), QStringLiteral("Cancel"));
    // No box: the request is still running, not cancelled.
    QVERIFY(m_messages.boxes.isEmpty());

    // A press of its own, later, cancels.
    QTest::qWait(DoublePressGuard::settleTimeMs);
    QTest::mouseClick(download, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(stagingMention(QCoreApplication::applicationPid(), dir.path())).isEmpty(), 1000);
    QTRY_COMPARE(m_messages.boxes.size(), 1);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Cancelled"));
    QTRY_COMPARE(download->text(), QStringLiteral("Download"));
}

void TestMainWindow::fetchingToolsShowsInTheBandAndCancels()
{
    // No yt-dlp anywhere: the request fails, the user says Yes, and the fetch is slow.
    QTemporaryDir root;
    const QStringList toolFolders{root.filePath(QStringLiteral("_internal"))};
    QVERIFY(QDir().mkpath(toolFolders[0]));
    // Random bytes do not shrink in the zip: the download takes a few seconds at the host's pace.
    QByteArray noise(1024 * 1024, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(QRandomGenerator::global()->generate());
    const QString asset = ytDlpReleaseAsset();
    // A zip with one entry under the name of the yt-dlp release program, made executable with
    // 0755.
    const QByteArray zip = ZipFixtures::zip({{QFileInfo(ytDlpReleaseProgram()).fileName(), noise, ZipFixtures::Entry::Kind::File, 0755}});
    ReleaseHost host;
    QVERIFY(host.listen());
    host.publishRelease(QStringLiteral("yt-dlp"), QStringLiteral("2099.01.02"), asset, zip);
    // The host sends this asset slowly, so the fetch is still running when the test presses
    // Escape.
    host.setBehaviour(QStringLiteral("yt-dlp"), asset, ReleaseHost::Behaviour::Slow);
    ToolUpdateSetup setup;
    setup.ytDlpReleases = host.releases(QStringLiteral("yt-dlp"));
    setup.denoRegistry = host.registry();
    setup.toolFolders = toolFolders;
    // The fetch may use plain http to the loopback host, and is given the host's own signing key
    // to go with what the host publishes.
    setup.allowLoopbackHttp = true;
    setup.ytDlpSigningKey = host.signer().signingKey();

    m_messages.boxes.clear();
    // The question that follows the failed request is answered Yes; set back to false at the end,
    // as m_messages is shared.
    m_messages.answer = true;
    WindowServices services = fakeServices(&m_messages);
    // A Deno that answers as a usable one, so that only yt-dlp is fetched.
    const QString deno = root.filePath(denoProgram());
    QVERIFY(writeProgram(deno, ZipFixtures::toolProgram(QStringLiteral("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)"))));
    // An empty yt-dlp path: the request finds none and asks to fetch it.
    services.locateTools = [deno] { return ToolPaths{QString(), testFfmpegFolder(), deno}; };
    // The window's tool update is built in this process from the setup above, for the tools the
    // window asks for.
    services.makeToolUpdate = [setup](const QList<Tool> &tools) { return inProcessToolUpdate(tools, setup); };
    MainWindow window(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    fillRequest(window, QStringLiteral("mp4_radio"), root.path());
    auto *download = window.findChild<QPushButton *>(QStringLiteral("download_button"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("status_label"));
    QTest::mouseClick(download, Qt::LeftButton);

    // Up to ten seconds for the band to read "Fetching yt-dlp… N%" with N other than 0, so the
    // download is known to be under way.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Fetching yt-dlp… ")) && status->text().endsWith(u'%')
                                 && !status->text().endsWith(QStringLiteral(" 0%")), 10000);
    QVERIFY(status->isVisible());
    QCOMPARE(download->text(), QStringLiteral("Cancel"));
    // Only the question has opened so far; the fetch runs in the band, not in a box.
    QCOMPARE(m_messages.titles(), (QStringList{"Get current tools"}));
    const QString question = m_messages.boxes[0].text;
    // Not a YouTube address: neither Deno nor YouTube comes into it.
    QVERIFY2(!question.contains(QStringLiteral("Deno")) && !question.contains(QStringLiteral("YouTube")), qPrintable(question));
    QVERIFY2(question.startsWith(QStringLiteral("yt-dlp, the program that fetches the media, was not found.")), qPrintable(question));

    // Escape ends the fetch as it ends a download; nothing is left in the tool folder.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_COMPARE(download->text(), QStringLiteral("Download"));
    QCOMPARE(m_messages.titles().last(), QStringLiteral("Cancelled"));
    QVERIFY(!status->isVisible());
    // The tool folder is empty after the cancel: nothing half-fetched remains.
    QCOMPARE(QDir(toolFolders[0]).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    // Set back for the tests after this one.
    m_messages.answer = false;
}

void TestMainWindow::outcomeBoxOpensOverAnIdleWindow()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    StandInYtDlp standIn;
    // The title decides the saved file's name: Behind.mp4, as the last check expects.
    standIn.setMode("save").setTitle("Behind");
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    QStringList behind;
    recordWhatIsBehind(m_messages, root, behind);
    // onOpen captures the local list by reference, so it must be cleared before the list goes.
    const auto reset = qScopeGuard([this] { m_messages.onOpen = nullptr; });

    fillRequest(root, QStringLiteral("mp4_radio"), dir.path());
    QTest::mouseClick(download, Qt::LeftButton);
    // An MP4 request ends with two boxes, Download Complete and then Success.
    QTRY_COMPARE(m_messages.titles(), (QStringList{QStringLiteral("Download Complete"), QStringLiteral("Success")}));
    QVERIFY2(behind.size() == 2, qPrintable(behind.join(u'/')));
    // The request is over before any outcome box opens, the video road's own among them; the
    // success box names the file.
    QCOMPARE(behind.first(), QStringLiteral("Download Complete|Download|no band"));
    QCOMPARE(behind.last(), QStringLiteral("Success|Download|no band"));
    QCOMPARE(m_messages.boxes.last().file, dir.filePath(QStringLiteral("Behind.mp4")));
}

void TestMainWindow::questionBeforeARequestOpensOverAnIdleWindow()
{
    // Debian's yt-dlp, a usable Deno and a YouTube address: the question comes first, with no
    // stage showing behind it; declined, the request runs as it would have.
    m_messages.boxes.clear();
    QTemporaryDir dir;
    // executableFileName adds whatever the platform's programs need on their names.
    const QString deno = dir.filePath(executableFileName(QStringLiteral("deno")));
#ifdef Q_OS_WIN
    QVERIFY(writeProgram(deno, ZipFixtures::toolProgram(QStringLiteral("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)"))));
#else
    // Slow to answer, so that Download is pressed while the tools are still being learned.
    QVERIFY(writeProgram(deno, "#!/bin/sh\nsleep 1\necho 'deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)'\n"));
#endif
    StandInYtDlp standIn;
    standIn.setMode("save").setVersion("2023.03.04");
    WindowServices services = fakeServices(&m_messages);
    services.locateTools = [deno] { return ToolPaths{QStringLiteral(FAKE_YTDLP), testFfmpegFolder(), deno}; };
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), services);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    QStringList behind;
    recordWhatIsBehind(m_messages, root, behind);
    const auto reset = qScopeGuard([this] { m_messages.onOpen = nullptr; });

    fillRequest(root, QStringLiteral("mp4_radio"), dir.path());
    // Replaced after fillRequest: a YouTube address is what brings the question before the
    // request.
    root.findChild<QLineEdit *>(QStringLiteral("url_entry"))->setText(QStringLiteral("https://youtu.be/abc"));
    QTest::mouseClick(download, Qt::LeftButton);
    QTRY_COMPARE(m_messages.titles(), (QStringList{"Get current tools", "Download Complete", "Success"}));
    // The question opens over a window at rest: button reads Download, band hidden.
    QCOMPARE(behind.first(), QStringLiteral("Get current tools|Download|no band"));
    QCOMPARE(behind.last(), QStringLiteral("Success|Download|no band"));
}

void TestMainWindow::toolsAreLearnedOnceTheWindowIsPainted()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("yt-dlp.log"));
    StandInYtDlp standIn;
    standIn.setLog(log);
    // Built but not shown: the version check must wait for the first paint.
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    // Nothing is asked of yt-dlp on the way to the first paint.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(log));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // Once painted, its version is learned without any request, and only once.
    QTRY_VERIFY(QFile::exists(log));
    // A pause long enough for any second call to show in the log.
    QTest::qWait(300);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("--version\n--end--\n"));
}

void TestMainWindow::droppedAddress_data()
{
    QTest::addColumn<QList<QUrl>>("links");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");

    const QUrl video(QStringLiteral("https://video.example/watch?v=abc&t=1"));
    // A link with its words from a browser: the link wins over the text, query string and all.
    QTest::newRow("a link from a browser, with its words") << QList<QUrl>{video} << "A nice video" << video.toString();
    QTest::newRow("text alone, as it stands") << QList<QUrl>{} << " https://video.example/abc\n" << " https://video.example/abc\n";
    // A character beyond ASCII is sent percent-encoded as UTF-8: é becomes %C3%A9.
    QTest::newRow("a link beyond ASCII, escaped")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/vidéo"))} << "" << "https://example.org/vid%C3%A9o";
    // Local files are passed over and the first web link taken.
    QTest::newRow("files, then a link") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/me/a.mp3")), video} << ""
                                        << video.toString();
    // A local folder with its path as text gives no address: the path text is not taken either.
    QTest::newRow("a folder from a file manager, with its path as text")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/me/Music"))} << "/home/me/Music" << "";
    // Text of blanks alone gives no address.
    QTest::newRow("blanks") << QList<QUrl>{} << " \n\t" << "";
}

void TestMainWindow::droppedAddress()
{
    QFETCH(QList<QUrl>, links);
    QFETCH(QString, text);
    QFETCH(QString, address);
    QMimeData dragged;
    // Only set where the row has links, so a row without them carries no URL list at all.
    if (!links.isEmpty())
        dragged.setUrls(links);
    if (!text.isEmpty())
        dragged.setText(text);
    // Qualified with :: to reach the free function, not this test's slot of the same name.
    QCOMPARE(::droppedAddress(&dragged), address);
}

void TestMainWindow::dropFillsTheAddressFieldAnywhere_data()
{
    QTest::addColumn<QString>("target");
    // Over the picture, over either field, over a button: wherever it lands.
    QTest::newRow("the background") << "background_label";
    QTest::newRow("the address field") << "url_entry";
    QTest::newRow("the folder field") << "folder_entry";
    QTest::newRow("a format button") << "wav_radio";
    QTest::newRow("Download") << "download_button";
}

void TestMainWindow::dropFillsTheAddressFieldAnywhere()
{
    QFETCH(QString, target);
    m_messages.boxes.clear();
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *url = root.findChild<QLineEdit *>(QStringLiteral("url_entry"));
    auto *folder = root.findChild<QLineEdit *>(QStringLiteral("folder_entry"));
    QTest::keyClicks(url, QStringLiteral("http://127.0.0.1:9/old"));
    QTest::keyClicks(folder, QStringLiteral("/typed/folder"));
    QTest::mouseClick(root.findChild<QRadioButton *>(QStringLiteral("mp3_radio")), Qt::LeftButton);

    auto *widget = root.findChild<QWidget *>(target);
    // The background's centre is covered by other widgets, so a corner point is used; every other
    // target is hit at its centre.
    const QPoint pos = target == u"background_label" ? QPoint(20, 20) : widget->geometry().center();
    // Confirms the point lands on the intended widget rather than something above it.
    QCOMPARE(root.childAt(pos), widget);
    QMimeData dragged;
    dragged.setUrls({QUrl(QStringLiteral("http://127.0.0.1:9/new"))});
    dragged.setText(QStringLiteral("Its words"));
    QVERIFY(dragOver(root, pos, dragged));
    QVERIFY(dropOn(root, pos, dragged));

    // The link replaces the old address; its text, "Its words", is not used.
    QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:9/new"));
    QCOMPARE(folder->text(), QStringLiteral("/typed/folder"));
    // Nothing has started: that waits for Download.
    QTest::qWait(50);
    QVERIFY(m_messages.boxes.isEmpty());
    QCOMPARE(root.findChild<QPushButton *>(QStringLiteral("download_button"))->text(), QStringLiteral("Download"));
    // One edit, which Ctrl+Z takes back.
    QTest::keySequence(url, QKeySequence::Undo);
    QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:9/old"));
}

void TestMainWindow::dropIsRefusedWhereItCarriesNoAddressOrARequestRuns()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    const StandInYtDlp standIn = hangingStandIn(ready);
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *url = root.findChild<QLineEdit *>(QStringLiteral("url_entry"));
    const QPoint pos(20, 20);
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("http://127.0.0.1:9/dropped"))});

    // A file from a file manager is no address.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(dir.path())});
    file.setText(dir.path());
    // A local folder is refused both as it is dragged over and when it is dropped.
    QVERIFY(!dragOver(root, pos, file));
    QVERIFY(!dropOn(root, pos, file));
    QCOMPARE(url->text(), QString());

    // A drag that came in before the request started finds the field locked when it drops.
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    // Accepted while the window is at rest; the request is then started before the drop.
    QVERIFY(dragOver(root, pos, link));
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("download_button")), Qt::LeftButton);
    QVERIFY(!dropOn(root, pos, link));
    // And one that comes in while it runs is refused at once.
    QVERIFY(!dragOver(root, pos, link));
    // Still the address fillRequest typed: neither drop changed it.
    QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:9/v"));

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    // Ends the hanging request so none is left running when the test ends.
    QTest::keyClick(&root, Qt::Key_Escape);
    QTRY_COMPARE(m_messages.titles(), QStringList{QStringLiteral("Cancelled")});
}

void TestMainWindow::realBoxesSayWhereAndWhy()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QStringList shown;
    // Show in Folder calls this with the saved file.
    QtMessagePresenter presenter(&root, [&shown](const QString &file) { shown += file; });
    QTemporaryDir dir;

    // The saved file's box: its name and folder, OK as the default, and Show in Folder.
    QMessageBox *box = openedBox(presenter, Message::fileSaved(QStringLiteral("Success"),
                                                               QStringLiteral("The video has been successfully downloaded as mp3."),
                                                               dir.filePath(QStringLiteral("Clip.mp3"))));
    QVERIFY(box);
    auto *showInFolder = box->findChild<QPushButton *>(QStringLiteral("show_in_folder_button"));
    QVERIFY(showInFolder);
    // The informative text names the file in curly quotes and the folder in the platform's
    // separators.
    QCOMPARE(box->informativeText(), QStringLiteral("Saved as “Clip.mp3” in %1.").arg(QDir::toNativeSeparators(dir.path())));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    QCOMPARE(showInFolder->text(), QStringLiteral("Show in Folder"));
    showInFolder->click();
    QCOMPARE(shown, QStringList{dir.filePath(QStringLiteral("Clip.mp3"))});
    // Show in Folder also closes the box.
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The error's details wait behind Show Details.
    box = openedBox(presenter, Message::error(QStringLiteral("Error"),
                                              QStringLiteral("An error occurred during download:\nThe site has nothing here."),
                                              QStringLiteral("HTTP Error 404: Not Found")));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("An error occurred during download:\nThe site has nothing here."));
    QCOMPARE(box->detailedText(), QStringLiteral("HTTP Error 404: Not Found"));
    // done(0) closes the box without pressing any of its buttons.
    box->done(0);
}

void TestMainWindow::successBoxShowsTheSavedFile()
{
    // The window's own boxes, from a request that saves a file.
    QTemporaryDir dir;
    StandInYtDlp standIn;
    standIn.setMode("save").setTitle("Shown");
    RecordingFileManager files;
    // No recording presenter: the window opens real boxes, and files takes the Show in Folder
    // call.
    WindowServices services = fakeServices(nullptr);
    services.files = &files;
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), services);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("download_button")), Qt::LeftButton);

    // Up to ten seconds for the real success box to become the active modal widget.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 10000);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QCOMPARE(box->windowTitle(), QStringLiteral("Success"));
    box->findChild<QPushButton *>(QStringLiteral("show_in_folder_button"))->click();
    QCOMPARE(files.shown, QStringList{dir.filePath(QStringLiteral("Shown.mp3"))});
    QVERIFY(QFileInfo::exists(files.shown.first()));
}

void TestMainWindow::boxesByKeyboardAlone()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QStringList shown;
    QtMessagePresenter presenter(&root, [&shown](const QString &file) { shown += file; });
    QSignalSpy answered(&presenter, &MessagePresenter::answered);
    // Tab until the focus is on what found() accepts; false where a round of the box never gets there.
    const auto tabTo = [](QWidget *box, const std::function<bool(QWidget *)> &found) {
        for (int tab = 0; tab < 12; ++tab) {
            // Tab goes to the focused widget, or to the box when nothing has the focus yet.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Tab);
            if (found(QApplication::focusWidget()))
                return true;
        }
        return false;
    };

    // Escape closes the saved file's box, as OK does, and shows nothing.
    QMessageBox *box = openedBox(presenter, Message::fileSaved(QStringLiteral("Success"), QStringLiteral("Saved."),
                                                               QDir::temp().filePath(QStringLiteral("Clip.mp3"))));
    QVERIFY(box);
    // Without making the box active, the key would not reach its focused button.
    QApplication::setActiveWindow(box);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(answered.size(), 1);
    QVERIFY(shown.isEmpty());
    // A question it answers No.
    box = openedBox(presenter, Message::question(QStringLiteral("Get current tools"), QStringLiteral("Fetch them now?")));
    QVERIFY(box);
    QApplication::setActiveWindow(box);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(answered.size(), 2);
    QCOMPARE(answered.last().at(0).toBool(), false);

    // The error's details: Show Details with Space, Tab to the details, Ctrl+C copies all of them.
    const QString details = QStringLiteral("HTTP Error 404: Not Found\n"
                                           "ERROR: [generic] Unable to download webpage (caused by <HTTPError 404>)");
    box = openedBox(presenter, Message::error(QStringLiteral("Error"), QStringLiteral("An error occurred during download:\nNothing here."),
                                              details));
    QVERIFY(box);
    QApplication::setActiveWindow(box);
    QAbstractButton *showDetails = nullptr;
    // Show Details is the box's one button with the action role.
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            showDetails = button;
    QVERIFY(showDetails);
    QVERIFY(tabTo(box, [showDetails](QWidget *focused) { return focused == showDetails; }));
    QTest::keyClick(showDetails, Qt::Key_Space);
    // The details text edit is created with the box and shown once Show Details is pressed.
    auto *detailsText = box->findChild<QTextEdit *>();
    QTRY_VERIFY(detailsText->isVisible());
    QVERIFY(tabTo(box, [detailsText](QWidget *focused) { return focused == detailsText; }));
    QApplication::clipboard()->clear();
    QTest::keySequence(detailsText, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), details);
    // Or a part of them, selected with the keyboard.
    QTest::keySequence(detailsText, QKeySequence::MoveToStartOfDocument);
    QTest::keySequence(detailsText, QKeySequence::SelectEndOfLine);
    QTest::keySequence(detailsText, QKeySequence::Copy);
    // The first line of the details, up to the line break.
    QCOMPARE(QApplication::clipboard()->text(), details.section(u'\n', 0, 0));
    // Escape closes the box from wherever the focus now is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestMainWindow::enterPressesDownload_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in the address") << "url_entry" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the address") << "url_entry" << int(Qt::Key_Enter);
    QTest::newRow("Return in the folder") << "folder_entry" << int(Qt::Key_Return);
    QTest::newRow("Return on Download") << "download_button" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter on Download") << "download_button" << int(Qt::Key_Enter);
}

void TestMainWindow::enterPressesDownload()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    m_messages.boxes.clear();
    QTemporaryDir dir;
    StandInYtDlp standIn;
    standIn.setMode("save");
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    auto *widget = root.findChild<QWidget *>(target);
    // Given the focus as Tab would give it, so the key goes where the user's would.
    widget->setFocus(Qt::TabFocusReason);
    // Keypad Enter comes with the keypad modifier, as a real keyboard sends it.
    QTest::keyClick(widget, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    // The key started the request at once.
    QCOMPARE(download->text(), QStringLiteral("Cancel"));
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.boxes.size(), 1, 10000);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Success"));
    QTRY_COMPARE(download->text(), QStringLiteral("Download"));
}

void TestMainWindow::enterWhileRunningIsOnePressPerPress()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    const StandInYtDlp standIn = hangingStandIn(ready);
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    auto *url = root.findChild<QLineEdit *>(QStringLiteral("url_entry"));
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));

    url->setFocus();
    QTest::keyClick(url, Qt::Key_Return);
    QCOMPARE(download->text(), QStringLiteral("Cancel"));
    // A quick second Enter is the rest of the first, as a double click is.
    QTest::keyClick(download, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    // A held key repeats long after the settle time; its repeats are still the first press.
    QTest::qWait(DoublePressGuard::settleTimeMs);
    // An autorepeat press: the last argument marks it as a repeat of a key still held, which must
    // not cancel however late it comes.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(download, &repeat);
    QTest::qWait(50);
    // Still Cancel, and no box: nothing was cancelled by the second Enter or the repeat.
    QCOMPARE(download->text(), QStringLiteral("Cancel"));
    QVERIFY(m_messages.boxes.isEmpty());

    // A new press cancels.
    QTest::keyClick(download, Qt::Key_Return);
    QTRY_COMPARE(m_messages.boxes.size(), 1);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Cancelled"));
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(stagingMention(QCoreApplication::applicationPid(), dir.path())).isEmpty(), 1000);
    // Reaped, and the staging folder gone with them, before the test's folder goes.
    QTRY_COMPARE(ChildProcess::stillEnding(), 0);
}

void TestMainWindow::keyboardFocusIsClearlyMarked()
{
    // A white background, so the highlight colour stands out in the grabs.
    MainWindow root(filled(600, 400, Qt::white), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QApplication::setActiveWindow(&root);
    root.findChild<QLineEdit *>(QStringLiteral("url_entry"))->setFocus();

    // Rows of the control that are mostly the highlight colour: a solid frame has two at the top
    // and two at the bottom.
    const auto markedRows = [](QWidget *widget) {
        const QImage shown = widget->grab().toImage();
        const QColor highlight = widget->palette().color(QPalette::Highlight);
        int rows = 0;
        for (int y = 0; y < shown.height(); ++y) {
            int marked = 0;
            for (int x = 0; x < shown.width(); ++x)
                marked += shown.pixelColor(x, y) == highlight;
            // A row counts once more than a quarter of its pixels are exactly the highlight
            // colour; for a 200-pixel-wide control that is more than 50 pixels.
            rows += marked * 2 > shown.width() / 2;
        }
        return rows;
    };
    // Once round the window with Tab.
    QStringList reached;
    // Stops when the focus is back on url_entry, and after twelve presses at most.
    for (int tab = 0; tab < 12 && !reached.contains(QStringLiteral("url_entry")); ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached += QApplication::focusWidget()->objectName();
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(markedRows(focused) >= 4, qPrintable(focused->objectName()));
    }
    // The three format buttons make one Tab stop, reached at mp3_radio, so wav_radio and mp4_radio
    // are not in the round.
    QCOMPARE(reached, (QStringList{"mp3_radio", "folder_entry", "browse_button", "download_button", "button", "url_entry"}));
    // The mark goes with the focus.
    QCOMPARE(markedRows(root.findChild<QPushButton *>(QStringLiteral("download_button"))), 0);
}

void TestMainWindow::accessibilityTree()
{
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    const StandInYtDlp standIn = hangingStandIn(ready);
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&root);
    QVERIFY(window);
    QHash<QString, QAccessibleInterface *> byName;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        QVERIFY(child && child->object());
        // The tree is consistent both ways: the window finds each child at its index, and each
        // child names the window as parent.
        QCOMPARE(window->indexOfChild(child), i);
        QCOMPARE(child->parent(), window);
        byName.insert(child->object()->objectName(), child);
        // Whatever can take the focus says what it is.
        if (child->state().focusable)
            QVERIFY2(!child->text(QAccessible::Name).isEmpty(), qPrintable(child->object()->objectName()));
        // No child presents itself as a plain picture.
        QVERIFY2(child->role() != QAccessible::Graphic, qPrintable(child->object()->objectName()));
    }
    // The background is only a picture: not in the tree, and no stop for the focus. The band's
    // words are the bar's to say.
    QVERIFY(!byName.contains(QStringLiteral("background_label")));
    QCOMPARE(root.findChild<QLabel *>(QStringLiteral("background_label"))->focusPolicy(), Qt::NoFocus);
    QVERIFY(!byName.contains(QStringLiteral("status_label")));
    QStringList announced = creationOrder;
    announced.removeOne(QStringLiteral("background_label"));
    announced.removeOne(QStringLiteral("status_label"));
    for (const QString &name : announced)
        QVERIFY2(byName.contains(name), qPrintable(name));

    const QList<std::pair<QString, QString>> fields{{"url_entry", "YouTube URL"}, {"folder_entry", "Save Folder"}};
    for (const auto &[field, name] : fields) {
        QCOMPARE(byName[field]->text(QAccessible::Name), name);
        QVERIFY2(byName[field]->state().focusable, qPrintable(field));
    }
    // Each caption labels its field.
    const QList<std::pair<QString, QString>> captions{
        {"url_label", "url_entry"}, {"format_label", "mp3_radio"}, {"folder_label", "folder_entry"}};
    for (const auto &[caption, field] : captions) {
        const auto labels = byName[field]->relations(QAccessible::Label);
        // Exactly one label relation, from the named caption; format_label labels the first format
        // button.
        QVERIFY2(labels.size() == 1 && labels[0].first->object()->objectName() == caption, qPrintable(field));
    }
    for (const QString &name : {"mp3_radio", "wav_radio", "mp4_radio", "browse_button", "download_button", "button"})
        QVERIFY2(byName[name]->state().focusable, qPrintable(name));
    // The link's description mentions the browser it opens.
    QVERIFY(byName[QStringLiteral("button")]->text(QAccessible::Description).contains(QStringLiteral("browser")));
    QAccessibleInterface *bar = byName[QStringLiteral("progress_bar")];
    QVERIFY(!bar->text(QAccessible::Name).isEmpty());
    // The bar is a progress bar with a value interface for readers.
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QVERIFY(bar->valueInterface());

    // While a request runs, the bar is named by its stage, and described by the words beside it;
    // a stage without a percentage has a range of nothing.
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("download_button")), Qt::LeftButton);
    const QString status = root.findChild<QLabel *>(QStringLiteral("status_label"))->text();
    QCOMPARE(status, QStringLiteral("Looking up the video…"));
    QCOMPARE(bar->text(QAccessible::Name), status);
    QCOMPARE(bar->text(QAccessible::Description), status);
    // Looking up has no percentage, so the bar's range is empty: a maximum of 0.
    QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    QTest::keyClick(&root, Qt::Key_Escape);
    QTRY_COMPARE(m_messages.boxes.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(stagingMention(QCoreApplication::applicationPid(), dir.path())).isEmpty(), 1000);
}

void TestMainWindow::pacedProgressBar()
{
    // What the bar tells, and when: "name <stage>" or "value <percent>".
    QList<std::pair<qint64, QString>> told;
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    window.resize(300, 100);
    // The shortest gap the bar leaves between two things it tells readers.
    const std::chrono::milliseconds pace(300);
    PacedProgressBar bar(
        &window,
        [&](QAccessibleEvent *event) {
            QCOMPARE(event->object(), &bar);
            QAccessibleInterface *told_ = event->accessibleInterface();
            if (event->type() == QAccessible::NameChanged)
                told.append({clock.elapsed(), QStringLiteral("name ") + told_->text(QAccessible::Name)});
            else if (event->type() == QAccessible::ValueChanged)
                told.append({clock.elapsed(), QStringLiteral("value ") + told_->valueInterface()->currentValue().toString()});
            else
                QFAIL("neither a name nor a value");
        },
        pace);
    bar.resize(200, 10);
    bar.setProgress(QStringLiteral("Looking up…"), -1, QStringLiteral("Looking up…"));
    // Set while hidden: nothing is told until the bar is shown.
    QVERIFY(told.isEmpty());
    // Told once it is shown, at once.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].second, QStringLiteral("name Looking up…"));

    // A hundred steps in about a second: told at most once per pace, and the last step in the end.
    for (int percent = 0; percent <= 100; ++percent) {
        bar.setProgress(QStringLiteral("Downloading…"), percent, QStringLiteral("Downloading… %1%").arg(percent));
        // Ten milliseconds a step, so the 101 steps take a little over a second.
        QTest::qWait(10);
    }
    // Polled, as the last value may be held back until the pace allows.
    QTRY_COMPARE(told.last().second, QStringLiteral("value 100"));
    QList<qint64> moments;
    for (const auto &[at, what] : told)
        if (moments.isEmpty() || at - moments.last() > 20)
            moments.append(at);
    for (qsizetype i = 1; i < moments.size(); ++i)
        QVERIFY2(moments[i] - moments[i - 1] >= pace.count() - 20, qPrintable(QString::number(moments[i] - moments[i - 1])));
    // At most a name and a value per moment, and no more moments than elapsed time allows: after
    // 1300 ms with a 300 ms pace, at most 1300 / 300 + 2 = 6.
    QVERIFY2(told.size() <= 2 * moments.size() && moments.size() <= clock.elapsed() / pace.count() + 2,
             qPrintable(QString::number(told.size())));
    // The second thing told is the new stage's name.
    QCOMPARE(told[1].second, QStringLiteral("name Downloading…"));

    // What a reader asks for is what the bar shows now.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&bar);
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Downloading… 100%"));
    // Once a percentage is given, the range is 0 to 100.
    QCOMPARE(accessible->valueInterface()->maximumValue().toInt(), 100);

    // A stage without a percentage has a name to tell, and no value.
    QTest::qWait(pace.count() + 50);
    told.clear();
    bar.setProgress(QStringLiteral("Converting to MP3…"), -1, QStringLiteral("Converting to MP3…"));
    QTest::qWait(pace.count() + 50);
    // A percentage of -1 brings only the name, no value.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].second, QStringLiteral("name Converting to MP3…"));

    // Hidden, it tells nothing.
    bar.hide();
    told.clear();
    bar.setProgress(QStringLiteral("Saving…"), 40, QStringLiteral("Saving… 40%"));
    QTest::qWait(pace.count() + 50);
    QVERIFY(told.isEmpty());
}

void TestMainWindow::progressReachesScreenReadersAtTheirPace()
{
    // The stand-in's download goes from 0 to 100 % in twenty-one steps over two seconds.
    m_messages.boxes.clear();
    QTemporaryDir dir;
    StandInYtDlp standIn;
    standIn.setMode("progress");
    QList<std::pair<qint64, QString>> told;
    QElapsedTimer clock;
    WindowServices services = fakeServices(&m_messages);
    // Replaces the route to screen readers with a recorder of what the window's bar tells.
    services.toScreenReaders = [&](QAccessibleEvent *event) {
        QCOMPARE(event->object()->objectName(), QStringLiteral("progress_bar"));
        QAccessibleInterface *bar = event->accessibleInterface();
        told.append({clock.elapsed(), event->type() == QAccessible::ValueChanged
                                          ? QStringLiteral("value ") + bar->valueInterface()->currentValue().toString()
                                          : QStringLiteral("name ") + bar->text(QAccessible::Name)});
    };
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), services);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    // Started just before the click, so the moments count from the request.
    clock.start();
    QTest::mouseClick(root.findChild<QPushButton *>(QStringLiteral("download_button")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.titles(), QStringList{QStringLiteral("Success")}, 15000);

    QVERIFY(!told.isEmpty());
    QCOMPARE(told.first().second, QStringLiteral("name Looking up the video…"));
    QStringList what;
    QList<qint64> moments;
    for (const auto &[at, said] : told) {
        what += said;
        // Events within 50 ms of the last moment are taken as told together.
        if (moments.isEmpty() || at - moments.last() > 50)
            moments.append(at);
    }
    // The stage and its percentage reached the reader, no more often than once per pace.
    QVERIFY2(what.contains(QStringLiteral("name Downloading…")), qPrintable(what.join(u'|')));
    QVERIFY2(std::any_of(what.begin(), what.end(), [](const QString &said) { return said.startsWith(u"value "); }),
             qPrintable(what.join(u'|')));
    for (qsizetype i = 1; i < moments.size(); ++i)
        QVERIFY2(moments[i] - moments[i - 1] >= PacedProgressBar::defaultPace.count() - 50, qPrintable(what.join(u'|')));
}

void TestMainWindow::fittedText_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cutShort");
    const QString stalled = QStringLiteral("The site stopped sending; trying again…");
    // A size of 0 keeps the system font unchanged.
    QTest::newRow("a short text, system font") << 0 << "Saving…" << false;
    QTest::newRow("a longer one at 24 pt, whole") << 24 << "Looking up the video…" << false;
    QTest::newRow("wider than the window at 24 pt") << 24 << stalled + u' ' + stalled << true;
}

void TestMainWindow::fittedText()
{
    QFETCH(int, pointSize);
    QFETCH(QString, text);
    QFETCH(bool, cutShort);
    QWidget window;
    window.setFixedSize(600, 400);
    auto *label = new QLabel(&window);
    QFont font = label->font();
    if (pointSize > 0)
        font.setPointSize(pointSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // 240 pixels wide from x = 180, so centred on 300, and one text line tall.
    label->setGeometry(180, 300, 240, label->fontMetrics().height() + 2);
    const int minimum = 240;
    const int maximum = 580;

    // The label may widen between the minimum and maximum; beyond the maximum, the text is cut
    // short with an ellipsis and the whole text goes to the tooltip.
    showFittedText(label, text, minimum, maximum);
    const int room = label->contentsRect().width();
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= room);
    QVERIFY(window.rect().contains(label->geometry()));
    // Widened about its centre, within a pixel of x = 300, and kept at its row.
    QVERIFY(qAbs(label->geometry().center().x() - 300) <= 1);
    QCOMPARE(label->y(), 300);
    if (cutShort) {
        // The full 580 pixels, from x = 10 to 590, inside the 600-pixel window.
        QCOMPARE(label->width(), maximum);
        QVERIFY2(label->text().endsWith(u'…') && label->text().size() < text.size(), qPrintable(label->text()));
        QCOMPARE(label->toolTip(), text);
    } else {
        QCOMPARE(label->text(), text);
        QVERIFY(label->width() >= minimum);
        QCOMPARE(label->toolTip(), QString());
    }
    // The next text, a short one, takes the label back to its least width and no tooltip.
    showFittedText(label, QStringLiteral("Saving…"), minimum, maximum);
    // A short text brings the width back to the minimum and clears the tooltip left by the long
    // one.
    QCOMPARE(label->width(), minimum);
    QCOMPARE(label->toolTip(), QString());
}

void TestMainWindow::bandTextIsNeverClipped()
{
    const QFont systemFont = QApplication::font();
    QFont font = systemFont;
    font.setPointSize(24);
    QApplication::setFont(font);
    // Set back whatever the outcome, so later tests get the system font.
    const auto restore = qScopeGuard([&] { QApplication::setFont(systemFont); });
    m_messages.boxes.clear();
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    const StandInYtDlp standIn = hangingStandIn(ready);
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), fakeServices(&m_messages));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    fillRequest(root, QStringLiteral("mp3_radio"), dir.path());
    auto *download = root.findChild<QPushButton *>(QStringLiteral("download_button"));
    QTest::mouseClick(download, Qt::LeftButton);

    auto *status = root.findChild<QLabel *>(QStringLiteral("status_label"));
    QCOMPARE(status->text(), QStringLiteral("Looking up the video…"));
    // At 24 points the band's first text still fits its label.
    QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width());
    QVERIFY(root.rect().contains(status->geometry()));
    // The band covers neither Browse, nor Download, nor the bar.
    for (const char *name : {"browse_button", "download_button", "progress_bar"})
        QVERIFY2(!status->geometry().intersects(root.findChild<QWidget *>(name)->geometry()), name);

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    QTest::keyClick(&root, Qt::Key_Escape);
    // Cancelled so no request runs past the test.
    QTRY_COMPARE(m_messages.titles(), QStringList{QStringLiteral("Cancelled")});
}

void TestMainWindow::formatButtonsStayVisibleOnADarkPalette()
{
    // A dark palette as desktops set one: light words on a dark ground.
    const QPalette systemPalette = QApplication::palette();
    QPalette dark = systemPalette;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
    // Set back whatever the outcome.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(systemPalette); });
    // WCAG's contrast ratio of two colours.
    const auto contrast = [](QColor a, QColor b) {
        const auto luminance = [](QColor c) {
            // Each sRGB channel made linear: for example 53 / 255 ≈ 0.208 becomes about 0.036, and
            // white stays 1, giving white on the dark ground a ratio of about 12:1.
            const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const double la = luminance(a);
        const double lb = luminance(b);
        // Lighter over darker with 0.05 added to each, so the ratio runs from 1 for equal colours
        // to 21 for black and white.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };

    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    for (const char *name : {"mp3_radio", "wav_radio", "mp4_radio"}) {
        auto *radio = root.findChild<QRadioButton *>(name);
        QVERIFY(!radio->isChecked());
        QStyleOptionButton option;
        option.initFrom(radio);
        // The area the style draws the indicator circle in, as the style reports it for this
        // button.
        const QRect circle = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
        const QImage shown = radio->grab().toImage();
        const QColor ground = radio->palette().color(QPalette::Window);
        // The circle's outline stands out from the ground as a control's outline must: 3:1.
        double strongest = 1;
        for (int y = circle.top(); y <= circle.bottom(); ++y)
            for (int x = circle.left(); x <= circle.right(); ++x)
                strongest = std::max(strongest, contrast(shown.pixelColor(x, y), ground));
        QVERIFY2(strongest >= 3, qPrintable(QStringLiteral("%1: %2").arg(name).arg(strongest)));
    }
}

void TestMainWindow::largeFontKeepsControlsApart_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("system font") << 0;
    QTest::newRow("16 pt") << 16;
    QTest::newRow("24 pt") << 24;
}

void TestMainWindow::largeFontKeepsControlsApart()
{
    QFETCH(int, pointSize);
    const QFont systemFont = QApplication::font();
    QFont font = systemFont;
    if (pointSize > 0)
        font.setPointSize(pointSize);
    QApplication::setFont(font);
    const auto restore = qScopeGuard([&] { QApplication::setFont(systemFont); });

    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *url = root.findChild<QLineEdit *>(QStringLiteral("url_entry"));
    QCOMPARE(url->font().pointSize(), font.pointSize());

    // What each control takes up: its whole box; for a caption, the rows its words are drawn in,
    // since the design lets a field cover the empty foot of the caption above it.
    QList<std::pair<QWidget *, QRect>> taken;
    for (QObject *child : root.children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // The background covers everything by design and is left out.
        if (!widget || widget->objectName() == u"background_label")
            continue;
        QRect area = widget->geometry();
        // Captions are the labels named "_label", other than the band's.
        if (auto *caption = qobject_cast<QLabel *>(widget); caption && caption->objectName().endsWith(u"_label")
                                                           && caption->objectName() != u"status_label") {
            QCOMPARE(caption->font().pointSize(), 14);
            QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->width());
            const QImage shown = caption->grab().toImage();
            // The caption's top-left pixel is taken as its ground; any other colour is its words.
            const QColor ground = shown.pixelColor(0, 0);
            int first = -1;
            int last = -1;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (shown.pixelColor(x, y) != ground) {
                        first = first < 0 ? y : first;
                        last = y;
                    }
            QVERIFY2(first >= 0, qPrintable(caption->objectName()));
            // The caption's area narrowed to the rows from its first to its last drawn pixel.
            area = QRect(area.left(), area.top() + first, area.width(), last - first + 1);
        }
        taken.append({widget, area});
    }
    // Every widget child but the background was taken.
    QCOMPARE(taken.size(), creationOrder.size() - 1);
    for (qsizetype i = 0; i < taken.size(); ++i) {
        QWidget *one = taken[i].first;
        QVERIFY2(root.rect().contains(one->geometry()), qPrintable(one->objectName()));
        // Each control is as large as its contents want it, so nothing is cut off.
        if (!qobject_cast<QLineEdit *>(one) && !qobject_cast<PacedProgressBar *>(one) && one->objectName() != u"status_label")
            QVERIFY2(one->width() >= one->sizeHint().width() && one->height() >= one->sizeHint().height(),
                     qPrintable(one->objectName()));
        // Each pair is compared once: no two areas overlap.
        for (qsizetype j = i + 1; j < taken.size(); ++j)
            QVERIFY2(!taken[i].second.intersects(taken[j].second),
                     qPrintable(one->objectName() + QStringLiteral(" and ") + taken[j].first->objectName()));
    }
}

void TestMainWindow::noMaximizeButtonAndChooserTitle()
{
    MainWindow root(filled(600, 400, Qt::blue), filled(16, 16, Qt::red), {&m_messages});
    const Qt::WindowFlags flags = root.windowFlags();
    // Title, minimise and close, but no maximise: the window's size is fixed.
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint));

    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QString title;
    QWidget *parent = nullptr;
    QTimer poll;
    // chooseFolder blocks in the dialog's own loop, so a timer every 10 ms finds the dialog from
    // inside that loop, notes its title and parent, and rejects it.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            parent = dialog->parentWidget();
            dialog->reject();
        }
    });
    poll.start(10);
    QtFolderChooser chooser;
    // A rejected dialog gives an empty folder.
    QCOMPARE(chooser.chooseFolder(&root, QDir::tempPath()), QString());
    QCOMPARE(title, QStringLiteral("Choose a Save Folder"));
    QCOMPARE(parent, &root);
}

// QTEST_MAIN with QApplication, since these tests create widgets; the other test files run without
// a GUI.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
