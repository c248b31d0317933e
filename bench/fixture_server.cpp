// Serves one folder over HTTP on 127.0.0.1 until it is ended, with the same server the media
// tests use, so that the program and yt-dlp alone fetch the fixtures the same way.
// Prints the port it listens on as the first line of its output.
//
//   fixture_server [--latency-ms MS] FOLDER
//
// With --latency-ms, every answer starts that long after its request, as over a link with that
// round-trip time: a stream fetched in many pieces then pays for each piece as it would from a site.

#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "localhttpserver.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    int latencyMs = 0;
    if (arguments.size() == 4 && arguments.at(1) == u"--latency-ms") {
        bool ok = false;
        latencyMs = arguments.at(2).toInt(&ok);
        if (!ok || latencyMs < 0)
            arguments.clear();
        else
            arguments.remove(1, 2);
    }
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: fixture_server [--latency-ms MS] FOLDER\n");
        return 2;
    }
    LocalHttpServer server(arguments.at(1));
    server.setLatency(latencyMs);
    if (!server.listen()) {
        std::fprintf(stderr, "fixture_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
