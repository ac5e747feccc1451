#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

class QLabel;
class UxHyperlinkButton;
class UxIconLabel;

// A dashed drop zone for local files with a prompt and two browse links (files, folder). Dropped or chosen
// paths are split by suffix: accepted ones go out through filesDropped, the others through filesRejected.
// An empty suffix list accepts everything; folders are always accepted.
//
// Drag feedback modes: 0 none, 1 the zone is highlighted and shows the overlay icon while a drag with local
// files hovers it. Display scale 1 is compact, 2 the large form (bigger prompt and icon).
class UxDropFileArea : public QWidget
{
    Q_OBJECT
public:
    explicit UxDropFileArea(QWidget* parent = nullptr);
    ~UxDropFileArea() override;

    // Suffixes without the dot, compared ignoring case.
    void setAcceptedSuffixes(const QStringList& suffixes);
    QStringList getAcceptedSuffixes() const;
    void setDisplayScale(int scale);
    int getDisplayScale() const;
    void setDragFeedbackMode(int mode);
    int getDragFeedbackMode() const;
    // Drags entering this widget are handled as if they entered the area (null: only the area itself).
    void setEventTarget(QWidget* target);
    QWidget* getEventTarget() const;
    void setIcon(const QIcon& icon);
    void setInlineIconSize(int size);
    void setOverlayFluentIcon(int glyph);
    void setBrowseFileDialogDirectory(const QString& directory);
    QString getBrowseFileDialogDirectory() const;
    void setBrowseFolderDialogDirectory(const QString& directory);
    QString getBrowseFolderDialogDirectory() const;
    void setBrowseFileFilter(const QString& filter);

    // Gives the focus to the first browse link.
    void requestDefaultFocus();
    bool isDragHovering() const { return m_dragHover; }

    // Splits `paths` like a drop does and emits the signals; what a drop and a browse selection call.
    void submitFiles(const QStringList& paths, int zone = 0);

signals:
    void filesDropped(const QStringList& files, int zone);
    void filesRejected(const QStringList& files);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void browseFiles();
    void browseFolder();
    void setDragHover(bool hover);

    QStringList m_suffixes;
    int m_displayScale = 1;
    int m_dragFeedbackMode = 1;
    int m_overlayGlyph = 0;
    bool m_dragHover = false;
    QWidget* m_eventTarget = nullptr;
    QString m_fileDirectory;
    QString m_folderDirectory;
    QString m_fileFilter;
    UxIconLabel* m_icon = nullptr;
    QLabel* m_prompt = nullptr;
    UxHyperlinkButton* m_browseFiles = nullptr;
    UxHyperlinkButton* m_browseFolder = nullptr;
};
