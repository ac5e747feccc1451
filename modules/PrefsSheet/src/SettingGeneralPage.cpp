/*
 * Builds the General settings page as three cards (updates, interface language, product notices)
 * stacked in a vertical layout, followed by a stretch and bottom spacing. Widgets are created
 * without text and get their texts only from retranslateUi, which runs at construction and on each
 * LanguageChange. User actions leave the page only as its signals. The language box's items come
 * from setLanguageOptions, which names each code through languageDisplayText.
 */
#include "SettingGeneralPage.h"

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>

#include <QEvent>
#include <QGridLayout>
#include <QHash>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Creates a card with a 16-pixel icon and no title (retranslateUi sets it), plus a content widget
// owned by the card and that widget's layout. Both are returned through the out-parameters for the
// caller to fill.
UxCard* makeCard(int glyph, QWidget* parent, QWidget** content, QVBoxLayout** contentLayout)
{
    auto* card = new UxCard(UxIcon::getFluentIcon(glyph, 16, 16, 16), QString(), parent);
    card->setSubtleTitleStyle(true);
    card->setAllTitleDimmed(true);
    *content = new QWidget(card);
    *contentLayout = UxFormLayoutBuilder::createCardContentLayout(*content);
    return card;
}

} // namespace

SettingGeneralPage::SettingGeneralPage()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    QWidget* content = nullptr;
    QVBoxLayout* rows = nullptr;
    // content and rows are reused: each makeCard call overwrites them with the next card's widget
    // and layout.
    m_updateCard = makeCard(0xE895, this, &content, &rows);
    m_autoCheck = new UxCheckBox(content);
    m_versionCaption = new UxLabel(content);
    m_versionValue = new UxLabel(content);
    m_statusCaption = new UxLabel(content);
    m_statusValue = new UxLabel(content);
    rows->addWidget(m_autoCheck);
    rows->addLayout(UxFormLayoutBuilder::createInfoGroup({{m_versionCaption, m_versionValue}, {m_statusCaption, m_statusValue}}));
    m_checkButton = new UxPushButton(content);
    m_ignoreButton = new UxPushButton(content);
    m_updateLogLink = new UxHyperlinkButton(content);
    m_updateLogLink->setButtonStyle(UxHyperlinkButton::StandaloneStyle);
    rows->addLayout(UxFormLayoutBuilder::createActionRow({m_checkButton, m_ignoreButton, m_updateLogLink}));
    m_updateCard->setContentWidget(content);
    layout->addWidget(m_updateCard);

    m_languageCard = makeCard(0xF2B7, this, &content, &rows);
    m_languageCaption = new UxLabel(content);
    m_languageBox = new UxComboBox(content);
    m_languageBox->setMinimumWidth(220);
    rows->addLayout(UxFormLayoutBuilder::createFieldRow(m_languageCaption, m_languageBox));
    m_languageCard->setContentWidget(content);
    layout->addWidget(m_languageCard);

    m_aboutCard = makeCard(0xE946, this, &content, &rows);
    m_noticesText = UxFormLayoutBuilder::createTextBlock(QString(), content);
    m_noticesLink = new UxHyperlinkButton(content);
    m_noticesLink->setButtonStyle(UxHyperlinkButton::StandaloneStyle);
    rows->addWidget(m_noticesText);
    rows->addLayout(UxFormLayoutBuilder::createActionRow({m_noticesLink}));
    m_aboutCard->setContentWidget(content);
    layout->addWidget(m_aboutCard);
    // The stretch keeps the cards at the top; the spacing leaves fixed room below the last card.
    layout->addStretch(1);
    layout->addSpacing(48);

    // Only the auto-check box and the language box report edits through changed. The buttons and
    // links are requests that the controller acts on directly.
    connect(m_autoCheck, &QCheckBox::toggled, this, &SettingGeneralPage::changed);
    connect(m_checkButton, &QPushButton::clicked, this, &SettingGeneralPage::manualUpdateCheckRequested);
    connect(m_ignoreButton, &QPushButton::clicked, this, &SettingGeneralPage::ignoreUpdateVersionToggled);
    connect(m_updateLogLink, &QPushButton::clicked, this, &SettingGeneralPage::openUpdateLogRequested);
    connect(m_noticesLink, &QPushButton::clicked, this, &SettingGeneralPage::openThirdPartyReadmeRequested);
    connect(m_languageBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &SettingGeneralPage::changed);
    retranslateUi();
}

SettingGeneralPage::~SettingGeneralPage() = default;

void SettingGeneralPage::retranslateUi()
{
    m_updateCard->setTitle(tr("Updates"));
    m_languageCard->setTitle(tr("Language"));
    m_aboutCard->setTitle(tr("About"));
    m_autoCheck->setText(tr("Check for Updates Automatically"));
    m_versionCaption->setText(tr("Current Version:"));
    m_statusCaption->setText(tr("Update Status:"));
    m_updateLogLink->setText(tr("Open Update Log Folder"));
    m_languageCaption->setText(tr("Interface Language"));
    m_languageBox->setPlaceholderText(tr("Not configured"));
    m_noticesText->setText(tr("View third-party library notices, licenses, and related declaration files distributed "
                              "with the product."));
    m_noticesLink->setText(tr("Open Third-Party Notices Folder"));
    // Both texts of each button are measured, so its width stays the same when the text flips
    // between them.
    m_checkButton->setTextWidthByContents({tr("Check for Updates"), tr("Checking")});
    // m_checkingShown, set by the controller, decides which text a retranslation restores.
    m_checkButton->setText(m_checkingShown ? tr("Checking") : tr("Check for Updates"));
    m_ignoreButton->setTextWidthByContents({tr("Ignore This Version"), tr("Show Again")});
}

QString SettingGeneralPage::languageDisplayText(const QString& code, bool shared)
{
    const QLocale locale(code);
    // Any English locale gets this fixed name, without a country, whatever shared says.
    if (locale.language() == QLocale::English)
        return QStringLiteral("English");
    // Falls back to the code when the locale has no native name.
    QString name = locale.nativeLanguageName();
    if (name.isEmpty())
        name = code;
    const QString country = locale.nativeCountryName();
    // The country is added only to tell apart codes of the same language. Example: two Chinese
    // codes in one list each show their native language name followed by their native country name
    // in parentheses.
    if (shared && !country.isEmpty())
        return QStringLiteral("%1 (%2)").arg(name, country);
    return name;
}

void SettingGeneralPage::setLanguageOptions(const QStringList& codes, const QString& currentCode)
{
    // The box's signals stay blocked for the whole refill, so clearing, adding and selecting never
    // emit changed.
    const QSignalBlocker blocker(m_languageBox);
    m_languageBox->clear();
    QStringList kept;
    QHash<int, int> perLanguage;
    // The first pass keeps the trimmed, non-blank codes and counts codes per language, because
    // whether a name needs its country is known only after the whole list is seen. A code listed
    // twice counts twice.
    for (const QString& raw : codes) {
        const QString code = raw.trimmed();
        if (code.isEmpty())
            continue;
        kept << code;
        ++perLanguage[int(QLocale(code).language())];
    }
    for (const QString& code : kept)
        m_languageBox->addItem(languageDisplayText(code, perLanguage.value(int(QLocale(code).language())) > 1), code);
    // currentCode is matched exactly against the trimmed codes. A miss selects the first item, and
    // an empty list leaves index -1, where the placeholder text shows.
    int index = -1;
    for (int i = 0; i < m_languageBox->count(); ++i) {
        if (m_languageBox->itemData(i, Qt::UserRole).toString() == currentCode) {
            index = i;
            break;
        }
    }
    if (index < 0 && m_languageBox->count() > 0)
        index = 0;
    m_languageBox->setCurrentIndex(index);
}

void SettingGeneralPage::changeEvent(QEvent* event)
{
    // The base class handles the event first; a LanguageChange then retranslates every text.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

#include "moc_SettingGeneralPage.cpp"
