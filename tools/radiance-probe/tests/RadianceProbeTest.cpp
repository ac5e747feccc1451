// radiance-probe as a user runs it: the outside fixture drained as PLY, KSX and tileset, and a corrupt
// file refused with the plug-in's code and a non-zero exit status.
#include "SplatModelFixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ProbeRun
{
    int exitCode = -1;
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
    run.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return run;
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

} // namespace
