#pragma once

#include <UxWidgets/UxCommandBar.h>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class UxComboBox;
class UxPushButton;
class UxSegmentedControl;

// One entry of a command-bar list: the label shown and the value reported when it is picked.
struct CommandBarOption
{
    QString text;
    QVariant userData;
};

// The data-plug-in setting that selects a render mode and the value to give it. Valid when both strings
// are non-empty.
struct PluginRenderModeSelection
{
    QString settingKey;
    QString value;

    bool isValid() const { return !settingKey.isEmpty() && !value.isEmpty(); }
    bool operator==(const PluginRenderModeSelection& o) const
    {
        return settingKey == o.settingKey && value == o.value;
    }
    bool operator!=(const PluginRenderModeSelection& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(PluginRenderModeSelection)

// The horizontal bar at the bottom centre of the canvas: a display-mode box (shown only with more than one
// option), the orbit/fly switch, a separator and the full-screen button. It shows the lists it is given and
// reports picks; it never changes a mode itself. Filling the lists emits nothing.
class CommandBarOverlay : public UxCommandBar
{
    Q_OBJECT
public:
    CommandBarOverlay();

    void setDisplayOptions(const QList<CommandBarOption>& options, const QVariant& current);
    void setNavOptions(const QList<CommandBarOption>& options, const QVariant& current);
    // Stores the state and swaps the button's icon and tool tip.
    void setFullscreen(bool fullscreen);
    bool isFullscreen() const { return m_fullscreen; }
    void retranslate();

    UxComboBox* displayModeBox() const { return m_displayModeBox; }
    UxSegmentedControl* navModeControl() const { return m_navModeControl; }
    UxPushButton* fullscreenButton() const { return m_fullscreenButton; }

signals:
    void displayOptionSelected(const QVariant& userData);
    void navOptionSelected(const QVariant& userData);
    void fullscreenClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    bool m_fullscreen = false;
    UxComboBox* m_displayModeBox;
    UxSegmentedControl* m_navModeControl;
    UxPushButton* m_fullscreenButton;
};
