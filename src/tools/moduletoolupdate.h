#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "job.h"
#include "moduleloader.h"
#include "tool.h"
#include "toolupdateinterface.h"

// A fetch of current tools (an update of the tool folders), as a Job of the program's side. The
// work is done by the tool-update module (see toolupdateinterface.h), which is loaded only when
// start() is first called: nothing of the network or archive code is in the program before
// someone asks for tools. It is loaded only where it is exactly the file the build made (see
// loadCheckedModule()). A module that is missing, damaged, cannot be loaded or lacks the factory
// makes the fetch fail like any other, with a sentence the user can act on and the reason as
// details. One object serves one fetch.
class ModuleToolUpdate : public Job
{
    Q_OBJECT

public:
    using Installed = InstalledTool;
    // Makes the backend in this process instead of loading a module: for programs and tests that
    // link the tool-update library themselves.
    using BackendFactory = std::function<std::unique_ptr<ToolUpdateBackend>(ToolUpdateListener *listener)>;

    // With the module in moduleFile, which must be as expected: the program's own is
    // standardModuleFile() as builtModuleDigest() (builtmodule.h) describes it. Sources where
    // given, the real release pages and the standard tool folders otherwise.
    ModuleToolUpdate(const QList<Tool> &tools, const QString &moduleFile, const ModuleDigest &expected,
                     std::optional<ToolUpdateSources> sources = std::nullopt, QObject *parent = nullptr);
    ModuleToolUpdate(const QList<Tool> &tools, BackendFactory makeBackend, QObject *parent = nullptr);
    ~ModuleToolUpdate() override; // a running fetch ends as if cancelled, without finished()

    // _internal/<the module's file name> beside the executable.
    static QString standardModuleFile();

    // Where it failed, result() says which tool failed and why (or that the module could not be
    // loaded); cancel() ends it at once, leaving the tools as they were.
    void start() override;

    // After a successful finish: what is now in place, in the order asked for.
    QList<Installed> installed() const;

Q_SIGNALS:
    // percent is 0..100 of the tool's download, or -1 while that is not known.
    void progress(Tool tool, int percent);

protected:
    void doCancel() override;

private:
    class Listener;

    std::unique_ptr<ToolUpdateBackend> makeBackend();

    QList<Tool> m_tools;
    QString m_moduleFile;
    ModuleDigest m_expected;
    std::optional<ToolUpdateSources> m_sources;
    BackendFactory m_makeBackend;
    std::unique_ptr<Listener> m_listener;        // outlives the backend, which calls it
    std::unique_ptr<ToolUpdateBackend> m_backend;
};
