// radiance-probe as a user runs it: the outside fixture drained as PLY, KSX and tileset, and a corrupt
// file refused with the plug-in's code and a non-zero exit status.
#include "SplatModelFixtures.h"
#include "TilesetWriter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <RadianceLoader/JsonReader.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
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

// The probe's message for a GLB whose JSON chunk holds more values than a document may: where the
// reader stopped is found the way the reader counts (the chunk's values in order).
std::string glbNumbersMessage(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = splatfixtures::readBytes(path);
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    const std::string json(bytes.begin() + 20, bytes.begin() + 20 + length);
    radiance::JsonDocument document;
    std::string problem;
    radiance::parseJsonFileText(json, "its JSON chunk", document, problem);
    return "unsupported gaussian payload format: small-sh3.glb does not parse (" + problem + ")";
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
    const std::vector<std::uint8_t> whole = fixtureBytes("small-sh3.ply");
    const std::string text(whole.begin(), whole.begin() + 4000);
    const std::size_t headerBytes = text.find("end_header\n") + 11;
    const ProbeRun run = probe({"--drain", "--json", QString::fromStdString(root + "/cut.ply")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.json["loaded"].toBool());
    EXPECT_EQ(run.json["probe"].toObject()["code"].toString(), "gaussian-source-invalid");
    EXPECT_EQ(run.json["probe"].toObject()["diagnostic"].toString().toStdString(),
              "PLY vertex buffer exceeds file size: cut.ply holds 5000 bytes; its header gives 1000 vertices of 248 "
              "bytes after " + std::to_string(headerBytes) + " header bytes");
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

    // The same as .ply: refused from its first bytes, not read whole.
    const std::string bigPly = root + "/big.ply";
    ASSERT_TRUE(ksxwriter::writeBytes(bigPly, {0x00}));
    ASSERT_EQ(::truncate(bigPly.c_str(), off_t(240) << 20), 0);
    // A FIFO would block an open without O_NONBLOCK until a writer came: forever.
    const std::string fifo = root + "/fifo.ply";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A tileset whose first member is an array of more values than a document may hold.
    const std::string numbersDir = root + "/numbers";
    const std::string numbersTiles = splatmodels::writeTilesetOfGlb(numbersDir);
    std::string numbers = "{\"extras\":[0";
    const std::size_t stoppedAt = numbers.size() + 2 * (radiance::kMaxJsonValues - 2) - 1;
    for (std::size_t i = 0; i < radiance::kMaxJsonValues; ++i)
        numbers += ",0";
    numbers += "],";
    {
        std::ifstream in(numbersTiles);
        numbers += std::string(std::istreambuf_iterator<char>(in), {}).substr(1);
    }
    ASSERT_TRUE(ksxwriter::writeText(numbersTiles, numbers));
    // The GLB's JSON chunk with the same array added.
    const std::string glbNumbersTiles = splatmodels::writeTilesetOfGlb(root + "/glbnumbers");
    {
        std::vector<std::uint8_t> model = fixtureBytes("small-sh3.glb");
        std::uint32_t jsonLength = 0;
        std::memcpy(&jsonLength, model.data() + 12, 4);
        std::string json(model.begin() + 20, model.begin() + 20 + jsonLength);
        std::string extras = ",\"extras\":[0";
        for (std::size_t i = 0; i < radiance::kMaxJsonValues; ++i)
            extras += ",0";
        json.insert(json.rfind('}'), extras + "]");
        while (json.size() % 4)
            json += ' ';
        std::vector<std::uint8_t> grown(model.begin(), model.begin() + 20);
        grown.insert(grown.end(), json.begin(), json.end());
        grown.insert(grown.end(), model.begin() + 20 + jsonLength, model.end());
        const std::uint32_t length = std::uint32_t(json.size()), total = std::uint32_t(grown.size());
        std::memcpy(grown.data() + 12, &length, 4);
        std::memcpy(grown.data() + 8, &total, 4);
        ASSERT_TRUE(ksxwriter::writeBytes(root + "/glbnumbers/small-sh3.glb", grown));
    }
    // A GLB whose header gives a length of 0.
    const std::string zeroTiles = splatmodels::writeTilesetOfGlb(root + "/zero");
    glb = fixtureBytes("small-sh3.glb");
    glb[8] = glb[9] = glb[10] = glb[11] = 0;
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/zero/small-sh3.glb", glb));
    // A tileset whose payload is missing, a KSX container whose payload is empty, one whose entry is cut.
    const std::string missingTiles = splatmodels::writeTilesetOfGlb(root + "/missing");
    ASSERT_EQ(::unlink((root + "/missing/small-sh3.glb").c_str()), 0);
    const std::string emptyKsx = splatmodels::writeKsxOfSpz(root + "/emptyksx");
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/emptyksx/leaf0.spz", {}));
    const std::string cutEntry = splatmodels::writeKsxOfSpz(root + "/cutentry");
    std::string entryText;
    {
        std::ifstream in(cutEntry);
        entryText.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(ksxwriter::writeText(cutEntry, entryText.substr(0, 40)));

    const struct
    {
        std::string path;
        const char* where;  // "probe" or "drain": whose message it is
        std::string message;
    } cases[] = {
        {bigPly, "probe", "PLY magic header not found: big.ply holds binary data"},
        {fifo, "probe", "failed to open PLY file: fifo.ply is not a regular file"},
        {numbersTiles, "probe",
         std::string("failed to parse gaussian tileset json: tileset.json: ") + radiance::kJsonTooManyValues + " at byte " +
             std::to_string(stoppedAt) + " of " + std::to_string(numbers.size())},
        {glbNumbersTiles, "probe", glbNumbersMessage(root + "/glbnumbers/small-sh3.glb")},
        {zeroTiles, "probe",
         "unsupported gaussian payload format: small-sh3.glb has a GLB header that gives a length of 0 (the file is " +
             std::to_string(glbSize) + " bytes)"},
        {missingTiles, "probe", "failed to read gaussian payload: small-sh3.glb does not exist"},
        {emptyKsx, "drain", "no payload was delivered: KSX payload bytes read failed: leaf0.spz is empty"},
        {cutEntry, "probe", "failed to parse ksx entry: scene.ksx: unterminated string at byte 40 of 40"},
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
        const auto started = std::chrono::steady_clock::now();
        const ProbeRun run = probe({"--drain", "--json", QString::fromStdString(c.path)});
        // Refusals come from the first bytes or a bounded parse: nothing is read whole or waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.path;
        EXPECT_EQ(run.exitCode, 3) << c.path;
        EXPECT_FALSE(run.json["loaded"].toBool()) << c.path;
        EXPECT_TRUE(isValidUtf8(run.output)) << c.path;
        const QString message = std::string(c.where) == "probe" ? run.json["probe"].toObject()["diagnostic"].toString()
                                                               : run.json["drain"].toObject()["error"].toString();
        EXPECT_EQ(message.toStdString(), c.message) << c.path;
    }
    // The missing payload is named for the user too, not only in the diagnostic.
    EXPECT_EQ(probe({"--json", QString::fromStdString(missingTiles)}).json["probe"].toObject()["message"].toString(),
              "small-sh3.glb does not exist");
    // The flipped byte is quoted where the header parse names it: as U+FFFD, never raw.
    std::vector<std::uint8_t> gaussian = fixtureBytes("small-sh3.ply");
    const std::string head(gaussian.begin(), gaussian.begin() + 400);
    gaussian[head.find("property float x") + 9] = 0x99;  // the type token
    ASSERT_TRUE(ksxwriter::writeBytes(root + "/type.ply", gaussian));
    const ProbeRun run = probe({"--json", QString::fromStdString(root + "/type.ply")});
    EXPECT_TRUE(isValidUtf8(run.output));
    EXPECT_EQ(run.json["probe"].toObject()["diagnostic"].toString(), QString::fromUtf8("unknown PLY scalar property type: \xEF\xBF\xBDloat"));
}

// Single tileset documents as city tilers write them open whatever their count of values; documents past
// the reader's bounds are refused at once, and say why in words for the user as well as in the
// diagnostic. A document of short strings within the bounds parses and is refused as no tileset.
TEST(RadianceProbe, LargeCityTilesetsOpenAndDocumentsPastTheBoundsSayWhy)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // 40,000 tiles whose contents carry their own boxes: about 1.4 million values in 10 MB.
    tilesetwriter::CityOptions city;
    city.tiles = 40000;
    city.rootContent = "small-sh3.glb";
    city.contentBoxes = true;
    ASSERT_TRUE(ksxwriter::writeText(root + "/city/tileset.json", tilesetwriter::cityTilesetJson(city)));
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", root + "/city", "small-sh3.glb"));
    // 65 MiB that start as a JSON object (sparse: only the first byte is written).
    ASSERT_TRUE(ksxwriter::writeText(root + "/large/tileset.json", "{"));
    ASSERT_EQ(::truncate((root + "/large/tileset.json").c_str(), off_t(65) << 20), 0);
    // About 60 MB of empty objects (20 million values), and of short strings (12 million).
    std::string empty = "{\"root\":[{}";
    empty.reserve(60000100);
    for (int i = 0; i < 20000000; ++i)
        empty += ",{}";
    empty += "]}";
    ASSERT_TRUE(ksxwriter::writeText(root + "/empty/tileset.json", empty));
    empty.clear();
    empty.shrink_to_fit();
    std::string strings = "{\"root\":{\"a\":[\"ab\"";
    strings.reserve(60000100);
    for (int i = 0; i < 12000000; ++i)
        strings += ",\"ab\"";
    strings += "]}}";
    ASSERT_TRUE(ksxwriter::writeText(root + "/strings/tileset.json", strings));
    strings.clear();
    strings.shrink_to_fit();

    const struct
    {
        std::string folder;
        int exitCode;
        std::string diagnostic; // the start of the probe's diagnostic
        std::string message;    // the reason for the user
    } cases[] = {
        {"city", 0, "", ""},
        {"large", 3, "not a gaussian model: tileset.json is " + std::to_string(65 << 20) + " bytes, more than the 64 MiB",
         "tileset.json is larger than 64 MiB"},
        {"empty", 3, std::string("failed to parse gaussian tileset json: tileset.json: ") + radiance::kJsonTooManyValues,
         "tileset.json has more than 16000000 values"},
        {"strings", 3, "failed to parse gaussian tileset json: tileset.json has no valid tree of tiles under \"root\"", ""},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const ProbeRun run = probe({"--stats", "--json", QString::fromStdString(root + "/" + c.folder + "/tileset.json")});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << c.folder;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.folder << ": " << run.output.toStdString();
        const QJsonObject answer = run.json["probe"].toObject();
        EXPECT_EQ(answer["supported"].toBool(), c.exitCode == 0) << c.folder;
        EXPECT_EQ(answer["diagnostic"].toString().toStdString().substr(0, c.diagnostic.size()), c.diagnostic) << c.folder;
        EXPECT_EQ(answer["message"].toString().toStdString(), c.message) << c.folder;
        // Each document is read into a tree a few words a value: well under a gigabyte.
        EXPECT_LT(run.json["stats"].toObject()["peakRssBytes"].toDouble(), 1024.0 * 1024 * 1024) << c.folder;
    }
}

} // namespace
