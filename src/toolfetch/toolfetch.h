#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "job.h"
#include "tool.h"
#include "toolfetchmodule.h"

// A fetch of current tools, as a Job of the program's side. The work is done by the tool-update
// module (see toolfetchmodule.h), which is loaded only when start() is first called: nothing of
// the network or archive code is in the program before someone asks for tools. A module that
// is missing, cannot be loaded or lacks the factory makes the fetch fail like any other, with a
// sentence the user can act on and the loader's own words as details. One object serves one
// fetch.
class ToolFetch : public Job
{
    Q_OBJECT

public:
    using Installed = InstalledTool;
    // Makes the backend in this process instead of loading a module: for programs and tests that
    // link the tool-update library themselves.
    using BackendFactory = std::function<std::unique_ptr<ToolFetchBackend>(ToolFetchListener *listener)>;

    // The module beside the executable (standardModuleFile()), with the real release pages and
    // the standard tool folders.
    explicit ToolFetch(QObject *parent = nullptr);
    // The module in moduleFile; sources where given, the standard ones otherwise.
    explicit ToolFetch(const QString &moduleFile, std::optional<ToolFetchSources> sources = std::nullopt,
                       QObject *parent = nullptr);
    explicit ToolFetch(BackendFactory makeBackend, QObject *parent = nullptr);
    ~ToolFetch() override; // a running fetch ends as if cancelled, without finished()

    // _internal/<the module's file name> beside the executable.
    static QString standardModuleFile();

    // Fetches the given tools. Returns at once; finished() follows exactly once, from the event
    // loop. Where it failed, result() says which tool failed and why (or that the module could
    // not be loaded); cancel() ends it at once, leaving the tools as they were.
    void start(const QList<Tool> &tools);

    // After a successful finish: what is now in place, in the order asked for.
    QList<Installed> installed() const;

Q_SIGNALS:
    // percent is 0..100 of the tool's download, or -1 while that is not known.
    void progress(Tool tool, int percent);

protected:
    void doCancel() override;

private:
    class Listener;

    std::unique_ptr<ToolFetchBackend> makeBackend();

    QString m_moduleFile;
    std::optional<ToolFetchSources> m_sources;
    BackendFactory m_makeBackend;
    std::unique_ptr<Listener> m_listener;        // outlives the backend, which calls it
    std::unique_ptr<ToolFetchBackend> m_backend;
};
