#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "result.h"

// A tool as an npm registry serves it (Deno's builds, as the packages "@deno/<platform>"): the
// registry describes the package's newest version in a document of its own, whose SHA-512 digest
// of the package archive ("integrity") it signs with a key of its own, so that what a mirror, a
// cache or anyone on the way hands out can be checked. Nothing here touches the network.

// The key an npm registry signs with: the key id it names in its signatures ("SHA256:…") and the
// public key, a P-256 DER SubjectPublicKeyInfo.
struct RegistryKey
{
    QByteArray keyId;
    QByteArray publicKey;
};

// The key registry.npmjs.org signs every package version with (npmregistrykey.cpp). The only key
// the program trusts for Deno; tests hand theirs in through ToolUpdateSetup.
RegistryKey npmRegistryKey();

// "https://registry.npmjs.org".
QUrl standardNpmRegistry();

// "<registry>/<package>/latest": the document of the package's newest version.
QUrl packageLatestAddress(const QUrl &registry, const QString &package);
// "<registry>/<package>/-/<its name without the scope>-<version>.tgz", as the registry lays out
// every archive: made here from the checked version, not taken from the document.
QUrl packageArchiveAddress(const QUrl &registry, const QString &package, const QString &version);
// That archive's file name.
QString packageArchiveName(const QString &package, const QString &version);

// What a version document says, once the registry's signature holds for it.
struct NpmRelease
{
    QString version; // "2.9.6": digits and dots only
    QByteArray sha512; // of the archive, 64 bytes
};

// The release document describes (a JSON object of the registry), where it is package's, names a
// plain version ("<major>.<minor>.<patch>"), gives one SHA-512 digest of the archive, and holds a
// signature made with key over "<package>@<version>:<integrity>", as the registry signs. Every
// signature with key's id must hold; signatures with other ids are not looked at. The reason for a
// failure is a sentence naming the package.
Result<NpmRelease> checkedNpmRelease(const QByteArray &document, const QString &package, const RegistryKey &key);
