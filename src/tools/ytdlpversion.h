#pragma once

#include <optional>

#include <QDate>
#include <QString>

// yt-dlp's version is its release date ("2023.03.04", nightlies add ".123456"). An old one is the
// most common reason a video site refuses it.
namespace YtDlpVersion {

constexpr int outdatedAfterDays = 90;

std::optional<QDate> releaseDate(const QString &version);

// Days from the release to the given day; nothing where the version cannot be read.
std::optional<qint64> ageInDays(const QString &version, const QDate &today);

// Older than outdatedAfterDays on the given day; false where the version cannot be read.
bool isOutdated(const QString &version, const QDate &today);

// Whether this yt-dlp wants a JavaScript runtime for YouTube: releases from November 2025 on
// solve YouTube's challenges with one (Deno by default) and find few formats without it. False
// where the version cannot be read.
bool needsJavaScriptRuntime(const QString &version);

// One line telling the user that their yt-dlp is old and how to update it; empty where the
// version is not older than outdatedAfterDays on the given day, or cannot be read.
QString outdatedHint(const QString &version, const QDate &today);

} // namespace YtDlpVersion
