/*
 * Checks the shell script helpers: quoteShellLiteral wraps text in single quotes,
 * buildShellScriptArguments puts Name=value arguments after the script path, and
 * shellCommandLineForLog quotes the whole command for the log. The second test runs a real script
 * under shellScriptProgram() through QProcess. It shows that values arrive as plain data, and that
 * a failing script's exit code and stderr come back.
 */
#include <TarsilonSetup/ShellScriptRunner.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ScriptRunnerTest, LiteralsAndTheLoggedCommandLine)
{
    EXPECT_EQ(quoteShellLiteral(""), QStringLiteral("''"));
    EXPECT_EQ(quoteShellLiteral("a b"), QStringLiteral("'a b'"));
    // A single quote cannot appear inside single quotes, so the quoting is closed, an escaped
    // quote is written, and the quoting is reopened: it's becomes 'it'\''s'.
    EXPECT_EQ(quoteShellLiteral("it's"), QStringLiteral("'it'\\''s'"));
    EXPECT_EQ(quoteShellLiteral("$(x) `y` \"z\""), QStringLiteral("'$(x) `y` \"z\"'"));

    const ShellScriptParameters parameters{{"b", "2"}, {"A", "1"}, {"a", "3"}};
    // Arguments follow key order, with A before a before b, not the order in which the parameters
    // were written.
    EXPECT_EQ(buildShellScriptArguments("/tmp/s.sh", parameters), (QStringList{"/tmp/s.sh", "A=1", "a=3", "b=2"}));
    EXPECT_EQ(shellScriptProgram(), QStringLiteral("/bin/sh"));
    EXPECT_EQ(shellCommandLineForLog("/tmp/s.sh", {{"Name", "it's"}}),
              QStringLiteral("'/bin/sh' '/tmp/s.sh' 'Name=it'\\''s'"));
}

TEST(ScriptRunnerTest, ValuesReachTheScriptVerbatimAndAreNeverRun)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("echo.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Reads its parameters as data, as every setup script does.
        f.write("set -eu\n"
                "trap 'echo \"failed\" >&2' EXIT\n"
                "for a in \"$@\"; do\n"
                "  case $a in\n"
                "    Value=*) printf '%s' \"${a#Value=}\" > \"$OUT\" ;;\n"
                "    Fail=1) exit 1 ;;\n"
                "  esac\n"
                "done\n"
                "trap - EXIT\n");
    }
    // The value holds quotes, a newline, command substitutions and a semicolon. If any part ran as
    // shell code, x, y or z would appear in the working folder.
    const QString value = QStringLiteral("it's \"quoted\"\nnext line $(touch x) `touch y`; touch z");
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", dir.filePath("out"));
    process.setProcessEnvironment(env);
    process.start(shellScriptProgram(), buildShellScriptArguments(script, {{"Value", value}}));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile out(dir.filePath("out"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), value);
    for (const char* name : {"x", "y", "z"})
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name;

    // Fail=1 makes the script exit 1 while its EXIT trap is still set, so stderr must carry
    // "failed".
    process.start(shellScriptProgram(), buildShellScriptArguments(script, {{"Fail", "1"}}));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("failed"));
}
