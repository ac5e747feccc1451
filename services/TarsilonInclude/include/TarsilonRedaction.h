#pragma once

#include <QString>

// Cleans text that may carry secrets before it is logged, stored in an error record or shown.
namespace TarsilonRedaction {

// Returns `text` with every web address (scheme://..., query and user info included) replaced by
// "[URL]", and the values of secret fields replaced by "[REDACTED]": fields whose name, ignoring case
// and the separators "_", "-" and ".", is or ends in password, passwd, token, secret, signature or
// authorization, in key=value, JSON ("key": value) and header (Key: value) forms. An Authorization
// header loses its whole value (scheme word included). Names that merely contain such a word
// ("tokenType", "passwordEmpty") are left alone. Pure and thread-safe.
QString redactSecrets(const QString& text);

// True when `name` names a secret field by the rule above.
bool isSecretFieldName(const QString& name);

} // namespace TarsilonRedaction
