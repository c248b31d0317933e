#include "processtree.h"
#include "processtree_win.h"

#include <windows.h>
#include <tlhelp32.h>

#include <QHash>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QtDebug>

// On Windows a job object holds yt-dlp and every process it starts; terminating or closing it
// ends them all. The child is created suspended and joins the job before its first instruction,
// so nothing it starts can escape.

namespace {

const QString treeName = QStringLiteral("clipwarden_processtree");

qint64 creationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return -1;
    return (qint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A process counts as a child only if it was created after its parent, since Windows reuses the
// ids of ended processes.
bool killByParentLinks(DWORD rootId, qint64 rootCreated)
{
    QHash<DWORD, qint64> tree{{rootId, rootCreated}};
    QSet<DWORD> ended;
    bool allEnded = true;
    // The list is read again after each round, for children started while the round ran.
    for (int round = 0; round < 5; ++round) {
        HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return false;
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        QList<PROCESSENTRY32W> entries;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
            entries += entry;
        ::CloseHandle(snapshot);

        bool grew = true;
        QList<DWORD> found;
        while (grew) {
            grew = false;
            for (const PROCESSENTRY32W &process : std::as_const(entries)) {
                if (tree.contains(process.th32ProcessID) || !tree.contains(process.th32ParentProcessID))
                    continue;
                HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.th32ProcessID);
                const qint64 created = handle ? creationTime(handle) : -1;
                if (handle)
                    ::CloseHandle(handle);
                if (created < tree.value(process.th32ParentProcessID))
                    continue;
                tree.insert(process.th32ProcessID, created);
                found += process.th32ProcessID;
                grew = true;
            }
        }
        if (round > 0 && found.isEmpty())
            break;
        if (round == 0)
            found.prepend(rootId);
        for (DWORD id : std::as_const(found)) {
            if (ended.contains(id))
                continue;
            ended.insert(id);
            HANDLE handle = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
            if (!handle) {
                if (::GetLastError() != ERROR_INVALID_PARAMETER) // not: gone already
                    allEnded = false;
                continue;
            }
            if (!::TerminateProcess(handle, 1) && ::WaitForSingleObject(handle, 0) != WAIT_OBJECT_0)
                allEnded = false;
            ::CloseHandle(handle);
        }
    }
    return allEnded;
}

// The job of one run of the child, owned by its QProcess.
class ProcessTree : public QObject
{
public:
    explicit ProcessTree(QProcess *process)
        : QObject(process)
    {
        setObjectName(treeName);
    }

    ~ProcessTree() override { closeJob(); }

    // Called by QProcess just before CreateProcess.
    void beforeCreate(QProcess::CreateProcessArguments *arguments)
    {
        closeJob();
        m_info = arguments->processInformation;
        m_inJob = false;
        m_job = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        // The child dies with Clipwarden, even where Clipwarden itself is killed.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (m_job && !::SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            closeJob();
        arguments->flags |= CREATE_SUSPENDED;
    }

    // Called once the child exists, still suspended.
    void afterCreate()
    {
        if (!m_info)
            return;
        m_created = creationTime(m_info->hProcess);
        m_inJob = m_job && ::AssignProcessToJobObject(m_job, m_info->hProcess);
        if (!m_inJob)
            qWarning("Could not put process %lu into a job object (error %lu); it will be ended "
                     "with its children one by one.",
                     m_info->dwProcessId, ::GetLastError());
        if (::ResumeThread(m_info->hThread) == DWORD(-1)) {
            // A child that cannot run would hang the request: it ends, and reports as crashed.
            qWarning("Could not resume process %lu (error %lu).", m_info->dwProcessId, ::GetLastError());
            ::TerminateProcess(m_info->hProcess, 1);
        }
    }

    bool holds(qint64 pid) const
    {
        if (!m_inJob)
            return false;
        HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid));
        if (!process)
            return false;
        BOOL inJob = FALSE;
        const bool asked = ::IsProcessInJob(process, m_job, &inJob);
        ::CloseHandle(process);
        return asked && inJob;
    }

    bool kill(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning && !m_inJob)
            return true;
        if (m_inJob && ::TerminateJobObject(m_job, 1))
            return true;
        const qint64 id = process.processId();
        return id <= 0 || killByParentLinks(DWORD(id), m_created);
    }

private:
    void closeJob()
    {
        if (m_job)
            ::CloseHandle(m_job);
        m_job = nullptr;
    }

    HANDLE m_job = nullptr;
    // QProcess's own, valid while its child runs.
    PROCESS_INFORMATION *m_info = nullptr;
    qint64 m_created = 0;
    bool m_inJob = false;
};

} // namespace

bool killProcessTreeByParentLinks(qint64 pid)
{
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_INVALID_PARAMETER; // gone already
    const qint64 created = creationTime(process);
    ::CloseHandle(process);
    return killByParentLinks(DWORD(pid), created);
}

void prepareProcessTree(QProcess &process)
{
    auto *tree = new ProcessTree(&process);
    process.setCreateProcessArgumentsModifier(
        [tree](QProcess::CreateProcessArguments *arguments) { tree->beforeCreate(arguments); });
    // QProcess emits started() right after CreateProcess, before it returns from start().
    QObject::connect(&process, &QProcess::started, tree, [tree] { tree->afterCreate(); }, Qt::DirectConnection);
}

bool processTreeHolds(QProcess &process, qint64 pid)
{
    const auto *tree = process.findChild<QObject *>(treeName, Qt::FindDirectChildrenOnly);
    return tree && static_cast<const ProcessTree *>(tree)->holds(pid);
}

bool killProcessTree(QProcess &process)
{
    auto *tree = process.findChild<QObject *>(treeName, Qt::FindDirectChildrenOnly);
    if (!tree) {
        // Not prepared: only the child itself can be reached.
        process.kill();
        return false;
    }
    return static_cast<ProcessTree *>(tree)->kill(process);
}

Result<> startProcessTree(QProcess &process, const QString &program, const QStringList &arguments)
{
    // The job object outlives no owner: no guard is needed between the two.
    process.start(program, arguments, QIODevice::ReadOnly);
    return Result<>();
}

QString processTreeStartFailure(const QProcess &, const QByteArray &)
{
    return {};
}
