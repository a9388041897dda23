/*
 * Runs a tool to its end and returns its exit code and merged output, with -1 standing for a tool
 * that didn't start, crashed or ran past the limit.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// One run of a command-line tool (cmake, dpkg-deb, a validator) with what it said.
struct ToolRun {
    int exitCode = -1;
    QString output;

    static ToolRun of(const QString& program, const QStringList& arguments,
        std::chrono::milliseconds limit = std::chrono::minutes(5))
    {
        QProcess process;
        // Puts error messages into the same text as normal output.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        ToolRun result;
        if (!process.waitForStarted(30'000)
            || !process.waitForFinished(static_cast<int>(limit.count()))) {
            result.output
                = QStringLiteral("%1 did not run: %2").arg(program, process.errorString());
            return result;
        }
        // After a crash exitCode() has no meaning, so -1 replaces it.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }
};
