#pragma once

#include <optional>

#include <QString>
#include <QVersionNumber>

// Deno's answer to "deno --version": "deno 2.3.1 (stable, release, x86_64-unknown-linux-gnu)" on
// its first line, then the versions of its parts. yt-dlp uses Deno only from 2.3 on.
namespace DenoVersion {

// The version on the "deno" line of that answer; nothing where there is no such line.
std::optional<QVersionNumber> parse(const QString &versionOutput);

QVersionNumber minimumForYtDlp();

bool isUsable(const QVersionNumber &version);

} // namespace DenoVersion
