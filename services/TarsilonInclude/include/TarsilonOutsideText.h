#pragma once

#include <QString>

// Texts from outside the program (a server's answer: an error message, a code) that the user is shown. They
// are capped where they enter, before they reach a label, a dialog or a notice: an answer of any length then
// shows in a few lines, and what is left out is marked.
namespace TarsilonOutsideText {

// Characters of an outside text shown at most, its mark included.
constexpr int kMaxLength = 2000;

// `text` as it is when it has at most kMaxLength characters; else its beginning and "…", kMaxLength in all,
// never cutting a character in two (a surrogate pair). Pure and thread-safe.
QString capped(const QString& text);

} // namespace TarsilonOutsideText
