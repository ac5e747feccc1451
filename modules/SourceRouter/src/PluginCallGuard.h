// Every call into a data plug-in goes through callPlugin: what the plug-in throws becomes a failure
// that names the operation, and never leaves the host's call site. The host's own refusals are
// feedbacks of a kebab-case code and an English diagnostic, severity Warning.
#pragma once

#include <TarsilonDataPluginTypes.h>

#include <QString>

#include <exception>

namespace SourceRouterInternal {

struct PluginCallOutcome
{
    bool threw = false;
    bool unknown = false; // something other than a std::exception
    QString text;         // "data plugin <label> threw ..." when threw

    // "<base>-exception" or "<base>-unknown-exception".
    std::string code(const char* base) const { return std::string(base) + (unknown ? "-unknown-exception" : "-exception"); }
};

inline TarsilonDataFeedback hostFeedback(const std::string& code, const QString& diagnostic)
{
    TarsilonDataFeedback feedback;
    feedback.code = code;
    feedback.severity = TarsilonFeedbackSeverity::Warning;
    feedback.diagnostic = diagnostic.toStdString();
    return feedback;
}

inline QString pluginExceptionText(const char* label, const char* what)
{
    return QStringLiteral("data plugin %1 threw an exception: %2").arg(QLatin1String(label), QString::fromUtf8(what));
}

inline QString pluginUnknownExceptionText(const char* label)
{
    return QStringLiteral("data plugin %1 threw an unknown exception").arg(QLatin1String(label));
}

template <class Call>
PluginCallOutcome callPlugin(const char* label, Call&& call)
{
    PluginCallOutcome outcome;
    try {
        call();
    } catch (const std::exception& e) {
        outcome = {true, false, pluginExceptionText(label, e.what())};
    } catch (...) {
        outcome = {true, true, pluginUnknownExceptionText(label)};
    }
    return outcome;
}

} // namespace SourceRouterInternal
