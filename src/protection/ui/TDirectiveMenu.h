#pragma once
// The custom page's directive commands: the "Add/Remove Directives" menu and the toolbar that holds
// it with "Recreate .htaccess from scratch". Acts on the access file editor memHtAccess; the text
// edits themselves are in protection/DirectiveCommands.
#include "base/Ask.h"
#include "protection/DirectiveCommands.h"

#include <QObject>

class QAction;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QWidget;

namespace bramik {

class TSiteSettings;

class TDirectiveMenu : public QObject {
    Q_OBJECT
public:
    // The menu and the toolbar become children of parent (the custom page), which places the toolbar.
    TDirectiveMenu(QPlainTextEdit* memHtAccess, TAsk& ask, QWidget* parent);

    QMenu* menu() const { return m_menu; }
    QToolBar* toolBar() const { return m_toolBar; }

    // The editor's text as the access file holds it: each line ending CR LF.
    static QByteArray EditorText(const QPlainTextEdit* memo);
    // Replaces the editor's text (as one undoable step) when it differs.
    static void SetEditorText(QPlainTextEdit* memo, const QByteArray& text);
    // Rebuild into the editor: the default access file from site, through dataFolder + "~htaccess.tmp".
    // On failure (a file that cannot be written, a site setting holding a line break) the error is
    // shown, the editor keeps its text and false comes back (the caller's rebuild flag then stays set).
    static bool RebuildInto(QPlainTextEdit* memo, TSiteSettings& site, const QString& dataFolder, TAsk& ask);

signals:
    // "Recreate .htaccess from scratch": the owner sets its rebuild flag and runs RebuildInto at once.
    void recreateRequested();

public slots:
    void AllowIndexesClick();
    void DenyIndexesClick();
    void FancyIndexingClick();
    void FancyIndexingFoldersFirstClick();
    void RedirectFolderClick();
    void RedirectFileClick();
    void RedirectOnFailedPasswordClick();
    void AllowDenyClick();
    void tbRecreateClick();

private:
    void addDirective(const QByteArray& directive);
    void toggleBrowsing(DirectoryBrowsing clicked);
    void showMarks();
    QAction* command(QMenu* menu, const char* name, const QString& caption, void (TDirectiveMenu::*handler)());

    QPlainTextEdit* m_memo;
    TAsk& m_ask;
    QWidget* m_parent;
    QMenu* m_menu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_allowIndexes = nullptr;
    QAction* m_denyIndexes = nullptr;
    DirectoryBrowsing m_browsing = DirectoryBrowsing::None;
};

} // namespace bramik
