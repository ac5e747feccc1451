/*
 * Builds the /bin/sh command line for a setup script: the script path, then one "key=value" word
 * per parameter in the parameters' iteration order. A single-quoted copy of that command line is
 * also produced for the log.
 */
#include <TarsilonSetup/ShellScriptRunner.h>

QString shellScriptProgram()
{
    return QStringLiteral("/bin/sh");
}

QString quoteShellLiteral(const QString& text)
{
    QString quoted = text;
    // Example: it's becomes 'it'\''s'. The quote is closed, an escaped quote is written, and the
    // quote is reopened.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList buildShellScriptArguments(const QString& scriptPath, const ShellScriptParameters& parameters)
{
    QStringList arguments{scriptPath};
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        arguments << it.key() + QLatin1Char('=') + it.value();
    return arguments;
}

QString shellCommandLineForLog(const QString& scriptPath, const ShellScriptParameters& parameters)
{
    QStringList words{quoteShellLiteral(shellScriptProgram())};
    for (const QString& argument : buildShellScriptArguments(scriptPath, parameters))
        words << quoteShellLiteral(argument);
    return words.join(QLatin1Char(' '));
}
