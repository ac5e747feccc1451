#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// How the setup program starts its POSIX sh scripts: program "/bin/sh", the script file, then one
// "Name=value" argument per parameter in ascending name order. The values travel as data: scripts read
// them with a `case` on the argument and never evaluate them, and no shell ever parses the command line.
// Scripts run with `set -eu` and a trap, so a failure ends them with exit code 1 and the message on stderr.
using ShellScriptParameters = QMap<QString, QString>;

// "/bin/sh".
QString shellScriptProgram();

// The text as a POSIX single-quoted literal: every ' becomes '\'' inside the quotes. For logs only.
QString quoteShellLiteral(const QString& text);

// The argument list for shellScriptProgram(): the script path, then "Name=value" per parameter.
QStringList buildShellScriptArguments(const QString& scriptPath, const ShellScriptParameters& parameters);

// The command line as a shell would read it, every word quoted with quoteShellLiteral. For logs only.
QString shellCommandLineForLog(const QString& scriptPath, const ShellScriptParameters& parameters);
