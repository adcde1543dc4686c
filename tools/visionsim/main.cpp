// Vision-service stand-in as a process: measures by template matching.
//   visionsim [--port 9001] [--scale PIXELS_PER_STEP] [--threshold Q]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "visionsim.h"

int main(int argc, char** argv)
{
    // A service, not a window: image decoding needs the Gui library, never a display.
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    QCommandLineOption port({"p", "port"}, "port on 127.0.0.1", "port", "9001");
    QCommandLineOption scale({"s", "scale"}, "camera pixels per axis step", "scale", "1");
    QCommandLineOption threshold({"t", "threshold"}, "least match quality for result true", "q", "0.6");
    p.addOptions({port, scale, threshold});
    p.process(app);
    visionsim::Server server;
    server.set_scale(p.value(scale).toDouble());
    server.set_threshold(p.value(threshold).toDouble());
    if (!server.start(quint16(p.value(port).toUInt()))) {
        std::fprintf(stderr, "visionsim: cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(port)));
        return 1;
    }
    std::printf("visionsim: listening on 127.0.0.1:%u%s\n", server.port(),
                visionsim::can_measure() ? "" : " (no OpenCV: no measurement)");
    std::fflush(stdout);
    return app.exec();
}
