#include "TarsilonOutsideText.h"
#include "TarsilonRedaction.h"

#include <gtest/gtest.h>

TEST(Redaction, CleansAddressesAndSecretFields)
{
    struct Case
    {
        const char* label;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"signed URL", "download url=https://cdn.example/a.ply?X-Sig=abc&Expires=1 done",
         "download url=[URL] done"},
        {"user info", "proxy http://bob:hunter2@proxy.local:8080/ failed", "proxy [URL] failed"},
        {"token in JSON", R"({"accessToken": "eyJ.abc", "tokenType":"Bearer","n":1})",
         R"({"accessToken": "[REDACTED]", "tokenType":"Bearer","n":1})"},
        {"escaped quote in JSON", R"({"password":"a\"b", "x":2})", R"({"password":"[REDACTED]", "x":2})"},
        {"number in JSON", R"({"client_secret": 12345})", R"({"client_secret": "[REDACTED]"})"},
        {"Authorization header", "Authorization: Bearer abc.def\nAccept: */*", "Authorization: [REDACTED]\nAccept: */*"},
        {"other header", "X-Auth-Token: abc123 next", "X-Auth-Token: [REDACTED] next"},
        {"password in a query", "body username=bob&password=hunter2&x=1", "body username=bob&password=[REDACTED]&x=1"},
        {"quoted key value", R"(secret="a b c" rest)", R"(secret=[REDACTED] rest)"},
        {"names that only contain the word", "session.passwordLoginRequested usernameEmpty=false passwordEmpty=true tokenTypeEmpty=false",
         "session.passwordLoginRequested usernameEmpty=false passwordEmpty=true tokenTypeEmpty=false"},
        {"clean line", "gateway.queryEntries parentEntryId=site:12 siteId=12 dataSetId=",
         "gateway.queryEntries parentEntryId=site:12 siteId=12 dataSetId="},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TarsilonRedaction::redactSecrets(QString::fromUtf8(c.input)).toStdString(), c.expected);
    }
}

// An outside text longer than the cap keeps its beginning and ends in the mark, the cap's length in all; a
// character of two code units at the cut is left out whole; a text within the cap stays as it is.
TEST(OutsideText, CappedWithAMark)
{
    using TarsilonOutsideText::capped;
    using TarsilonOutsideText::kMaxLength;
    const QString mark(QChar(0x2026));
    EXPECT_EQ(capped(QString()), QString());
    EXPECT_EQ(capped(QString(kMaxLength, 'a')), QString(kMaxLength, 'a'));
    const QString run(100000, 'r');
    EXPECT_EQ(capped(run), QString(kMaxLength - 1, 'r') + mark);
    // U+1F600 as a surrogate pair across the cut: both halves go.
    QString pair = QString(kMaxLength - 2, 'p') + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    EXPECT_EQ(capped(pair), QString(kMaxLength - 2, 'p') + mark);
}
