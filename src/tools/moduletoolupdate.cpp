/*
 * Runs a tool update as a Job whose work is done by a backend. The backend is either made by a
 * factory given to the constructor or created by the tool-update module, which is loaded only
 * after its file matches the expected digest. The Listener passes the backend's progress on as the
 * progress signal and its finish on as the job's result. The listener is owned here and outlives
 * the backend that calls it.
 */
#include "moduletoolupdate.h"

#include <QCoreApplication>
#include <QDir>

#include "result.h"
#include "shownpath.h"

namespace {

QString incompleteFolderText(const QString &file)
{
    return QStringLiteral("Clipwarden cannot fetch tools: a part of its program folder is missing or damaged "
                          "(%1). Reinstall Clipwarden, or unpack its folder again, to put it back.")
        .arg(shownPath(file));
}

} // namespace

class ModuleToolUpdate::Listener final : public ToolUpdateListener
{
public:
    explicit Listener(ModuleToolUpdate &fetch)
        : m_fetch(fetch)
    {
    }

    void progress(Tool tool, int percent) override { Q_EMIT m_fetch.progress(tool, percent); }
    // Reads the outcome from the backend that reported it; m_backend is set before that backend's
    // start() is called.
    void finished() override { m_fetch.emitResult(m_fetch.m_backend->result()); }

private:
    ModuleToolUpdate &m_fetch;
};

ModuleToolUpdate::ModuleToolUpdate(const QList<Tool> &tools, const QString &moduleFile, const ModuleDigest &expected,
                                   std::optional<ToolUpdateSources> sources, QObject *parent)
    : Job(parent)
    , m_tools(tools)
    , m_moduleFile(moduleFile)
    , m_expected(expected)
    , m_sources(std::move(sources))
    , m_listener(std::make_unique<Listener>(*this))
{
}

ModuleToolUpdate::ModuleToolUpdate(const QList<Tool> &tools, BackendFactory makeBackend, QObject *parent)
    : Job(parent)
    , m_tools(tools)
    , m_makeBackend(std::move(makeBackend))
    , m_listener(std::make_unique<Listener>(*this))
{
}

ModuleToolUpdate::~ModuleToolUpdate()
{
    m_backend.reset(); // while the listener it calls is still there
}

QString ModuleToolUpdate::standardModuleFile()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal/")
                           + QStringLiteral(CLIPWARDEN_TOOLUPDATE_MODULE));
}

void ModuleToolUpdate::start()
{
    setRunning();
    if (m_makeBackend) {
        // On this path nothing is loaded or checked: the backend comes from code linked into the
        // process.
        m_backend = m_makeBackend(m_listener.get());
    } else {
        // The module stays loaded for the rest of the run: objects it made may outlive any one fetch.
        const Result<void *> factory = loadCheckedModule(m_moduleFile, m_expected, createToolUpdateBackendSymbol);
        if (!factory) {
            emitResult(JobResult::failure(incompleteFolderText(m_moduleFile), factory.error()));
            return;
        }
        // The checked address is taken as the module's factory. A null sources pointer leaves the
        // module to its standard sources.
        const auto create = reinterpret_cast<CreateToolUpdateBackend>(*factory);
        const ToolUpdateSources *sources = m_sources ? &*m_sources : nullptr;
        m_backend.reset(create(m_listener.get(), sources));
    }
    // Either path may give no backend. The job then still ends with a result instead of staying
    // running.
    if (!m_backend) {
        emitResult(JobResult::failure(incompleteFolderText(m_moduleFile), QStringLiteral("The module made no fetch.")));
        return;
    }
    m_backend->start(m_tools);
}

QList<ModuleToolUpdate::Installed> ModuleToolUpdate::installed() const
{
    return m_backend ? m_backend->installed() : QList<Installed>();
}

void ModuleToolUpdate::doCancel()
{
    // With no backend, because start() was not called or made none, there is nothing to cancel.
    if (!m_backend)
        return;
    m_backend->cancel();
    // Its own words (the tools stay as they were); its finished() that follows changes nothing.
    emitResult(m_backend->result());
}
