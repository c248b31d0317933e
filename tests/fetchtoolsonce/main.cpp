// Runs one ToolUpdate against the addresses given, for checks by hand or by script against a
// realistic stand-in (see tests/check-real-tools.sh); the test suite does not use it. The stand-in
// signs yt-dlp's checksums with an OpenPGP key of its own, given as an armored public key, and its
// registry's descriptions of Deno with a P-256 key of its own, given as a DER public key.
//   fetch_tools_once <signing key file> <registry key file> <yt-dlp releases> <npm registry> <tool folder>...
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include "releasesignature.h"
#include "toolupdate.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QFile keyFile(arguments.value(0));
    QFile registryKeyFile(arguments.value(1));
    if (arguments.size() < 5 || !keyFile.open(QIODevice::ReadOnly) || !registryKeyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: fetch_tools_once <signing key file> <registry key file> <yt-dlp releases> "
                             "<npm registry> <tool folder>...\n");
        return 2;
    }

    ToolUpdateSetup setup = ToolUpdateSetup::standard();
    const QByteArray key = keyFile.readAll();
    setup.ytDlpSigningKey = {key, keyFingerprint(key)};
    setup.npmRegistryKey = {QByteArrayLiteral("SHA256:stand-in"), registryKeyFile.readAll()};
    setup.ytDlpReleases = QUrl(arguments.at(2));
    setup.denoRegistry = QUrl(arguments.at(3));
    setup.toolFolders = arguments.mid(4);
    // The stand-in serves plain http on 127.0.0.1.
    setup.allowLoopbackHttp = true;

    ToolUpdate update({Tool::YtDlp, Tool::Deno}, setup);
    QObject::connect(&update, &ToolUpdate::progress, &app, [](Tool tool, int percent) {
        std::printf("progress %s %d\n", qUtf8Printable(toolName(tool)), percent);
    });
    int status = 1;
    QObject::connect(&update, &ToolUpdate::finished, &app, [&] {
        if (!update.result().succeeded()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(update.result().errorText));
        } else {
            for (const ToolUpdate::Installed &installed : update.installed())
                std::printf("installed %s %s %s\n", qUtf8Printable(toolName(installed.tool)),
                            qUtf8Printable(installed.version), qUtf8Printable(installed.path));
            status = 0;
        }
        app.quit();
    });
    update.start();
    app.exec();
    return status;
}
