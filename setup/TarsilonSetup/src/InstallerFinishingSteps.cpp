// The finishing steps the program uses. Each step is filled in by its own code; an unset step succeeds.
#include <TarsilonSetup/InstallerFinishing.h>
#include <TarsilonSetup/UserDataSteps.h>

#include <exception>

InstallerFinishingSteps defaultFinishingSteps()
{
    InstallerFinishingSteps steps;
    steps.clearCurrentUserData = clearCurrentUserDataStep;
    steps.initializeApplicationLanguage = [](const FinishingStepContext& context) {
        return initializeApplicationLanguageStep(context, applicationSettingsTemplatePath(context));
    };
    steps.prepareInstallDirectoryCleanup = prepareInstallDirectoryCleanup;
    return steps;
}

FinishingStepResult runFinishingStep(const FinishingStep& step, const FinishingStepContext& context)
{
    if (!step)
        return FinishingStepResult::success();
    try {
        return step(context);
    } catch (const std::exception& e) {
        return {false, QString::fromLocal8Bit(e.what()), {}};
    } catch (...) {
        return {false, QStringLiteral("Unexpected failure."), {}};
    }
}
