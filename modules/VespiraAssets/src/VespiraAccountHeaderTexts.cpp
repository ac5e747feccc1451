/*
 * Turns an account view model into what the account header button shows, with one switch branch
 * for each sign-in state value 0 to 3.
 */
#include "VespiraAccountHeaderTexts.h"

#include <QCoreApplication>

VespiraAccountHeaderTexts VespiraAccountHeaderTexts::from(const TarsilonResourceCenterAccount::AccountViewModel& a)
{
    VespiraAccountHeaderTexts t;
    const QString product = QStringLiteral("Vespira");
    // Only state 1, sign-in in progress, disables the button. The attention flag is carried over
    // only in state 0, so it is dropped whenever any other state is shown.
    t.enabled = a.signInState != 1;
    t.attention = a.signInState == 0 ? a.attentionState : 0;
    t.known = true;
    switch (a.signInState) {
    case 0:
        t.primaryText = product;
        if (a.attentionState == TarsilonResourceCenterAccount::AutomaticSignInFailed) {
            t.secondaryText = QCoreApplication::translate("VespiraAssets", "Automatic sign-in failed");
            t.toolTip = QCoreApplication::translate("VespiraAssets",
                                                    "Automatic sign-in failed. Click to open Vespira sign-in.");
        } else {
            t.secondaryText = QCoreApplication::translate("VespiraAssets", "Not signed in");
            t.toolTip = QCoreApplication::translate("VespiraAssets", "Sign in to Vespira");
        }
        break;
    case 1:
        t.primaryText = product;
        t.secondaryText = QCoreApplication::translate("VespiraAssets", "Signing in...");
        t.toolTip = QCoreApplication::translate("VespiraAssets", "Vespira sign-in is in progress.");
        break;
    case 2: {
        // Picks the first non-empty of display name, account name and the generic caption, each
        // trimmed before the test. For example, display name "  " and account name "ann" give
        // primary text "ann".
        QString name = a.displayName.trimmed();
        if (name.isEmpty())
            name = a.accountName.trimmed();
        if (name.isEmpty())
            name = QCoreApplication::translate("VespiraAssets", "Vespira Account");
        t.primaryText = name;
        t.secondaryText = QCoreApplication::translate("VespiraAssets", "Vespira Account");
        t.toolTip = QCoreApplication::translate("VespiraAssets", "Open Vespira account settings");
        break;
    }
    case 3:
        t.primaryText = product;
        t.secondaryText = QCoreApplication::translate("VespiraAssets", "Sign-in expired");
        t.toolTip = QCoreApplication::translate("VespiraAssets", "Sign in to Vespira again");
        break;
    // An unknown state leaves all three texts empty, but enabled is still true and attention is
    // still 0 from the lines above.
    default: t.known = false; break;
    }
    return t;
}
