#include "toolupdatebackend.h"

#include <QSslCertificate>

namespace {

class ToolUpdateBackend final : public ToolFetchBackend
{
public:
    ToolUpdateBackend(const ToolUpdateSetup &setup, ToolFetchListener *listener)
        : m_update(setup)
    {
        // Both ends of these connections are this binary's own classes.
        QObject::connect(&m_update, &ToolUpdate::progress, &m_update,
                         [listener](Tool tool, int percent) { listener->progress(tool, percent); });
        QObject::connect(&m_update, &ToolUpdate::finished, &m_update, [listener] { listener->finished(); });
    }

    void start(const QList<Tool> &tools) override { m_update.start(tools); }
    void cancel() override { m_update.cancel(); }
    JobResult result() const override { return m_update.result(); }

    QList<InstalledTool> installed() const override
    {
        QList<InstalledTool> installed;
        for (const ToolUpdate::Installed &tool : m_update.installed())
            installed += InstalledTool{tool.tool, tool.version, tool.path};
        return installed;
    }

private:
    ToolUpdate m_update;
};

} // namespace

std::unique_ptr<ToolFetchBackend> makeToolUpdateBackend(const ToolUpdateSetup &setup, ToolFetchListener *listener)
{
    return std::make_unique<ToolUpdateBackend>(setup, listener);
}

ToolUpdateSetup toolUpdateSetup(const ToolFetchSources &sources)
{
    ToolUpdateSetup setup = ToolUpdateSetup::standard();
    setup.ytDlpReleases = sources.ytDlpReleases;
    setup.denoReleases = sources.denoReleases;
    setup.ffmpegReleases = sources.ffmpegReleases;
    setup.ffmpegAsset = sources.ffmpegAsset;
    setup.toolFolders = sources.toolFolders;
    setup.extraCaCertificates = QSslCertificate::fromData(sources.extraCaCertificatesPem, QSsl::Pem);
    setup.allowLoopbackHttp = sources.allowLoopbackHttp;
    return setup;
}

std::unique_ptr<ToolFetch> inProcessToolFetch(const ToolUpdateSetup &setup)
{
    return std::make_unique<ToolFetch>(
        [setup](ToolFetchListener *listener) { return makeToolUpdateBackend(setup, listener); });
}
