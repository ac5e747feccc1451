#pragma once

#include <QHash>
#include <QString>

// The English forms of the setup model's Chinese source texts, as the English setup translator shows
// them; texts written in English have no row and are shown as written.
const QHash<QString, QString>& setupEnglishTexts();
