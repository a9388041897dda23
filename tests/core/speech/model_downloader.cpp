// Downloads a model the way the app does (WhisperCpp::download), for the tests that kill
// a download with SIGKILL. Prints "progress F" after every MiB written, then "done", or
// "failed: WHY" and exits with 1.
//
//   model_downloader FOLDER URL FILE_NAME SIZE SHA256

#include "speech/WhisperCpp.h"
#include "testsupport/TaskWaiter.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    WhisperModel model;
    model.url = QUrl(args.at(2));
    model.fileName = args.at(3);
    model.size = args.at(4).toLongLong();
    model.sha256 = args.at(5).toLatin1();

    QNetworkAccessManager network;
    const auto progress = [](double fraction) {
        std::printf("progress %.6f\n", fraction);
        std::fflush(stdout);
    };
    try {
        TaskWaiter::wait(WhisperCpp::download(network, args.at(1), progress, model));
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
        return 1;
    }
    std::puts("done");
    return 0;
}
