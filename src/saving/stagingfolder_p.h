#pragma once

#include <memory>
#include <system_error>

#include <QString>

class QLockFile;

// What the portable and the platform parts of StagingFolder share.
namespace Staging {

inline const QString prefix = QStringLiteral(".clipwarden-");
inline const QString lockFileName = QStringLiteral("owner.lock");

QString randomName();

// The lock that marks folder as owned by this running program.
std::unique_ptr<QLockFile> ownerLock(const QString &folder);

// The system's reason in the user's words: "the disk is full", "permission denied", …
QString reasonText(const std::error_code &error);
QString cannotMakeText(const QString &folder, const std::error_code &error);

} // namespace Staging
