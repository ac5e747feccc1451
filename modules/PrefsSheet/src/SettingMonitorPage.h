#pragma once

#include "MonitorSettingsSnapshot.h"

#include <QList>
#include <QWidget>

class UxCard;
class UxCheckBox;

// The Performance settings page: fifteen check boxes on five cards choosing what the system monitor
// overlay shows. Holds the draft (the boxes' states) and emits `changed` on every user edit.
class SettingMonitorPage : public QWidget
{
    Q_OBJECT
public:
    SettingMonitorPage();
    ~SettingMonitorPage() override;

    MonitorSettingsSnapshot settings() const;
    // Sets every box without emitting `changed`; the boxes' signals are unblocked afterwards.
    void setSettings(const MonitorSettingsSnapshot& settings);
    void setControlSignalsBlocked(bool blocked);
    // A dependent box is enabled exactly when all the boxes it depends on are checked.
    void updateDependentStates();
    void retranslateUi();
    // The box of one field (index in field order), for tests and screenshots.
    UxCheckBox* box(int field) const;

signals:
    void changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    QList<UxCard*> m_cards;
    QList<UxCheckBox*> m_boxes;
};
