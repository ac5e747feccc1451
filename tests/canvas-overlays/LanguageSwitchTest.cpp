// The performance flyout and the speed readout follow a switch between the host's English and Chinese
// catalogues, and back.
#include "SpeedAdjustOverlay.h"
#include "SystemPerformanceFlyout.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxLabel.h>
#include <ViewControlSettingsManager.h>

#include <QCoreApplication>
#include <QTranslator>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Gathers the text of every QLabel below root at any depth, because findChildren searches
// recursively; the checks look for one label among them.
QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(CanvasOverlayLanguage, FlyoutAndReadoutSwitchCataloguesBothWays)
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
    QWidget anchor;
    SystemPerformanceFlyout flyout(&anchor, true);
    // Metrics 4 and 7 are shown, and the checks read card 7's title through cardOf(7).
    flyout.setMetricVisibility({{4, true}, {7, true}});
    // A sensitivity of 42 makes the zoom readout end in "42" in every language checked.
    ViewControlSettingsManager::instance()->setOrbitZoomSensitivity(42.0f);
    // The same English checks run before any catalogue, under en_US, and after the last removal.
    const auto english = [&] {
        // The English catalogue words the title its own way.
        EXPECT_TRUE(labelTexts(flyout).contains(
            QCoreApplication::translate("TarsilonSystemMonitorText", "Performance & Monitoring")))
            << labelTexts(flyout).join('|').toStdString();
        EXPECT_TRUE(labelTexts(flyout).contains("System CPU"));
        EXPECT_EQ(flyout.cardOf(7)->getTitle(), "Memory");
        EXPECT_EQ(SpeedAdjustController::readoutText(SpeedAdjustController::ZoomSensitivityKind), "Zoom sensitivity 42");
    };
    english();

    for (const char* language : {"zh_CN", "en_US"}) {
        SCOPED_TRACE(language);
        auto translator = std::make_unique<QTranslator>();
        ASSERT_TRUE(translator->load(QString("Tarsilon_%1.qm").arg(language), HOST_CATALOGUE_DIR));
        ASSERT_TRUE(QCoreApplication::installTranslator(translator.get()));   // sends LanguageChange
        // installTranslator posts LanguageChange, so the events must be processed before the
        // widgets show the new catalogue.
        QCoreApplication::processEvents();
        if (QString(language) == "zh_CN") {
            EXPECT_TRUE(labelTexts(flyout).contains(QString::fromUtf8("性能监视")))
                << labelTexts(flyout).join('|').toStdString();
            EXPECT_TRUE(labelTexts(flyout).contains(QString::fromUtf8("系统 CPU")));
            // Only checks that the memory card's title left English, not its Chinese wording.
            EXPECT_NE(flyout.cardOf(7)->getTitle(), "Memory");
            EXPECT_EQ(SpeedAdjustController::readoutText(SpeedAdjustController::ZoomSensitivityKind),
                      QString::fromUtf8("缩放灵敏度 42"));
        } else {
            english();
        }
        QCoreApplication::removeTranslator(translator.get());
        // Removing a translator posts LanguageChange too; processing it lets the next language, or
        // the final check, start from the source texts.
        QCoreApplication::processEvents();
    }
    english();
}

} // namespace
