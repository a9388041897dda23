/*
 * Sorts the arguments into one action, in a single pass from the left. Only --verbose lets the
 * loop go on; any other argument decides and ends it, so `--verbose transcribe --help` runs
 * transcribe and hands it --help. With nothing to decide, the default runApp stands.
 */
#include "CommandLine.h"

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--version" || argument == u"-v") {
            line.action = Action::version;
            return line;
        }
        if (argument == u"--help" || argument == u"-h") {
            line.action = Action::help;
            return line;
        }
        if (argument == u"--verbose") {
            line.verbose = true;
            continue;
        }
        if (argument.startsWith(u'-')) {
            line.action = Action::invalid;
            line.error = QStringLiteral("unknown option %1").arg(argument);
            return line;
        }
        // The command's own options are its business.
        line.action = Action::command;
        line.command = argument;
        line.arguments = arguments.mid(i + 1);
        return line;
    }
    return line;
}
