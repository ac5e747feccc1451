/*
 * Tests the typed layer of the bus. This covers registrations that take a receiver and a member
 * function, and sends with several arguments that travel packed in a QVariantList. It also covers
 * the asyncAdapter and syncAdapter, which unpack a payload into parameters, and
 * sendSyncEventValue<T>, which converts the reply to T or falls back to a default with a warning.
 * MessageCapture collects those warnings, and syncWarning builds the expected text.
 */
#include "BusTestSupport.h"
#include "MessageCapture.h"
#include "TestSupport.h"

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::waitUntil;

namespace {

// Receiver records each call as a string in calls so order and arguments can be compared. twice
// and ping give replies for synchronous routes.
class Receiver : public QObject {
public:
    QStringList calls;
    void onText(const QString& text) { calls << "text:" + text; }
    void onInt(int value) { calls << QString("int:%1").arg(value); }
    int twice(int value) { return value * 2; }
    void place(QWidget* widget, int order, bool separator)
    {
        calls << QString("place:%1:%2:%3").arg(widget ? widget->objectName() : "null").arg(order).arg(separator);
    }
    bool ping() const { return true; }
};

// Builds the exact warning line for an event id and reason, for comparison with captured messages.
QString syncWarning(int id, const char* reason)
{
    return QString("[ZornaEvent 守护(Sync)] 消息ID: %1 %2").arg(id).arg(QString::fromUtf8(reason));
}

} // namespace

TEST(TypedTemplates, ArgumentsTravelAsAListAndReachTypedHandlers)
{
    Receiver receiver;
    const ZornaEventType text = testEvent(401), pair = testEvent(402);
    ASSERT_GT(ZornaEventManager::registerEvent(text, &receiver, &Receiver::onText), 0);
    ASSERT_GT(ZornaEventManager::registerSyncEvent(pair, &receiver, &Receiver::place), 0);

    QVariant seen;
    // The spy keeps the raw payload. One argument arrives as a one-element QVariantList, and no
    // argument as an invalid QVariant.
    const int spy = ZornaEventManager::registerSyncEvent(testEvent(403), [&seen](const QVariant& p) { seen = p; return QVariant(); }, nullptr);
    ZornaEventManager::sendSyncEvent(testEvent(403), QStringLiteral("one"));
    EXPECT_EQ(seen.userType(), int(QMetaType::QVariantList));
    EXPECT_EQ(seen.toList(), QVariantList{QStringLiteral("one")});
    ZornaEventManager::sendSyncEvent(testEvent(403));
    EXPECT_FALSE(seen.isValid()) << "no argument travels as an invalid QVariant";
    ZornaEventManager::removeEvent(spy);

    ZornaEventManager::sendEvent(text, QStringLiteral("hello"));
    ASSERT_TRUE(waitUntil([&] { return !receiver.calls.isEmpty(); }));
    QWidget widget;
    widget.setObjectName("w");
    // place returns nothing, so the reply is invalid. The widget, 3 and true reach it and are
    // logged as "place:w:3:1".
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(pair, &widget, 3, true).isValid()) << "a handler without result answers nothing";
    EXPECT_EQ(receiver.calls, QStringList({"text:hello", "place:w:3:1"}));
}

TEST(TypedTemplates, AdaptersUnpackPayloadsByTheNumberOfParameters)
{
    Receiver r;
    MessageCapture capture;
    const int id = 404;
    auto one = ZornaEventDetail::asyncAdapter(id, &r, &Receiver::onInt);
    auto oneSync = ZornaEventDetail::syncAdapter(id, &r, &Receiver::twice);
    auto three = ZornaEventDetail::syncAdapter(id, &r, &Receiver::place);
    auto none = ZornaEventDetail::syncAdapter(id, &r, &Receiver::ping);

    // With one parameter, the adapter takes the first list element and ignores the rest, accepts a
    // bare int, and passes 0 for an invalid payload. It skips the call entirely for an empty list.
    one(QVariant(QVariantList{5, "ignored"}));
    one(QVariant(6));          // a bare value of the parameter's type
    one(QVariant());           // no argument: default-constructed parameter
    one(QVariant(QVariantList{})); // empty list: not called
    EXPECT_EQ(r.calls, QStringList({"int:5", "int:6", "int:0"}));

    // twice on {4} gives 8, and an empty list still yields an Int reply of 0. ping has no
    // parameters, so any list reaches it.
    EXPECT_EQ(oneSync(QVariant(QVariantList{4})).toInt(), 8);
    const QVariant emptyReply = oneSync(QVariant(QVariantList{}));
    EXPECT_EQ(emptyReply.userType(), int(QMetaType::Int));
    EXPECT_EQ(emptyReply.toInt(), 0);
    EXPECT_TRUE(none(QVariant(QVariantList{1, 2})).toBool());
    EXPECT_TRUE(capture.lines().isEmpty()) << "none of these cases warns";

    r.calls.clear();
    // place needs three arguments. A two-element list and a bare non-list value are each refused
    // with their own warning, in that order, and neither reaches place.
    EXPECT_FALSE(three(QVariant(QVariantList{QVariant::fromValue<QWidget*>(nullptr), 1})).isValid());
    EXPECT_FALSE(three(QVariant(7)).isValid());
    EXPECT_TRUE(r.calls.isEmpty());
    EXPECT_EQ(capture.texts(QtWarningMsg),
              QStringList({syncWarning(id, "参数不足！"), syncWarning(id, "非 List 包！")}));
}

TEST(TypedTemplates, SyncValueFallsBackToDefaultsWithTheSpecifiedWarnings)
{
    MessageCapture capture;
    const ZornaEventType missing = testEvent(410);
    // Without a route, sendSyncEventValue<bool> returns the default false and warns once with the
    // empty-reply reason.
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(missing));
    EXPECT_EQ(capture.texts(QtWarningMsg), QStringList{syncWarning(int(missing), "返回值为空，使用默认值兜底。")});

    QVariant reply;
    const ZornaEventType id = testEvent(411);
    const int rid = ZornaEventManager::registerSyncEvent(id, [&reply](const QVariant&) { return reply; }, nullptr);

    struct Case {
        const char* what;
        QVariant reply;
        int expected;
        const char* warning; // nullptr: none
    };
    // 41 passes through, and the text "12" converts to 12 without a warning. An invalid reply and
    // a QRect that cannot become an int both give 0, each with its own warning. The capture is
    // cleared per case, so only that case's warnings are compared.
    const QList<Case> cases = {
        {"int", QVariant(41), 41, nullptr},
        {"numeric text converts", QVariant(QStringLiteral("12")), 12, nullptr},
        {"invalid reply", QVariant(), 0, "返回值为空，使用默认值兜底。"},
        {"unconvertible type", QVariant(QRect(1, 2, 3, 4)), 0, "返回值无法转换为请求类型，使用默认值兜底。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture.clear();
        reply = c.reply;
        EXPECT_EQ(ZornaEventManager::sendSyncEventValue<int>(id), c.expected);
        const QStringList expected = c.warning ? QStringList{syncWarning(int(id), c.warning)} : QStringList{};
        EXPECT_EQ(capture.texts(QtWarningMsg), expected);
    }

    QWidget widget;
    // For QWidget* the reply's QObject* is cast: a widget comes back as itself, while a QTimer,
    // which is not a widget, comes back as nullptr.
    reply = QVariant::fromValue<QObject*>(&widget);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<QWidget*>(id), &widget);
    QTimer notAWidget;
    reply = QVariant::fromValue<QObject*>(&notAWidget);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<QWidget*>(id), nullptr);
    ZornaEventManager::removeEvent(rid);
}

TEST(TypedTemplates, TypedRoutesDieWithTheirReceiver)
{
    const ZornaEventType id = testEvent(420);
    auto receiver = std::make_unique<Receiver>();
    ASSERT_GT(ZornaEventManager::registerSyncEvent(id, receiver.get(), &Receiver::twice), 0);
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<int>(id, 21), 42);
    // Once its receiver is destroyed the typed route is gone. The send falls back to 0 with one
    // warning, and a new synchronous route for the same id is accepted.
    receiver.reset();
    MessageCapture capture;
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<int>(id, 21), 0);
    EXPECT_EQ(capture.texts(QtWarningMsg).size(), 1);
    Receiver next;
    EXPECT_GT(ZornaEventManager::registerSyncEvent(id, &next, &Receiver::twice), 0);
}
