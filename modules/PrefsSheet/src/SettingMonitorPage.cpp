/*
 * Builds the Performance page as fifteen check boxes on five cards and maps them to and from
 * MonitorSettingsSnapshot with one loop over the snapshot's field list. Four boxes act as masters:
 * toggling one re-runs updateDependentStates, which enables each dependent box only while every
 * box it depends on is checked. setSettings blocks the boxes' signals while filling them, so
 * loading emits no changed. Card titles and box texts come from retranslateUi, run once at
 * construction and again on each language change.
 */
#include "SettingMonitorPage.h"

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxIcon.h>

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace {

// Field values index m_boxes and MonitorSettingsSnapshot::fields() alike, so this order must match
// the snapshot's field order; the constructor creates box i for field i.
enum Field {
    ProcessMetrics = 0, FrameRate, Cpu, CpuSystem, CpuFrequency, CpuStatic, CpuProcess,
    Memory, MemorySystem, MemoryProcess, Gpu, GpuSystem, GpuMemory, GpuDedicatedShared, GpuProcess,
};

// Icon and title of one card; fluent picks UxIcon::getFluentIcon instead of getUxIcon.
struct CardSpec
{
    int glyph;
    bool fluent;
    const char* title;
};

// One entry per card, in the same order as cardFields in the constructor; titles are only marked
// for translation here and translated in retranslateUi.
const CardSpec kCards[] = {
    {0xE713, true, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "General")},
    {0xF42F, true, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Frame Rate")},
    {0xEFC0, false, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "CPU")},
    {0xEF98, false, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Memory")},
    {0xEC04, false, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "GPU")},
};

// Item name of each box after "Show %1"; the process-level box has its own text.
const char* const kItemNames[MonitorSettingsSnapshot::FieldCount] = {
    nullptr,
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Frame Rate"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "CPU"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "System CPU Usage"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "CPU Current Frequency"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "CPU Static Details"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Process CPU Usage"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Memory"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "System Memory Usage"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Process Memory Usage"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "GPU"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "GPU Usage"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Total GPU Memory"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Dedicated / Shared GPU Memory"),
    QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Process GPU Memory"),
};

// Translates in the same context the QT_TRANSLATE_NOOP markers use, so the marked strings are
// found.
QString text(const char* source)
{
    return QCoreApplication::translate("TarsilonSystemMonitorText", source);
}

// The boxes each field depends on (none for the masters and the independent boxes).
QList<int> dependenciesOf(int field)
{
    // Example: CpuProcess is enabled only while both Cpu and ProcessMetrics are checked.
    switch (field) {
    case CpuSystem: case CpuFrequency: case CpuStatic: return {Cpu};
    case CpuProcess: return {Cpu, ProcessMetrics};
    case MemorySystem: return {Memory};
    case MemoryProcess: return {Memory, ProcessMetrics};
    case GpuSystem: case GpuMemory: case GpuDedicatedShared: return {Gpu};
    case GpuProcess: return {Gpu, ProcessMetrics};
    default: return {};
    }
}

} // namespace

SettingMonitorPage::SettingMonitorPage()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (int i = 0; i < MonitorSettingsSnapshot::FieldCount; ++i) {
        auto* box = new UxCheckBox(this);
        m_boxes << box;
        // Masters are the four boxes other fields depend on; only their toggles need a dependency
        // refresh.
        const bool master = i == ProcessMetrics || i == Cpu || i == Memory || i == Gpu;
        connect(box, &QCheckBox::toggled, this, [this, master] {
            if (master)
                updateDependentStates();
            // Emitted for every toggle, master or not; setSettings blocks these signals so
            // programmatic updates stay silent.
            emit changed();
        });
    }
    // Fields per card; the first field of a multi-field card is its master and the rest are shown
    // as its dependents.
    const QList<QList<int>> cardFields{{ProcessMetrics}, {FrameRate}, {Cpu, CpuSystem, CpuFrequency, CpuStatic, CpuProcess},
                                       {Memory, MemorySystem, MemoryProcess},
                                       {Gpu, GpuSystem, GpuMemory, GpuDedicatedShared, GpuProcess}};
    // Five matches the entries of both kCards and cardFields.
    for (int c = 0; c < 5; ++c) {
        const CardSpec& spec = kCards[c];
        const QIcon icon = spec.fluent ? UxIcon::getFluentIcon(spec.glyph, 16, 16, 16) : UxIcon::getUxIcon(spec.glyph, 16, 16, 16);
        auto* card = new UxCard(icon, QString(), this);
        card->setSubtleTitleStyle(true);
        card->setAllTitleDimmed(true);
        auto* content = new QWidget(card);
        QVBoxLayout* contentLayout = UxFormLayoutBuilder::createCardContentLayout(content);
        const QList<int>& fields = cardFields.at(c);
        // The ProcessMetrics and FrameRate cards hold a single box with no dependent group.
        if (fields.size() == 1) {
            contentLayout->addWidget(m_boxes.at(fields.first()));
        } else {
            QList<QWidget*> dependents;
            for (int i = 1; i < fields.size(); ++i)
                dependents << m_boxes.at(fields.at(i));
            UxFormLayoutBuilder::createDependentGroup(m_boxes.at(fields.first()), dependents, content);
        }
        card->setContentWidget(content);
        layout->addWidget(card);
        m_cards << card;
    }
    // The stretch keeps the cards at the top, with 48 px of space below them.
    layout->addStretch(1);
    layout->addSpacing(48);
    retranslateUi();
}

SettingMonitorPage::~SettingMonitorPage() = default;

MonitorSettingsSnapshot SettingMonitorPage::settings() const
{
    MonitorSettingsSnapshot s;
    const auto& fields = MonitorSettingsSnapshot::fields();
    for (int i = 0; i < MonitorSettingsSnapshot::FieldCount; ++i)
        s.*fields[i] = m_boxes.at(i)->isChecked();
    return s;
}

void SettingMonitorPage::setSettings(const MonitorSettingsSnapshot& settings)
{
    setControlSignalsBlocked(true);
    const auto& fields = MonitorSettingsSnapshot::fields();
    for (int i = 0; i < MonitorSettingsSnapshot::FieldCount; ++i)
        m_boxes.at(i)->setChecked(settings.*fields[i]);
    // Needed because the blocked toggled signals never reach the master lambda, so enabled states
    // would otherwise lag behind the new values.
    updateDependentStates();
    setControlSignalsBlocked(false);
}

void SettingMonitorPage::setControlSignalsBlocked(bool blocked)
{
    for (UxCheckBox* box : m_boxes)
        box->blockSignals(blocked);
}

void SettingMonitorPage::updateDependentStates()
{
    for (int i = 0; i < MonitorSettingsSnapshot::FieldCount; ++i) {
        bool enabled = true;
        for (int dependency : dependenciesOf(i))
            enabled = enabled && m_boxes.at(dependency)->isChecked();
        m_boxes.at(i)->setEnabled(enabled);
    }
}

void SettingMonitorPage::retranslateUi()
{
    for (int c = 0; c < m_cards.size(); ++c)
        m_cards.at(c)->setTitle(text(kCards[c].title));
    const QString show = QCoreApplication::translate("TarsilonSystemMonitorText", "Show %1");
    m_boxes.at(ProcessMetrics)->setText(text(QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Enable Process-Level Monitoring")));
    // Starts at 1 because ProcessMetrics has its own text; every other box reads "Show <item
    // name>".
    for (int i = 1; i < MonitorSettingsSnapshot::FieldCount; ++i)
        m_boxes.at(i)->setText(show.arg(text(kItemNames[i])));
}

UxCheckBox* SettingMonitorPage::box(int field) const
{
    // QList::value returns nullptr for an index outside 0..FieldCount-1.
    return m_boxes.value(field);
}

void SettingMonitorPage::changeEvent(QEvent* event)
{
    // Base handling runs first; a LanguageChange then re-reads every translated string.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

#include "moc_SettingMonitorPage.cpp"
