#pragma once

#include <TarsilonDataLoadRecords.h>

#include <QObject>
#include <QPointer>

class FileNameOverlay;
class ZornaLayoutWindowController;

// Fills the file-name chip from each successful load (6) and keeps it below the title bar's overlay inset.
// Nothing is shown before the window controller is set. GUI thread only.
class FileNameController : public QObject
{
    Q_OBJECT
public:
    FileNameController(FileNameOverlay* overlay, QObject* parent = nullptr);

    void registerEvents();
    void onDataLoadSucceeded(DataLoadResult result);
    void setWindowController(ZornaLayoutWindowController* controller);
    // Negative insets count as 0.
    void setTitleBarInset(int inset);
    void updateVisibility();
    void updateAnchor();

    QString path() const { return m_path; }
    QString dirName() const { return m_dirName; }
    QString fileName() const { return m_fileName; }

private:
    QPointer<FileNameOverlay> m_overlay;
    QPointer<ZornaLayoutWindowController> m_windowController;
    QString m_path;
    QString m_dirName;
    QString m_fileName;
    int m_titleBarInset = 0;
};
