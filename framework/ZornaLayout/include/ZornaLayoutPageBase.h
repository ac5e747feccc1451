#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

class QLayout;
class ZornaLayoutDockContainer;

// Base of the pages stacked in a layout window. A derived page calls registerLayout once per role id it
// offers to create that role's dock container.
class ZornaLayoutPageBase : public QWidget
{
    Q_OBJECT

public:
    ZornaLayoutPageBase(const QString& pageId, const QStringList& roleIds, QWidget* parent = nullptr);
    ~ZornaLayoutPageBase() override;

    QString getPageId() const;
    QStringList getRoleIds() const;
    ZornaLayoutDockContainer* getDockContainer(const QString& roleId) const;

protected:
    // Creates the dock container of roleId, adds it to layout when one is given (otherwise the page
    // places it itself). host is the widget whose size the slot animations drive (null: the container).
    void registerLayout(const QString& roleId, QLayout* layout, QWidget* host = nullptr);
    // Lets every dock container run its move handling once the event loop gets to it.
    void notifySlotsMoved();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
