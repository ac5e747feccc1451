// Input of the translation check's own test: texts reach translate through file-local helpers.
#include <QCoreApplication>
#include <QString>

namespace {

// The context is given through a constant, so the check must look up its value in the file.
constexpr const char* kContext = "ConstantContext";

// A helper that passes a literal context straight to `translate`.
QString lobbyText(const char* text)
{
    return QCoreApplication::translate("LiteralContext", text);
}

// This file-local `tr` is a fixed-context helper. Its calls must be rewritten, but `object->tr`
// below must not.
QString tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// The null-guarded form, `source ? translate(...) : QString()`, must still be recognised as a
// helper.
QString optional(const char* source)
{
    return source ? QCoreApplication::translate("OptionalContext", source) : QString();
}

} // namespace

QStringList shown(QObject* object)
{
    // A helper held in a local lambda rather than a function.
    const auto label = [](const char* text) { return QCoreApplication::translate("LambdaContext", text); };
    // Each helper form is called with a literal here. The last entry is a member `tr` call, which
    // must stay as it is.
    return {lobbyText("Preparing preview..."),
            lobbyText("Opening completed."),
            tr("Through a constant"),
            optional("Maybe"),
            label("From a lambda"),
            QCoreApplication::translate("DirectContext", "Direct text"),
            object->tr("A member call, not the helper")};
}
