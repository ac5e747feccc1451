#pragma once

#include <QString>
#include <QStringList>

// Which data files the viewer opens, and the open dialogs' filter and start folder. Texts are translated
// in the context "TarsilonFilePolicy".
namespace TarsilonFilePolicy {

// "ksx", "json", "ply": lower case, without a dot, compared without regard to case.
QStringList supportedSuffixes();

// "Supported Files (*.ksx *.json *.ply);;All Files (*)" in the current language.
QString openFileDialogFilter();

// Trimmed, every backslash turned into a forward slash.
QString normalizedDialogPath(const QString& path);

// The first non-empty of the desktop, documents and home folders, normalised and cleaned; empty when
// none is known. Existence is not tested.
QString defaultDialogDirectory();

} // namespace TarsilonFilePolicy
