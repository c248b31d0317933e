#pragma once

// What both start-up probes share: once a window's first paint has reached the display server,
// print the milliseconds since this process began and the peak resident size so far, then end
// the process at once (or, with stay, keep running for a look at it at rest). Linux only.

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>

namespace firstpaint {

// Milliseconds since the kernel created this process, so that loading the shared libraries
// before main() counts. The start time in /proc/self/stat is in clock ticks since boot.
inline double millisecondsSinceProcessStart()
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

// The peak resident size in kB (VmHWM in /proc/self/status), or -1.
inline long long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Installed on the window: reports its first paint as above.
class Reporter : public QObject
{
public:
    explicit Reporter(bool stay = false)
        : m_stay(stay)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued: the window's children paint and the result is flushed in this same pass.
            QMetaObject::invokeMethod(this, &Reporter::report, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void report() const
    {
        // A round trip to the display server: everything sent before it has been processed.
        QGuiApplication::sync();
        std::printf("%.1f %lld\n", millisecondsSinceProcessStart(), peakResidentKb());
        std::fflush(stdout);
        if (!m_stay)
            _exit(0);
    }

    bool m_stay;
    bool m_seen = false;
};

} // namespace firstpaint
