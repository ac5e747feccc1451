// radiance-probe as a user runs it: the outside fixture drained as PLY, KSX and tileset, and a corrupt
// file refused with the plug-in's code and a non-zero exit status.
#include "SplatModelFixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QByteArray output;
    QJsonObject json;
};

ProbeRun probe(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TARSILON_BIN_DIR "/radiance-probe"), arguments);
    ProbeRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.json = QJsonDocument::fromJson(run.output).object();
    return run;
}

bool isValidUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

std::vector<std::uint8_t> fixtureBytes(const char* name)
{
    return splatfixtures::readBytes(splatfixtures::fixturePath(name));
}

TEST(RadianceProbe, DrainsTheFixtureInEveryFormToTheSameSplats)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::vector<double> bounds = splatmodels::plyBounds();
    const struct
    {
        const char* label;
        std::string path;
    } models[] = {
        {"ply", splatfixtures::fixturePath("small-sh3.ply")},
        {"ksx", splatmodels::writeKsxOfSpz(root + "/ksx")},
        {"tileset", splatmodels::writeTilesetOfGlb(root + "/tiles")},
    };
    for (const auto& model : models) {
        ASSERT_FALSE(model.path.empty()) << model.label;
        const ProbeRun run = probe({"--drain", "--stats", "--json", QString::fromStdString(model.path)});
        EXPECT_EQ(run.exitCode, 0) << model.label;
        EXPECT_EQ(run.json["descriptor"].toObject()["displayName"].toString(), "RadianceLoader") << model.label;
        EXPECT_TRUE(run.json["probe"].toObject()["supported"].toBool()) << model.label;
        EXPECT_EQ(run.json["profile"].toObject()["driverMode"].toInt(), 1) << model.label;
        EXPECT_FALSE(run.json["sizePaths"].toArray().isEmpty()) << model.label;
        const QJsonObject drain = run.json["drain"].toObject();
        EXPECT_TRUE(drain["ok"].toBool()) << model.label << " " << drain["error"].toString().toStdString();
        EXPECT_EQ(drain["splats"].toInt(), 1000) << model.label;
        EXPECT_EQ(drain["shDegree"].toInt(), 3) << model.label;
        EXPECT_EQ(drain["failedResults"].toInt(), 0) << model.label;
        const QJsonArray box = drain["bounds"].toArray();
        ASSERT_EQ(box.size(), 6) << model.label;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(box[i].toDouble(), bounds[std::size_t(i)], 1e-3) << model.label << " bound " << i;
        const QJsonObject stats = run.json["stats"].toObject();
        EXPECT_GT(stats["splatsPerSecond"].toDouble(), 0.0) << model.label;
        EXPECT_GT(stats["peakRssBytes"].toDouble(), 0.0) << model.label;
    }
}

TEST(RadianceProbe, ACorruptFileExitsNonZeroWithThePluginsCode)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // The fixture cut inside its vertex records: the header promises more than the file holds.
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.ply", root, "cut.ply", 5000));
    const ProbeRun run = probe({"--drain", "--json", QString::fromStdString(root + "/cut.ply")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.json["loaded"].toBool());
    EXPECT_EQ(run.json["probe"].toObject()["code"].toString(), "gaussian-source-invalid");
    EXPECT_EQ(run.json["probe"].toObject()["diagnostic"].toString(), "PLY vertex buffer exceeds file size");
    EXPECT_EQ(probe({"--no-such-option"}).exitCode, 1);
}

// Damaged and foreign files as a user hands them over: each is refused with a message that names the
// file and what is wrong with it, and the tool's whole output is valid UTF-8 whatever bytes the file held.
TEST(RadianceProbe, DamagedFilesAreRefusedWithMessagesInValidUtf8)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // A PLY whose header has a byte flipped to 0x99 inside a property name.
    std::vector<std::uint8_t> ply = fixtureBytes("small-sh3.ply");
    const std::string header(ply.begin(), ply.begin() + 400);
    ply[header.find("property float f_dc_0") + 15] = 0x99;
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/flipped.ply", ply));
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", root, "model.glb"));
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/junk.bin", {0x99, 0xFE, 0x01, 0x00, 'x', 0xC3}));
    ASSERT_TRUE(ksxwriter::writeText(root + "/nested/tileset.json",
                                     splatmodels::tilesetJson(splatmodels::tileJson({0, 0, 0, 1, 1, 1}, "inner.json"))));
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", root + "/nested", "inner.json"));
    const std::string cutKsx = splatmodels::writeKsxOfSpz(root + "/ksx", {"leaf0.spz"}, {"leaf0.spz"});
    const std::string cutTiles = splatmodels::writeTilesetOfGlb(root + "/tiles", {"small-sh3.glb"}, {"small-sh3.glb"});
    // A whole GLB whose header claims 0xFFFFFFFF bytes.
    std::vector<std::uint8_t> glb = fixtureBytes("small-sh3.glb");
    const std::size_t glbSize = glb.size();
    glb[8] = glb[9] = glb[10] = glb[11] = 0xFF;
    const std::string longTiles = splatmodels::writeTilesetOfGlb(root + "/long");
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/long/small-sh3.glb", glb));
    // 240 MB that are no splat model (sparse: nothing is written but the first bytes).
    const std::string big = root + "/big.dat";
    ASSERT_TRUE(ksxwriter::writeBytes(big, {0x01, 0x02, 0x03}));
    ASSERT_EQ(::truncate(big.c_str(), off_t(240) << 20), 0);

    const struct
    {
        std::string path;
        const char* where;  // "probe" or "drain": whose message it is
        std::string message;
    } cases[] = {
        {root + "/flipped.ply", "probe", "unsupported non-gaussian ply"},
        {root + "/model.glb", "probe", "not a gaussian model: model.glb holds a GLB file, not a JSON document"},
        {root + "/junk.bin", "probe", "not a gaussian model: junk.bin holds binary data, not a JSON document"},
        {root + "/nested/tileset.json", "probe",
         "failed to read nested gaussian tileset: inner.json holds a GLB file, not a JSON document"},
        {cutKsx, "drain",
         "no payload was delivered: KSX payload SPZ decode failed: leaf0.spz is cut short (the file ends after 2000 "
         "bytes; its stream table gives " + std::to_string(fixtureBytes("small-sh3.v4.spz").size()) + ")"},
        {cutTiles, "probe",
         "unsupported gaussian payload format: small-sh3.glb is cut short (the file ends after 3000 bytes; its GLB "
         "header gives " + std::to_string(glbSize) + ")"},
        {longTiles, "probe",
         "unsupported gaussian payload format: small-sh3.glb is cut short (the file ends after " +
             std::to_string(glbSize) + " bytes; its GLB header gives 4294967295)"},
        {big, "probe", "not a gaussian model: big.dat holds binary data, not a JSON document"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.path.empty());
        const ProbeRun run = probe({"--drain", "--json", QString::fromStdString(c.path)});
        EXPECT_EQ(run.exitCode, 3) << c.path;
        EXPECT_FALSE(run.json["loaded"].toBool()) << c.path;
        EXPECT_TRUE(isValidUtf8(run.output)) << c.path;
        const QString message = std::string(c.where) == "probe" ? run.json["probe"].toObject()["diagnostic"].toString()
                                                               : run.json["drain"].toObject()["error"].toString();
        EXPECT_EQ(message.toStdString(), c.message) << c.path;
    }
    // The flipped byte is quoted where the header parse names it: as U+FFFD, never raw.
    std::vector<std::uint8_t> gaussian = fixtureBytes("small-sh3.ply");
    const std::string head(gaussian.begin(), gaussian.begin() + 400);
    gaussian[head.find("property float x") + 9] = 0x99;  // the type token
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/type.ply", gaussian));
    const ProbeRun run = probe({"--json", QString::fromStdString(root + "/type.ply")});
    EXPECT_TRUE(isValidUtf8(run.output));
    EXPECT_EQ(run.json["probe"].toObject()["diagnostic"].toString(), QString::fromUtf8("unknown PLY scalar property type: \xEF\xBF\xBDloat"));
}

} // namespace
