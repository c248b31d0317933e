#include "processtree.h"

#include <windows.h>

#include <QProcess>
#include <QVariant>

// On Windows a job object holds yt-dlp and every process it starts; closing it ends them all.

namespace {
const char jobProperty[] = "clipwarden_job";
}

void prepareProcessTree(QProcess &process)
{
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
        if (!job)
            return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                     static_cast<DWORD>(process.processId()));
        if (child) {
            ::AssignProcessToJobObject(job, child);
            ::CloseHandle(child);
        }
        process.setProperty(jobProperty, QVariant::fromValue(reinterpret_cast<quintptr>(job)));
        QObject::connect(&process, &QObject::destroyed, [job] { ::CloseHandle(job); });
    });
}

void killProcessTree(QProcess &process)
{
    const auto job = reinterpret_cast<HANDLE>(process.property(jobProperty).value<quintptr>());
    if (job)
        ::TerminateJobObject(job, 1);
    else
        process.kill();
}
