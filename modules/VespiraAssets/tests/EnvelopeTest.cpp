/*
 * Tests feed the Vespira HTTP helpers small JSON snippets and statuses. They check how a reply
 * envelope and an HTTP status become an Error, how error codes are normalized and judged as
 * success, and how transport and parse failures are reported. They also check list and text
 * extraction and the rules for URLs, origins, redirects and the base-URL override. Table rows run
 * under SCOPED_TRACE, so a failing expectation names its row.
 */
#include "VespiraHttp.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;

namespace {
// Empty or invalid text parses to a null document whose object() is empty; the empty-root rows
// rely on this.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// Only code, message and httpStatus are compared, and an expected {} is a default Error, meaning
// no failure. The message comes from msg or data.message, and errCode is trimmed and used when
// code is absent.
TEST(VespiraEnvelope, EvaluatesReplies)
{
    struct Case
    {
        const char* label;
        const char* body;
        int status;
        Error expected;
    };
    // C followed only by zeros is success, but C alone or C0001 is kept as the code. Status 500
    // overrides even SUCCESS and keeps msg. An empty body gets the default message at 401 or 502
    // and no error at 200. 7.9 is truncated to "7".
    const Case cases[] = {
        {"success object", R"({"code":"SUCCESS","data":{"a":1}})", 200, {}},
        {"numeric zero", R"({"code":0})", 200, {}},
        {"text zeros", R"({"code":"000"})", 200, {}},
        {"lower-case ok", R"({"code":"ok"})", 200, {}},
        {"C and zeros", R"({"code":"c0000"})", 200, {}},
        {"C alone", R"({"code":"C"})", 200, {"C", "", 200, ""}},
        {"C and other", R"({"code":"C0001","msg":"x"})", 200, {"C0001", "x", 200, ""}},
        {"organization context", R"({"code":"C00000005","msg":"pick one"})", 200,
         {"ORGANIZATION_CONTEXT_REQUIRED", "pick one", 200, ""}},
        {"errCode and message in data", R"({"errCode":"  Some_Code ","data":{"message":"inner"}})", 200,
         {"Some_Code", "inner", 200, ""}},
        {"500 with SUCCESS", R"({"code":"SUCCESS","msg":"boom"})", 500, {"REQUEST_FAILED", "boom", 500, ""}},
        {"404 with TOKEN_EXPIRED", R"({"code":"TOKEN_EXPIRED"})", 404, {"AUTH_EXPIRED", "", 404, ""}},
        {"empty root 401", "", 401, {"AUTH_EXPIRED", "HTTP request failed.", 401, ""}},
        {"empty root 502", "", 502, {"REQUEST_FAILED", "HTTP request failed.", 502, ""}},
        {"empty root 200", "", 200, {}},
        {"fraction code", R"({"code":7.9,"msg":"m"})", 200, {"7", "m", 200, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Error e = evaluateReplyEnvelope(obj(c.body), c.status);
        EXPECT_EQ(e.code.toStdString(), c.expected.code.toStdString());
        EXPECT_EQ(e.message.toStdString(), c.expected.message.toStdString());
        EXPECT_EQ(e.httpStatus, c.expected.httpStatus);
    }
}

// Code text is matched without regard to case, and status 401 wins over a NOT_FOUND code. Unknown
// codes are trimmed and kept. With no code, 399 yields empty text but 400 yields REQUEST_FAILED.
TEST(VespiraEnvelope, NormalizesCodesRowByRow)
{
    struct Case
    {
        const char* code;
        int status;
        const char* expected;
    };
    const Case cases[] = {
        {"", 401, "AUTH_EXPIRED"},          {"unauthorized", 200, "AUTH_EXPIRED"},
        {"NOT_FOUND", 401, "AUTH_EXPIRED"}, {"TOKEN_EXPIRED", 404, "AUTH_EXPIRED"},
        {"", 403, "NO_PERMISSION"},         {"forbidden", 200, "NO_PERMISSION"},
        {"", 404, "RESOURCE_DELETED"},      {"RESOURCE_DELETED", 200, "RESOURCE_DELETED"},
        {"", 429, "RATE_LIMITED"},          {"TOO_MANY_REQUESTS", 200, "RATE_LIMITED"},
        {"c00000005", 200, "ORGANIZATION_CONTEXT_REQUIRED"},
        {"ORGANIZATION_MISMATCH", 200, "ORG_MISMATCH"},
        {" Custom_x ", 500, "Custom_x"},     {"", 399, ""},
        {"", 400, "REQUEST_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + std::to_string(c.status));
        EXPECT_EQ(normalizeErrorCode(QString::fromLatin1(c.code), c.status).toStdString(), c.expected);
    }
    // C followed only by zeros is success, but C alone, C01 and 0C are not, and 200 passes while
    // 201 fails.
    for (const char* yes : {"", " success ", "OK", "0", "200", "00", "C0", "c000"})
        EXPECT_TRUE(isSuccessCode(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"C", "C01", "201", "FAIL", "0C"})
        EXPECT_FALSE(isSuccessCode(QString::fromLatin1(no))) << no;
}

// The QNetworkReply error number is appended in parentheses (1 for refused, 203 for content not
// found). Any URL in the message becomes [URL], so query values such as token stay out of it.
TEST(VespiraEnvelope, TransportParseAndLists)
{
    EXPECT_FALSE(errorFromNetworkReply(QNetworkReply::NoError, "x", 0).isFailure());
    EXPECT_EQ(errorFromNetworkReply(QNetworkReply::OperationCanceledError, "Canceled", 0).code, "REQUEST_CANCELED");
    EXPECT_EQ(errorFromNetworkReply(QNetworkReply::TimeoutError, "t", 0).code, "REQUEST_TIMEOUT");
    const Error refused = errorFromNetworkReply(QNetworkReply::ConnectionRefusedError, "Connection refused", 0);
    EXPECT_EQ(refused.code, "NETWORK_ERROR");
    EXPECT_EQ(refused.message, "Connection refused (1)");
    const Error redacted =
        errorFromNetworkReply(QNetworkReply::ContentNotFoundError, "Error transferring https://h/x?token=abc", 0);
    EXPECT_EQ(redacted.message, "Error transferring [URL] (203)");

    // A default QJsonParseError holds no parse error, so the only complaint left is the non-object
    // root.
    QJsonParseError ok{};
    EXPECT_EQ(errorFromJsonParse(ok, 200).message, "JSON root is not an object.");

    // data may be an array or an object holding records or list; any other object yields no items.
    EXPECT_EQ(envelopeList(obj(R"({"data":[1,2]})")).size(), 2);
    EXPECT_EQ(envelopeList(obj(R"({"data":{"records":[1]}})")).size(), 1);
    EXPECT_EQ(envelopeList(obj(R"({"data":{"list":[1,2,3]}})")).size(), 3);
    EXPECT_EQ(envelopeList(obj(R"({"data":{"x":1}})")).size(), 0);
    // Blank "a" is skipped and the number 12.7 is truncated to "12", so "c" is never reached.
    EXPECT_EQ(firstJsonText(obj(R"({"a":" ","b":12.7,"c":"x"})"), {"a", "b", "c"}), "12");
}

// Scheme case is ignored, and same origin compares effective ports, so an explicit :443 matches
// https without a port. A redirect may keep http or move up to https, but may not drop to http or
// leave http(s).
TEST(VespiraEnvelope, UrlRules)
{
    EXPECT_EQ(effectivePort(QUrl("https://h")), 443);
    EXPECT_EQ(effectivePort(QUrl("HTTP://h")), 80);
    EXPECT_EQ(effectivePort(QUrl("ftp://h")), -1);
    EXPECT_EQ(effectivePort(QUrl("https://h:8443")), 8443);
    EXPECT_TRUE(isSameOrigin(QUrl("https://H.example/a"), QUrl("HTTPS://h.example:443/b")));
    EXPECT_FALSE(isSameOrigin(QUrl("https://h.example"), QUrl("https://h.example:8443")));
    EXPECT_FALSE(isSameOrigin(QUrl("https://h.example"), QUrl("http://h.example")));
    EXPECT_TRUE(isHttpUrl(QUrl("http://h/x")));
    EXPECT_FALSE(isHttpUrl(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(isHttpUrl(QUrl("https:///nohost")));
    EXPECT_TRUE(isRedirectAllowed(QUrl("http://a"), QUrl("https://b")));
    EXPECT_TRUE(isRedirectAllowed(QUrl("http://a"), QUrl("http://b")));
    EXPECT_FALSE(isRedirectAllowed(QUrl("https://a"), QUrl("http://a")));
    EXPECT_FALSE(isRedirectAllowed(QUrl("https://a"), QUrl("data:text/plain,x")));
}

TEST(VespiraEnvelope, OverrideAcceptsOnlyHttpsWithAHost)
{
    struct Case
    {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"https://127.0.0.2:9443/api/", "https://127.0.0.2:9443/api"},
        {"  https://cloud.example/cloud/dim/core/api/v1  ", "https://cloud.example/cloud/dim/core/api/v1"},
        {"http://cloud.example/api", ""},
        {"https:///api", ""},
        {"ftp://cloud.example", ""},
        {"https://user:pw@cloud.example", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Only https with a host and no user info passes; it is trimmed and its trailing slash
        // removed.
        qputenv("TARSILON_VESPIRA_API_BASE_URL", c.value);
        EXPECT_EQ(apiBaseUrlOverride().toStdString(), c.expected);
    }
    // Cleared so later tests run without an override.
    qunsetenv("TARSILON_VESPIRA_API_BASE_URL");
}
