// Serves one folder over HTTP on 127.0.0.1 until it is ended, with the same server the media
// tests use, so that the program and yt-dlp alone fetch the fixtures the same way.
// Prints the port it listens on as the first line of its output.

#include <cstdio>

#include <QCoreApplication>

#include "localhttpserver.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fixture_server FOLDER\n");
        return 2;
    }
    LocalHttpServer server(QString::fromLocal8Bit(argv[1]));
    if (!server.listen()) {
        std::fprintf(stderr, "fixture_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
