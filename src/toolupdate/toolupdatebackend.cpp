/*
 * Adapts ToolUpdate to the ToolUpdateBackend interface by forwarding its progress and finished
 * signals to a listener. It also builds a ToolUpdateSetup from ToolUpdateSources on top of
 * standard(), and gives ModuleToolUpdate a factory that makes one such backend per listener.
 */
#include "toolupdatebackend.h"

#include <QSslCertificate>

namespace {

// ToolUpdate as the module hands it out.
class ModuleBackend final : public ToolUpdateBackend
{
public:
    ModuleBackend(const ToolUpdateSetup &setup, ToolUpdateListener *listener)
        : m_setup(setup)
        , m_listener(listener)
    {
    }

    void start(const QList<Tool> &tools) override
    {
        // Each start replaces the previous ToolUpdate, and destroying a running one ends it as
        // cancelled, without finished().
        m_update = std::make_unique<ToolUpdate>(tools, m_setup);
        // Both ends of these connections are this binary's own classes.
        QObject::connect(m_update.get(), &ToolUpdate::progress, m_update.get(),
                         [listener = m_listener](Tool tool, int percent) { listener->progress(tool, percent); });
        // Each connection has the update itself as context, so it goes when the update is
        // replaced.
        QObject::connect(m_update.get(), &ToolUpdate::finished, m_update.get(),
                         [listener = m_listener] { listener->finished(); });
        m_update->start();
    }
    void cancel() override
    {
        if (m_update)
            m_update->cancel();
    }
    // Before any start there is no update, so this gives a default JobResult and installed() an
    // empty list.
    JobResult result() const override { return m_update ? m_update->result() : JobResult(); }

    QList<InstalledTool> installed() const override
    {
        QList<InstalledTool> installed;
        for (const ToolUpdate::Installed &tool : m_update ? m_update->installed() : QList<ToolUpdate::Installed>())
            installed += InstalledTool{tool.tool, tool.version, tool.path};
        return installed;
    }

private:
    ToolUpdateSetup m_setup;
    ToolUpdateListener *m_listener;
    std::unique_ptr<ToolUpdate> m_update;
};

} // namespace

std::unique_ptr<ToolUpdateBackend> makeToolUpdateBackend(const ToolUpdateSetup &setup, ToolUpdateListener *listener)
{
    return std::make_unique<ModuleBackend>(setup, listener);
}

ToolUpdateSetup toolUpdateSetup(const ToolUpdateSources &sources)
{
    ToolUpdateSetup setup = ToolUpdateSetup::standard();
    setup.ytDlpReleases = sources.ytDlpReleases;
    setup.denoRegistry = sources.denoRegistry;
    setup.toolFolders = sources.toolFolders;
    setup.extraCaCertificates = QSslCertificate::fromData(sources.extraCaCertificatesPem, QSsl::Pem);
    setup.allowLoopbackHttp = sources.allowLoopbackHttp;
    // An empty key keeps standard()'s key; a given one gets its fingerprint computed here.
    if (!sources.ytDlpSigningKey.isEmpty())
        setup.ytDlpSigningKey = SigningKey{sources.ytDlpSigningKey, keyFingerprint(sources.ytDlpSigningKey)};
    // The key id is taken only together with a non-empty key.
    if (!sources.npmRegistryKey.isEmpty())
        setup.npmRegistryKey = RegistryKey{sources.npmRegistryKeyId, sources.npmRegistryKey};
    return setup;
}

std::unique_ptr<ModuleToolUpdate> inProcessToolUpdate(const QList<Tool> &tools, const ToolUpdateSetup &setup)
{
    // The setup is copied into the factory, so every backend it makes uses the same one.
    return std::make_unique<ModuleToolUpdate>(
        tools, [setup](ToolUpdateListener *listener) { return makeToolUpdateBackend(setup, listener); });
}
