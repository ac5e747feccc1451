#pragma once

#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxHintButton.h>

#include <QPointer>
#include <QStringList>

#include <UxWidgets/UxHyperlinkButton.h>

// A path cut into at most three display lines of 520 px: two wrapped lines, then the rest elided in the
// middle. No character is dropped: white space at a wrap begins the next line. Blank text gives no lines.
QStringList fileNameDisplayLines(const QString& text, const QFont& font);

// The chip's button: "folder › file" drawn by itself, both parts elided in the middle (180 and 360 px).
// A click opens a flyout with the full path (plain text, escaped) and an "Open Containing Folder" link; when
// the desktop cannot open the folder, a warning notice names it.
class FileNameOverlayButton : public UxHintButton
{
    Q_OBJECT
public:
    static constexpr int MaxFolderWidth = 180;
    static constexpr int MaxFileWidth = 360;
    static constexpr int MaxPathWidth = 520;
    static constexpr int OpenFolderNoticeMs = 8000;

    FileNameOverlayButton();

    // Stores the values as given (a blank one as empty), closes the flyout when one of them changed and
    // rebuilds its content.
    void setPath(const QString& path, const QString& dirName, const QString& fileName);
    QString path() const { return m_path; }
    QString folderText() const;   // dirName elided as drawn
    QString fileText() const;     // fileName elided as drawn
    UxHyperlinkButton* openFolderLink() const { return m_openFolderLink; }

protected:
    void drawIconAndText(QPainter& painter, const QRect& rect) override;
    QSize calculateSizeHint() const override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildFlyoutContent();
    void openContainingFolder();
    void showOpenFolderFailure(const QString& folder, const QString& reason);

    QString m_path;
    QString m_dirName;
    QString m_fileName;
    QPointer<UxHyperlinkButton> m_openFolderLink;
};

// The file-name chip at the canvas's top-left corner: an acrylic container holding one button, as high as
// a compact button. Invisible until its controller shows it.
class FileNameOverlay : public UxAcrylicContainer
{
    Q_OBJECT
public:
    FileNameOverlay();

    void setPath(const QString& path, const QString& dirName, const QString& fileName);
    FileNameOverlayButton* button() const { return m_button; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    FileNameOverlayButton* m_button;
};
