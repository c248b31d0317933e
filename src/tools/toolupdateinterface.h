#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "job.h"
#include "tool.h"

// The boundary between the program and the tool-update module (clipwarden-toolupdate.so or .dll
// in _internal/), which brings the network and archive code that only a fetch of tools needs.
// The program loads it on the first fetch (see ModuleToolUpdate) and calls one extern "C" function,
// which hands out a ToolUpdateBackend.
//
// Why plain abstract classes and not QObjects: the module links its own copies of the static core
// libraries (common, tools, process). A QObject class on both sides has two staticMetaObjects, so
// a connect() to a member-function signal or a qobject_cast across the boundary would silently
// fail. Here only vtables of classes without QObject cross it, with Qt Core's value types (from
// the one shared Qt Core) and the plain structs below; signals stay on their own side. Everything
// in the module but the factory is hidden (-fvisibility=hidden), so its copies of the static code
// never stand in for the program's. The factory's name carries the version of this interface: a
// module of another version reads as one without the factory.

// Where a fetch comes from and where it goes: the fields of the module's own setup that can be
// said in Qt Core's types. Without it, the module takes the real release pages and the standard
// tool folders. For tests' loopback stand-ins.
struct ToolUpdateSources
{
    QUrl ytDlpReleases;
    QUrl denoRegistry; // an npm registry
    QStringList toolFolders;
    QByteArray extraCaCertificatesPem; // trusted besides the system's authorities
    // The OpenPGP public key that yt-dlp's checksums must be signed with, in place of its
    // maintainers' key: a test's stand-in release is signed with a key of the test's own.
    QByteArray ytDlpSigningKey;
    // The key id and the public key (a P-256 DER SubjectPublicKeyInfo) the registry's descriptions
    // of Deno must be signed with, in place of npm's: a test's stand-in registry signs with its own.
    QByteArray npmRegistryKeyId;
    QByteArray npmRegistryKey;
    bool allowLoopbackHttp = false;
};

// A tool now in place after a successful fetch.
struct InstalledTool
{
    Tool tool;
    QString version; // as the tool printed it: "2025.10.22", "2.5.6"
    QString path;    // the program
};

// What the module tells the program, on the program's thread, from its event loop.
class ToolUpdateListener
{
public:
    // percent is 0..100 of the tool's download, or -1 while that is not known.
    virtual void progress(Tool tool, int percent) = 0;
    // Exactly once per started fetch, never from inside start() or cancel().
    virtual void finished() = 0;

protected:
    ~ToolUpdateListener() = default;
};

// One fetch in the module, as ToolUpdate runs it: see there for what it checks and guarantees.
// Deleting it ends a running fetch as if cancelled, without finished().
class ToolUpdateBackend
{
public:
    virtual ~ToolUpdateBackend() = default;

    // Once. Returns at once; the listener hears the rest.
    virtual void start(const QList<Tool> &tools) = 0;
    // Ends a running fetch now, leaving the tools as they were; result() at once says so.
    virtual void cancel() = 0;
    // Once finished, or cancelled: how it ended (status, text for the user, details).
    virtual JobResult result() const = 0;
    // After a successful finish: what is now in place, in the order asked for.
    virtual QList<InstalledTool> installed() const = 0;
};

// The module's one export. sources may be null (the standard ones); the listener must outlive
// the backend, which the caller deletes. Null where the module cannot make one.
using CreateToolUpdateBackend = ToolUpdateBackend *(*)(ToolUpdateListener *listener, const ToolUpdateSources *sources);
inline constexpr char createToolUpdateBackendSymbol[] = "clipwarden_create_tool_update_v4";
