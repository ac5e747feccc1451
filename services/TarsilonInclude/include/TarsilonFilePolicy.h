#pragma once

#include "TarsilonDataPluginTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>

// Which data formats and files the viewer opens, which data plug-in result type reads which suffix,
// the choice of a plug-in text for the UI language, and the open dialogs' filter and start folder.
// Texts are translated in the context "TarsilonFilePolicy".
namespace TarsilonFilePolicy {

// A file suffix (lower case, without a dot) and its place among the format's names (1-based).
struct SuffixEntry
{
    QString suffix;
    int kind = 0;

    bool operator==(const SuffixEntry& o) const { return suffix == o.suffix && kind == o.kind; }
};

// A data format: `id` is compared with a data plug-in's result type; `displayName` is translated.
struct SupportedFormat
{
    QString id;
    QString displayName;
    QList<SuffixEntry> suffixEntries;
    QStringList formatNames;
};

// The one format "3DGS" with ("ksx", 1), ("json", 2), ("ply", 3) and the names "KSX", "3D Tiles",
// "PLY"; built on each call, the display name translated at that moment.
QList<SupportedFormat> supportedFormats();
QList<SuffixEntry> supportedSuffixEntries();
// "ksx", "json", "ply": lower case, without a dot, compared without regard to case.
QStringList supportedSuffixes();

// Whether a plug-in of result type `resultTypeId` (UTF-8, trimmed, compared exactly) reads files with
// `suffix` (a file's suffix as it is, any case: "ply " is not "ply"). On success `formatId`, when given,
// receives the format's id.
bool isSupportedSourceSuffix(const std::string& resultTypeId, const QString& suffix, QString* formatId);

// The translation for `language` (trimmed, "-" read as "_": "zh-CN" finds "zh_CN", then "zh"), else
// the text's default text, else `fallback`. An empty translation counts as missing.
QString selectLocalizedText(const TarsilonLocalizedText& text, const QString& language, const QString& fallback);

// The format id of a file suffix (trimmed, one leading dot dropped, any case): 1 ksx, 2 json, 3 ply;
// 0 when it is not supported.
int dataFormatForSuffix(const QString& suffix);

// "Supported Results: 3DGS (KSX / 3D Tiles / PLY)" in the current language; result types are joined
// with " · ".
QString supportedResultsText();

// "Supported Files (*.ksx *.json *.ply);;All Files (*)" in the current language.
QString openFileDialogFilter();

// The remembered folder as it is (a backslash and white space at its ends belong to its names); empty
// when it is blank.
QString normalizedDialogPath(const QString& path);

// The first non-empty of the desktop, documents and home folders, normalised and cleaned; empty when
// none is known. Existence is not tested.
QString defaultDialogDirectory();

// The folder an open dialog starts in: the remembered folder of its kind (1 open-folder dialog, any
// other value open-file dialog), normalised and cleaned, else defaultDialogDirectory(); a relative
// remembered folder counts as none. Existence is not tested.
QString dialogStartDirectory(int kind);

} // namespace TarsilonFilePolicy
