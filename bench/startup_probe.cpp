// Starts the program as app/main.cpp does and, once the window's first paint has reached the
// display server, prints the milliseconds since this process began and exits at once. Run it
// from the program folder.

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QPixmap>

#include "application.h"
#include "mainwindow.h"

namespace {

// Milliseconds since the kernel created this process, so that loading the shared libraries
// before main() counts. The start time in /proc/self/stat is in clock ticks since boot.
double millisecondsSinceProcessStart()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces; the fields after it start at field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const long long startTicks = fields.value(22 - 3).toLongLong();
    const double startMs = 1000.0 * double(startTicks) / double(sysconf(_SC_CLK_TCK));
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startMs;
}

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued: the window's children paint and the result is flushed in this same pass.
            QMetaObject::invokeMethod(this, &FirstPaint::report, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void report()
    {
        // A round trip to the display server: everything sent before it has been processed.
        QGuiApplication::sync();
        std::printf("%.1f\n", millisecondsSinceProcessStart());
        std::fflush(stdout);
        _exit(0);
    }

    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    std::future<PreparedStart> prepared = prepareStart();
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    // The program's own start-up; the first paint comes from the event loop, after this.
    return runClipwarden(prepared.get(), [&firstPaint](MainWindow &root) { root.installEventFilter(&firstPaint); });
}
