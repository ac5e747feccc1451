// The ctest fixture entry GeneratedModels: writes the generated models (GeneratedModels.h) once for the run,
// before the programs that open them start.
#include "GeneratedModels.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(GeneratedModels, AreWrittenForTheRun)
{
    QString error;
    const QString folder = tarsilon::test::generatedModels(&error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    for (const char* model : {"model.ply", "ksx-v4-8/scene.ksx", "tiles-gspk/tileset.json"})
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + model)) << model;
}
