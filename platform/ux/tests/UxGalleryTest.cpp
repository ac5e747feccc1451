#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxWidget.h>

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

namespace {

// One of each widget, in a frameless window.
struct Gallery {
    UxFramelessWidget window{nullptr, 7};
    UxPushButton* primary = nullptr;

    Gallery()
    {
        window.setTransitionAnimationEnabled(false);
        window.setWindowTitle(QStringLiteral("Tarsilon Gallery"));
        window.setWindowIcon(UxIcon::getFluentIcon(0xE80F, 16, 16, 16));
        window.setIconVisibility(true);
        window.setSplitLineVisible(true);

        auto* central = new UxWidget;
        auto* root = new QVBoxLayout(central);
        root->setContentsMargins(32, 24, 32, 32);
        root->setSpacing(16);
        for (int style = 6; style >= 1; --style) {
            auto* label = new UxLabel(QStringLiteral("Text style %1 — model.ply").arg(style));
            label->setTextStyle(style);
            root->addWidget(label);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        primary = new UxPushButton(QStringLiteral("Open File"));
        primary->setIcon(UxIcon::getFluentIcon(0xE8E5, 16, 16, 16));
        primary->setPrimary(true);
        auto* standard = new UxPushButton(QStringLiteral("Cancel"));
        auto* subtle = new UxPushButton(UxIcon::getFluentIcon(0xE838, 16, 16, 16), QStringLiteral("Open Folder"));
        subtle->setSubtle(true);
        auto* iconOnly = new UxPushButton;
        iconOnly->setIcon(UxIcon::getFluentIcon(0xE713, 16, 16, 16));
        iconOnly->setButtonStyle(UxPushButton::IconOnlyStyle);
        auto* compact = new UxPushButton(QStringLiteral("Compact"));
        compact->setDensity(1);
        auto* disabled = new UxPushButton(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        auto* destructive = new UxPushButton(QStringLiteral("Delete"));
        destructive->setDestructive(true);
        for (QWidget* w : {static_cast<QWidget*>(primary), static_cast<QWidget*>(standard), static_cast<QWidget*>(subtle),
                           static_cast<QWidget*>(iconOnly), static_cast<QWidget*>(compact),
                           static_cast<QWidget*>(disabled), static_cast<QWidget*>(destructive)})
            row->addWidget(w);
        row->addStretch(1);
        root->addLayout(row);

        auto* progressRow = new QHBoxLayout;
        progressRow->setSpacing(24);
        auto* bar = new UxProgressBar;
        bar->setRange(0, 100);
        bar->setValue(62);
        bar->setProgressBarSizePolicy(1);
        auto* barText = new UxProgressBar;
        barText->setRange(0, 100);
        barText->setValue(35);
        barText->setTextVisible(true);
        auto* bars = new QVBoxLayout;
        bars->setSpacing(12);
        bars->addWidget(bar);
        bars->addWidget(barText);
        progressRow->addLayout(bars, 1);
        auto* ring = new UxProgressRing;
        ring->setFixedSize(96, 96);
        ring->setValue(72);
        progressRow->addWidget(ring);
        auto* logo = new UxIconLabel(UxIcon::getFluentIcon(0xE753, 48, 64, 64));
        logo->setIconSize(QSize(64, 64));
        logo->setFixedSize(72, 72);
        progressRow->addWidget(logo);
        root->addLayout(progressRow);
        root->addStretch(1);
        window.setCentralWidget(central);
        window.resize(960, 640);
    }
};

QImage grabWindow(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels in `rect` that clearly differ from `background`.
int inkPixels(const QImage& image, const QRect& rect, const QColor& background)
{
    int ink = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAbs(luminance(image.pixelColor(x, y)) - luminance(background)) > 0.25)
                ++ink;
    return ink;
}

} // namespace

using UxGalleryTest = UxTest;

TEST_F(UxGalleryTest, WindowAndDialogInLightAndDarkMode)
{
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        const QString tag = mode == UxTheme::Light ? QStringLiteral("light") : QStringLiteral("dark");
        Gallery g;
        g.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g.window));
        const QImage image = grabWindow(g.window);
        image.save(artifactPath(QStringLiteral("ux-gallery-%1.png").arg(tag)));

        const QColor bg = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::WindowBackGroundColor);
        const QWidget* titleBar = g.window.getTitleBar();
        ASSERT_EQ(titleBar->height(), 48);
        // The title bar is drawn: the close glyph, the title text and the split line below it.
        const QRect closeRect = g.window.getTitleBarButton(UxFramelessWidget::CloseButton)->geometry();
        EXPECT_GT(inkPixels(image, closeRect, bg), 10);
        EXPECT_GT(inkPixels(image, QRect(30, 0, 200, 48), bg), 30);
        const QColor divider = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::DividerStrokeColor);
        const int splitY = titleBar->geometry().bottom() + 1;
        EXPECT_GT(colorShare(image, QRect(100, splitY, 700, 1), divider, 4), 0.9);
        // The background of the content follows the mode.
        const QColor sample = image.pixelColor(image.width() - 40, image.height() - 40);
        if (mode == UxTheme::Dark)
            EXPECT_LT(luminance(sample), 0.2);
        else
            EXPECT_GT(luminance(sample), 0.85);
        // The primary button is filled with the accent.
        const QRect primaryRect(g.primary->mapTo(&g.window, QPoint(0, 0)), g.primary->size());
        EXPECT_GT(colorShare(image, primaryRect, UxTheme::getInstance()->getCurrentModeSystemColor(21), 10), 0.5);

        UxMessageDialog dialog(QStringLiteral("Quit Tarsilon?"),
                               QStringLiteral("The current scene will be closed."),
                               QStringLiteral("Unsaved camera bookmarks are kept."), QMessageBox::NoButton,
                               QMessageBox::NoButton, &g.window, UxMessageSizeWide);
        dialog.setWindowTitle(QStringLiteral("Tarsilon"));
        dialog.addCustomButton(QStringLiteral("Cancel"), 0, 1100);
        dialog.addCustomButton(QStringLiteral("Quit"), 1, 1200);
        dialog.setDefaultButton(1);
        dialog.setTransitionAnimationEnabled(false);
        dialog.adjustDialogSize();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QImage dialogImage = grabWindow(dialog);
        dialogImage.save(artifactPath(QStringLiteral("ux-gallery-dialog-%1.png").arg(tag)));
        EXPECT_GT(inkPixels(dialogImage, QRect(24, 48, 300, 40), bg), 30);   // the title text
        dialog.hide();
    }
}
