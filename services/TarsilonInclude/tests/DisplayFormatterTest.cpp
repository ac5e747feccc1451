// Display texts of the resource centre, with the time zone and the locale fixed here.
#include "ResourceCenterDisplayFormatter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ctime>

using namespace ResourceCenterDisplayFormatter;

namespace {

// Each test runs with the process time zone set to Europe/Berlin, so every local-time expectation
// below holds on any machine. TearDown puts back the caller's TZ and resets the default locale to
// C.
class DisplayFormatter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv returns a null array when TZ is unset, which TearDown uses to tell an unset TZ
        // from an empty one.
        m_oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C runtime read TZ again; without it, local conversions could keep using
        // the zone read before.
        tzset();
    }
    void TearDown() override
    {
        if (m_oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
        // Tests that set a default locale would otherwise leak it into later tests.
        QLocale::setDefault(QLocale::c());
    }
    // Builds a wall-clock time in the process zone, which under this fixture is Berlin.
    static QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    }

private:
    QByteArray m_oldTz;
};

TEST_F(DisplayFormatter, FileFormats)
{
    // Input to expected text: blanks and one leading dot are dropped (" .tiff " → "TIFF"), but
    // only one dot ("..ply" → ".ply"). Listed formats are upper-cased or spelled out ("3DTiles" →
    // "3D Tiles"), unknown ones keep their case ("Xyz", "ksx"), and empty stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {".PLY", "PLY"},      {"  3D Tiles ", "3D Tiles"}, {"3DTiles", "3D Tiles"}, {".Xyz", "Xyz"},
        {"ksx", "ksx"},       {"", ""},                    {"e57", "E57"},          {" .tiff ", "TIFF"},
        {"..ply", ".ply"},    {"Spz", "SPZ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFileFormat(c.first), QString::fromUtf8(c.second)) << c.first;
}

TEST_F(DisplayFormatter, DataTypes)
{
    // Only the trimmed "3dgs" gets its own text; empty and other types such as "lidar" fall back
    // to "Model".
    EXPECT_EQ(formatDataType(" 3dgs "), "3DGS");
    EXPECT_EQ(formatDataType(""), "Model");
    EXPECT_EQ(formatDataType("lidar"), "Model");
}

TEST_F(DisplayFormatter, ByteSizesFollowTheDefaultLocale)
{
    // Negative gives empty, and below 1024 shows whole bytes. From 1024 each unit is 1024 of the
    // one before, with two decimals. 2^51 = 2251799813685248 is 2048 TB, because TB is the largest
    // unit, and it gets a group separator.
    const std::pair<qint64, const char*> cases[] = {
        {-1, ""},          {0, "0 B"},           {1023, "1023 B"},          {1024, "1.00 KB"},
        {1536, "1.50 KB"}, {1048576, "1.00 MB"}, {1099511627776, "1.00 TB"}, {2251799813685248, "2,048.00 TB"},
    };
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& c : cases)
        EXPECT_EQ(formatByteSize(c.first), QString::fromUtf8(c.second)) << c.first;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German uses a decimal comma: 1536 / 1024 = 1.5 → "1,50 KB". 1023 has no separator, so it
    // reads the same in both locales.
    EXPECT_EQ(formatByteSize(1536), "1,50 KB");
    EXPECT_EQ(formatByteSize(1023), "1023 B");
}

TEST_F(DisplayFormatter, RelativeTimes)
{
    const QDateTime noon = local(2025, 3, 12, 14, 0);
    struct Case
    {
        const char* label;
        QDateTime time;
        QDateTime now;
        const char* text;
    };
    // Boundaries checked: under 60 s is "Just now", and so is a future time. Up to 3599 s shows
    // minutes (3599 / 60 = 59). The same calendar day shows "Today hh:mm" and the previous one
    // "Yesterday". Days go up to 6, weeks from 7 to 29 days (29 / 7 = 4), and from 30 days a
    // yyyy/MM/dd date. "across midnight" is 90 minutes, already past the minutes range.
    const Case cases[] = {
        {"59 s", noon.addSecs(-59), noon, "Just now"},
        {"60 s", noon.addSecs(-60), noon, "1 minutes ago"},
        {"3599 s", noon.addSecs(-3599), noon, "59 minutes ago"},
        {"future", noon.addSecs(600), noon, "Just now"},
        {"same day", local(2025, 3, 12, 10, 0), noon, "Today 10:00"},
        {"across midnight", local(2025, 3, 11, 23, 0), local(2025, 3, 12, 0, 30), "Yesterday 23:00"},
        {"6 days", noon.addDays(-6), noon, "6 days ago"},
        {"7 days", noon.addDays(-7), noon, "1 weeks ago"},
        {"29 days", noon.addDays(-29), noon, "4 weeks ago"},
        {"30 days", noon.addDays(-30), noon, "2025/02/10"},
        // Calendar days are local: 22:30 UTC on the 11th is already the 12th in Berlin.
        {"UTC input", QDateTime(QDate(2025, 3, 11), QTime(23, 30), Qt::UTC), noon, "Today 00:30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatRelativeTime(c.time, c.now), QString::fromUtf8(c.text)) << c.label;
}

TEST_F(DisplayFormatter, LastOpened)
{
    // An invalid time gives empty text; valid ones get "Opened " before the relative text,
    // measured against the current time (300 s → 5 minutes).
    EXPECT_EQ(formatLastOpened(QDateTime()), "");
    EXPECT_EQ(formatLastOpened(QDateTime::currentDateTimeUtc()), "Opened Just now");
    EXPECT_EQ(formatLastOpened(QDateTime::currentDateTimeUtc().addSecs(-300)), "Opened 5 minutes ago");
}

// The shapes are the longest text of each form: every size below 1024 TB reads no longer than the shape of
// its unit, every time of the last weeks no longer than the shape with the same words.
TEST_F(DisplayFormatter, ShapesAreTheLongestTextOfEachForm)
{
    using Form = std::function<QString(QString)>;
    // Returns the length of the longest shape with the same form as the text, or -1 when none
    // matches. So a text whose form has no shape always fails the EXPECT_GE below.
    const auto longestOfForm = [](const QStringList& shapes, const QString& text, const Form& form) {
        int longest = -1;
        for (const QString& shape : shapes)
            if (form(shape) == form(text))
                longest = qMax(longest, int(shape.size()));
        return longest;
    };
    // A byte size's form is its last space-separated word, the unit: "1.50 KB" → "KB".
    const Form unit = [](QString text) { return text.section(QLatin1Char(' '), -1); };
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const QStringList shapes = byteSizeTextShapes();
        // Sizes grow by ×1.5 + 1 (1, 2, 4, 7, 11, …) up to 2^50 bytes, which is 1024 TB. Each one
        // also tries values 2 below a multiple of 1024 and 1 below a multiple of 2^20, where
        // rounding to two decimals is tested at unit edges.
        for (qint64 bytes = 1; bytes < (qint64(1) << 50); bytes = bytes * 3 / 2 + 1) {
            for (qint64 size : {bytes, (bytes | 1023) - 1, bytes | 0xFFFFF}) {
                const QString text = formatByteSize(size);
                EXPECT_GE(longestOfForm(shapes, text, unit), text.size()) << text.toStdString();
            }
        }
    }
    // Stripping digits makes "5 minutes ago" and "59 minutes ago" the same form.
    const Form words = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("[0-9]"))); };
    const QStringList shapes = lastOpenedTextShapes();
    const QDateTime now = local(2025, 3, 12, 14, 0);
    // Steps of 97 s over 40 days reach every branch, from "Just now" to the date form past 30
    // days.
    for (qint64 ago = 0; ago < 40 * 86400; ago += 97) {
        const QString text = QStringLiteral("Opened ") + formatRelativeTime(now.addSecs(-ago), now);
        EXPECT_GE(longestOfForm(shapes, text, words), text.size()) << text.toStdString();
    }
}

TEST_F(DisplayFormatter, Locations)
{
    struct Case
    {
        const char* path;
        const char* fallback;
        const char* text;
    };
    // A blank or "." path falls back to the trimmed fallback. Otherwise the last two names are
    // joined by " > ", and a single name stands alone. Trailing slashes, doubled slashes and "."
    // names are skipped. The root "/" uses the fallback unless that is empty.
    const Case cases[] = {
        {"", "  Bunny ", "Bunny"},
        {" ", "Bunny", "Bunny"},
        {".", "Bunny", "Bunny"},
        {"/data/Scans/bunny.ply", "", "Scans > bunny.ply"},
        {"/data/City/tileset.json", "x", "City > tileset.json"},
        {"/bunny.ply", "", "bunny.ply"},
        {"/", "Root name", "Root name"},
        {"/", "", "/"},
        {"/data/Scans/", "", "data > Scans"},
        {"/data//Scans/./a.ply", "", "Scans > a.ply"},
        // Names whose ends are white space show as they are, never as their trimmed neighbours.
        {"/data/m /first.ply", "", "m  > first.ply"},
        {"/data/ m/ s.ply", "", " m >  s.ply"},
        {"/data/m ", "", "data > m "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatLocation(c.path, c.fallback), QString::fromUtf8(c.text)) << c.path;
}

} // namespace
