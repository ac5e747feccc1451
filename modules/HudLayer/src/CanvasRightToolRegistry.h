#pragma once

#include <TarsilonUiContribution.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

class UxCommandBar;

// The tool buttons other modules contribute to the canvas tool bar, by stable id. Contributed buttons
// follow the bar's own buttons in the bar's layout, sorted by order and then by stable id (case-sensitive).
// The registry never deletes a contributed button: it adds it to the bar, takes it out again on
// unregister or clear (handing it back to its former parent), and forgets it when it is destroyed. Every refusal leaves the registry and the bar
// as they were. Only the application object's thread may call it (others get status 10).
class CanvasRightToolRegistry
{
public:
    struct Entry
    {
        QString stableId;
        int order = 200;
        QPointer<QWidget> widget;
        QMetaObject::Connection destroyedConnection;
        // The parent the widget had before the bar adopted it; it gets it back when it leaves the bar,
        // so that destroying the bar never deletes a contributor's widget.
        QPointer<QWidget> formerParent;
    };

    // `bar` is the tool bar that owns the registry (not owned).
    explicit CanvasRightToolRegistry(UxCommandBar* bar);
    ~CanvasRightToolRegistry();   // runs clear()

    CanvasRightToolRegistry(const CanvasRightToolRegistry&) = delete;
    CanvasRightToolRegistry& operator=(const CanvasRightToolRegistry&) = delete;

    // Status 1 with the placed widget, or 4, 5, 7, 8, 9, 10, or 0 when the bar is gone.
    TarsilonUiContribution::CanvasRightToolResult registerTool(
        const TarsilonUiContribution::CanvasRightToolRegistration& registration);
    // Status 2 with the widget, or 4, 6, 7, 8, 10, or 0.
    TarsilonUiContribution::CanvasRightToolResult updateTool(const TarsilonUiContribution::CanvasRightToolUpdate& update);
    // Status 3, or 4, 6, 10, or 0. The widget leaves the bar; it is neither hidden nor deleted.
    TarsilonUiContribution::OperationResult unregisterTool(const QString& stableId);
    // Takes every contributed widget out of the bar and forgets it.
    void clear();

    int count() const { return m_entries.size(); }
    bool contains(const QString& stableId) const { return m_entries.contains(stableId); }

private:
    bool applyOrder();
    QList<Entry> sortedEntries() const;
    int removeEntry(const QString& stableId);
    int setEntryOrder(const QString& stableId, int order);
    static int isValidStableId(const QString& stableId);
    void handBack(const Entry& entry);

    QPointer<UxCommandBar> m_bar;
    QHash<QString, Entry> m_entries;
};
