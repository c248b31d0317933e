#include "toolfetch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "result.h"
#include "shownpath.h"

namespace {

// The factory of the module in file, loaded now if it is not yet. The module stays loaded for
// the rest of the run: objects it made may outlive any one fetch. The reason of a failure is the
// loader's own words, or names the function a module of another version would lack.
Result<CreateToolFetchBackend> loadModule(const QString &file)
{
    // Said here: the loader would report its last guess at another name ("lib" before it).
    if (!QFileInfo::exists(file))
        return Result<CreateToolFetchBackend>::failure(
            QStringLiteral("%1 is not there.").arg(shownPath(file)));
    QLibrary library(file);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return Result<CreateToolFetchBackend>::failure(library.errorString());
    const auto create = reinterpret_cast<CreateToolFetchBackend>(library.resolve(createToolFetchBackendSymbol));
    if (!create) // the loader gives no words of its own here
        return Result<CreateToolFetchBackend>::failure(
            QStringLiteral("%1 has no function %2.")
                .arg(shownPath(library.fileName()), QLatin1String(createToolFetchBackendSymbol)));
    return Result<CreateToolFetchBackend>(create);
}

QString incompleteFolderText(const QString &file)
{
    return QStringLiteral("Clipwarden cannot fetch tools: a part of its program folder is missing or damaged "
                          "(%1). Reinstall Clipwarden, or unpack its folder again, to put it back.")
        .arg(shownPath(file));
}

} // namespace

class ToolFetch::Listener final : public ToolFetchListener
{
public:
    explicit Listener(ToolFetch &fetch)
        : m_fetch(fetch)
    {
    }

    void progress(Tool tool, int percent) override { Q_EMIT m_fetch.progress(tool, percent); }
    void finished() override { m_fetch.emitResult(m_fetch.m_backend->result()); }

private:
    ToolFetch &m_fetch;
};

ToolFetch::ToolFetch(QObject *parent)
    : ToolFetch(standardModuleFile(), std::nullopt, parent)
{
}

ToolFetch::ToolFetch(const QString &moduleFile, std::optional<ToolFetchSources> sources, QObject *parent)
    : Job(parent)
    , m_moduleFile(moduleFile)
    , m_sources(std::move(sources))
    , m_listener(std::make_unique<Listener>(*this))
{
}

ToolFetch::ToolFetch(BackendFactory makeBackend, QObject *parent)
    : Job(parent)
    , m_makeBackend(std::move(makeBackend))
    , m_listener(std::make_unique<Listener>(*this))
{
}

ToolFetch::~ToolFetch()
{
    m_backend.reset(); // while the listener it calls is still there
}

QString ToolFetch::standardModuleFile()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal/")
                           + QStringLiteral(CLIPWARDEN_TOOLUPDATE_MODULE));
}

void ToolFetch::start(const QList<Tool> &tools)
{
    setRunning();
    if (m_makeBackend) {
        m_backend = m_makeBackend(m_listener.get());
    } else {
        const Result<CreateToolFetchBackend> create = loadModule(m_moduleFile);
        if (!create) {
            emitResult(JobResult::failure(incompleteFolderText(m_moduleFile), create.reason()));
            return;
        }
        const ToolFetchSources *sources = m_sources ? &*m_sources : nullptr;
        m_backend.reset(create.value()(m_listener.get(), sources));
    }
    if (!m_backend) {
        emitResult(JobResult::failure(incompleteFolderText(m_moduleFile), QStringLiteral("The module made no fetch.")));
        return;
    }
    m_backend->start(tools);
}

QList<ToolFetch::Installed> ToolFetch::installed() const
{
    return m_backend ? m_backend->installed() : QList<Installed>();
}

void ToolFetch::doCancel()
{
    if (!m_backend)
        return;
    m_backend->cancel();
    // Its own words (the tools stay as they were); its finished() that follows changes nothing.
    emitResult(m_backend->result());
}
