#pragma once

#include <QString>
#include <QStringList>

// What the user asked for on the command line:
//   quillvoice [--verbose]                 the app
//   quillvoice [--verbose] COMMAND ARGS... a command-line tool (e.g. transcribe FILE.wav)
//   quillvoice --version | --help
struct CommandLine {
    enum class Action { runApp, version, help, command, invalid };

    Action action = Action::runApp;
    bool verbose = false;  // log lines also go to stderr
    QString command;       // the first positional argument
    QStringList arguments; // what follows it, passed on unread
    QString error;         // for invalid

    // `arguments` without the program name.
    [[nodiscard]] static CommandLine parse(const QStringList& arguments);
};
