#include "standinytdlp.h"

#include <algorithm>

#include <QDir>
#include <QFile>

StandInYtDlp::StandInYtDlp(StandInYtDlp &&other) noexcept
    : m_before(std::exchange(other.m_before, {}))
{
}

StandInYtDlp::~StandInYtDlp()
{
    for (const auto &[name, value] : m_before) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

StandInYtDlp &StandInYtDlp::setMode(const QByteArray &mode)
{
    set("FAKE_YTDLP_MODE", mode);
    return *this;
}

StandInYtDlp &StandInYtDlp::setStderr(const QByteArray &text)
{
    set("FAKE_YTDLP_STDERR", text);
    return *this;
}

StandInYtDlp &StandInYtDlp::setExit(const QByteArray &status)
{
    set("FAKE_YTDLP_EXIT", status);
    return *this;
}

StandInYtDlp &StandInYtDlp::setTitle(const QByteArray &title)
{
    set("FAKE_YTDLP_TITLE", title);
    return *this;
}

StandInYtDlp &StandInYtDlp::setVersion(const QByteArray &version)
{
    set("FAKE_YTDLP_VERSION", version);
    return *this;
}

StandInYtDlp &StandInYtDlp::setLog(const QString &file)
{
    set("FAKE_YTDLP_LOG", QFile::encodeName(file));
    return *this;
}

StandInYtDlp &StandInYtDlp::setReady(const QString &file)
{
    set("FAKE_YTDLP_READY", QFile::encodeName(file));
    return *this;
}

StandInYtDlp &StandInYtDlp::setSwap(const QString &path)
{
    set("FAKE_YTDLP_SWAP", QFile::encodeName(path));
    return *this;
}

void StandInYtDlp::useSamples(const QString &folder)
{
    qputenv("FAKE_YTDLP_SAMPLES", QDir::toNativeSeparators(folder).toLocal8Bit());
}

void StandInYtDlp::set(const QByteArray &name, const QByteArray &value)
{
    // Set twice, the variable still goes back to what it was before the first time.
    if (std::ranges::none_of(m_before, [&name](const auto &before) { return before.first == name; }))
        m_before.emplace_back(name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                                : std::nullopt);
    qputenv(name.constData(), value);
}
