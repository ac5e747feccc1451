#pragma once

#include "VespiraAccountViewModels.h"

#include <QString>

// What the account header button shows for an account state: its two lines, tool tip, enabled state and
// attention. `known` is false for a state value outside 0..3: the caller then keeps the shown texts.
struct VespiraAccountHeaderTexts
{
    bool known = false;
    bool enabled = true;
    int attention = 0;
    QString primaryText;
    QString secondaryText;
    QString toolTip;

    // Translated in the context "VespiraAssets"; "Vespira" is never translated.
    static VespiraAccountHeaderTexts from(const TarsilonResourceCenterAccount::AccountViewModel& account);
};
