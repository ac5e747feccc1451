/*
 * Tests the data-open message policy. It checks the reason text per failure code and messages
 * whose text keeps %1 while the file's display name travels as an argument. It also checks
 * recomposition in another language through a table translator, plainText's placeholder filling
 * and a DataLoadFailure carried in a QVariant.
 */
#include "TarsilonDataOpenUserMessagePolicy.h"

#include <TableTranslator.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QVariant>
#include <gtest/gtest.h>

using namespace TarsilonDataOpenUserMessagePolicy;

namespace {

// Sets only the code and the path; every other field keeps its default.
DataOpenFailureReason reasonOf(int code, const QString& path = QString())
{
    DataOpenFailureReason r;
    r.reason = code;
    r.path = path;
    return r;
}

} // namespace

TEST(DataOpenMessagePolicy, ReasonTexts)
{
    EXPECT_EQ(reasonText(reasonOf(1)), QStringLiteral("path is empty"));
    EXPECT_EQ(reasonText(reasonOf(7)),
              QStringLiteral("the selected folder contains multiple supported data files. Please select one file directly"));
    EXPECT_EQ(reasonText(reasonOf(17)), QStringLiteral("the selected folder format is not supported"));
    // Codes with no known text, here 0, 18, -1 and 1000, give an empty string rather than a
    // fallback.
    for (int code : {0, 18, -1, 1000})
        EXPECT_TRUE(reasonText(reasonOf(code)).isEmpty()) << code;

    DataOpenFailureReason custom = reasonOf(12);
    // With hasCustomText set the custom text replaces the code's own text.
    custom.hasCustomText = true;
    custom.customText = QStringLiteral("splat count exceeds the header");
    EXPECT_EQ(reasonText(custom), custom.customText);
}

TEST(DataOpenMessagePolicy, MessagesCarryTheDisplayNameAsToken)
{
    const TarsilonUserMessage missing = loadFailedMessage(reasonOf(3, QStringLiteral("/data/scan.ply")));
    // The text keeps its %1 and the name goes into arguments, so the notifier can style the name
    // apart from the sentence.
    EXPECT_EQ(missing.text, QStringLiteral("Data loading failed, the selected path does not exist: %1"));
    // With no display name the token is the last path component: /data/scan.ply gives scan.ply.
    EXPECT_EQ(missing.arguments, QStringList{QStringLiteral("scan.ply")});
    EXPECT_EQ(plainText(missing), QStringLiteral("Data loading failed, the selected path does not exist: scan.ply"));
    ASSERT_TRUE(missing.reason.has_value());
    EXPECT_EQ(*missing.reason, reasonOf(3, QStringLiteral("/data/scan.ply")));
    EXPECT_EQ(missing.kind, TarsilonUserMessage::kLoadFailure);

    // Code 9 needs no file name, so its message carries no argument.
    const TarsilonUserMessage busy = startRejectedMessage(reasonOf(9));
    EXPECT_EQ(busy.text,
              QStringLiteral("Data cannot be loaded, data is already loading. Please wait for the current task to finish"));
    EXPECT_TRUE(busy.arguments.isEmpty());
    EXPECT_EQ(busy.kind, TarsilonUserMessage::kStartRejection);

    // Codes without a text fall back to the generic unknown-reason message.
    for (int code : {0, 18}) {
        const TarsilonUserMessage unknown = loadFailedMessage(reasonOf(code));
        EXPECT_EQ(unknown.text, QStringLiteral("Data loading failed, unknown reason")) << code;
    }

    // The display name wins over the path and is shown as it is; a blank one leaves the message without
    // a token.
    DataOpenFailureReason named = reasonOf(5, QStringLiteral("/data/a.spz"));
    named.displayName = QStringLiteral(" Harbour scan.ply ");
    EXPECT_EQ(loadFailedMessage(named).arguments, QStringList{QStringLiteral(" Harbour scan.ply ")});
    named.displayName = QStringLiteral("   ");
    // The path's a.spz is not used either; the message switches to the form without a token.
    EXPECT_EQ(loadFailedMessage(named).text, QStringLiteral("Data loading failed, the selected file format is not supported"));

    // A folder path ending in a separator shows the folder's name.
    EXPECT_EQ(startRejectedMessage(reasonOf(6, QStringLiteral("/data/models/"))).arguments,
              QStringList{QStringLiteral("models")});

    // Placeholders inside the reason text (a file's name) are filled neither by the composition nor
    // when the message is shown.
    for (const QString& reason : {QStringLiteral("bad %2 value"), QStringLiteral("sub/c%1.glb cannot be read"),
                                  QStringLiteral("50%% %01 %")}) {
        // composeMessage picks the one-placeholder form when the name is empty and the
        // two-placeholder form otherwise. E.g. "bad %2 value" with m.ply gives "A, bad %2 value:
        // m.ply", with the %2 left as typed.
        const TarsilonUserMessage odd =
            composeMessage(reason, QStringLiteral("m.ply"), QStringLiteral("A, %1"), QStringLiteral("A, %1: %2"));
        EXPECT_EQ(plainText(odd), QStringLiteral("A, ") + reason + QStringLiteral(": m.ply"));
        // In HTML only the argument is bolded; the reason's percent signs stay literal text.
        EXPECT_EQ(UxNotificationInlineText(odd.text, odd.arguments).toHtml(),
                  QStringLiteral("A, ") + reason + QStringLiteral(": <b>m.ply</b>"));
        const TarsilonUserMessage unnamed =
            composeMessage(reason, QString(), QStringLiteral("A, %1"), QStringLiteral("A, %1: %2"));
        EXPECT_EQ(plainText(unnamed), QStringLiteral("A, ") + reason);
    }
}

TEST(DataOpenMessagePolicy, LocalizedMessageRecomposesInTheCurrentLanguage)
{
    DataOpenFailureReason reason = reasonOf(12, QStringLiteral("/data/m.ply"));
    TarsilonLocalizedText pluginMessage;
    pluginMessage.text = "header is truncated";
    pluginMessage.translations = {{"zh_CN", "文件头不完整"}};
    // The detail code and the plugin's localized text travel in the reason's details, and
    // pluginMessageFromDetails must read back exactly what pluginMessageDetails stored.
    reason.detailCode = "truncated-header";
    reason.details = pluginMessageDetails(pluginMessage);
    EXPECT_EQ(pluginMessageFromDetails(reason.details), pluginMessage);
    const TarsilonUserMessage english = localizedMessage(loadFailedMessage(reason), QStringLiteral("en_US"));
    EXPECT_EQ(plainText(english), QStringLiteral("Data loading failed, header is truncated: m.ply"));

    // The translator knows only the outer templates and the busy text; the Chinese reason comes
    // from the plugin message's own translations.
    tarsilon::test::TableTranslator zh({{QStringLiteral("Data loading failed, %1: %2"), QStringLiteral("数据加载失败，%1：%2")},
                        {QStringLiteral("Data cannot be loaded, %1"), QStringLiteral("无法加载数据，%1")},
                        {QStringLiteral("data is already loading. Please wait for the current task to finish"),
                         QStringLiteral("数据正在加载")}},
                                       "TarsilonDataOpenUserMessagePolicy");
    // The input is already the English result, so recomposition works from a localized message and
    // not only from a fresh one.
    const TarsilonUserMessage chinese = localizedMessage(english, QStringLiteral("zh_CN"));
    EXPECT_EQ(plainText(chinese), QStringLiteral("数据加载失败，文件头不完整：m.ply"));
    EXPECT_EQ(chinese.reason->customText, QStringLiteral("文件头不完整"));
    EXPECT_TRUE(chinese.reason->hasCustomText);

    const TarsilonUserMessage rejected = localizedMessage(startRejectedMessage(reasonOf(9)), QStringLiteral("zh_CN"));
    EXPECT_EQ(rejected.text, QStringLiteral("无法加载数据，数据正在加载"));
    EXPECT_EQ(rejected.kind, TarsilonUserMessage::kStartRejection);

    TarsilonUserMessage plain;
    plain.text = QStringLiteral("Preview could not be prepared");
    // A message without a reason has nothing to recompose and comes back equal to the input.
    EXPECT_EQ(localizedMessage(plain, QStringLiteral("zh_CN")), plain);
}

TEST(DataOpenMessagePolicy, PlainTextFillsOnlyKnownPlaceholders)
{
    // %N with no matching argument stays as typed. Leading zeros still read as the number, so %01
    // fills with x while %12 stays. A number too long to parse is left alone, and %% gives a
    // single %, so %%1 ends as a literal %1.
    const struct {
        const char* text;
        QStringList tokens;
        const char* expected;
    } cases[] = {
        {"Load %1 into %3", {QStringLiteral("a.ply")}, "Load a.ply into %3"},
        {"%1%1 %2", {QStringLiteral("x"), QStringLiteral("y")}, "xx y"},
        {"100% done %0 %", {QStringLiteral("x")}, "100% done %0 %"},
        {"%12 %01", {QStringLiteral("x")}, "%12 x"},
        {"%99999999999999999999", {QStringLiteral("x")}, "%99999999999999999999"},
        {"no tokens %1", {}, "no tokens %1"},
        {"%%1 50%% %%%1", {QStringLiteral("x")}, "%1 50% %x"},
    };
    for (const auto& c : cases) {
        TarsilonUserMessage m;
        m.text = QString::fromUtf8(c.text);
        m.arguments = c.tokens;
        EXPECT_EQ(plainText(m), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(DataOpenMessagePolicy, RecordsTravelInVariants)
{
    // The record types must be registered before QVariant::fromValue can carry them under their
    // names.
    TarsilonDataLoadRecords::registerMetaTypes();
    DataLoadFailure failure;
    failure.requestId = QStringLiteral("resource-open-3");
    failure.message = loadFailedMessage(reasonOf(3, QStringLiteral("/data/scan.ply")));
    failure.message.reason->details = {{"zh_CN", "文件不存在"}};
    const QVariant v = QVariant::fromValue(failure);
    EXPECT_EQ(QMetaType::typeName(v.userType()), QByteArray("DataLoadFailure"));
    EXPECT_EQ(v.value<DataLoadFailure>(), failure);
}
