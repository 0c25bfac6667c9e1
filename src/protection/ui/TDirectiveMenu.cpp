#include "protection/ui/TDirectiveMenu.h"

#include "accounts/SiteSettings.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"
#include "protection/AccessFile.h"
#include "protection/ui/TfrmAllowDeny.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>

namespace bramik {

// Builds the menu tree and the toolbar, giving each menu and action an object name.
TDirectiveMenu::TDirectiveMenu(QPlainTextEdit* memHtAccess, TAsk& ask, QWidget* parent)
    : QObject(parent)
    , m_memo(memHtAccess)
    , m_ask(ask)
    , m_parent(parent)
{
    m_menu = new QMenu(QStringLiteral("Add/Remove Directives"), parent);
    m_menu->setObjectName(QStringLiteral("mnuDirectives"));

    QMenu* browsing = m_menu->addMenu(QStringLiteral("Directory Browsing"));
    browsing->setObjectName(QStringLiteral("mnuDirectoryBrowsing"));
    // The two browsing actions are kept so that showMarks can set their check marks.
    m_allowIndexes = command(browsing, "actAllowIndexes", QStringLiteral("Allow (Options +Indexes)"),
                             &TDirectiveMenu::AllowIndexesClick);
    m_denyIndexes = command(browsing, "actDenyIndexes", QStringLiteral("Deny (IndexIgnore */*)"),
                            &TDirectiveMenu::DenyIndexesClick);
    // The check marks follow the group rule in toggleBrowsing; Qt's own toggling is kept out.
    for (QAction* mark : { m_allowIndexes, m_denyIndexes })
        mark->setCheckable(true);
    QMenu* indexOptions = browsing->addMenu(QStringLiteral("IndexOptions"));
    indexOptions->setObjectName(QStringLiteral("mnuIndexOptions"));
    command(indexOptions, "actFancyIndexing", QStringLiteral("FancyIndexing"), &TDirectiveMenu::FancyIndexingClick);
    command(indexOptions, "actFancyIndexingFoldersFirst", QStringLiteral("FancyIndexing FoldersFirst"),
            &TDirectiveMenu::FancyIndexingFoldersFirstClick);

    QMenu* redirect = m_menu->addMenu(QStringLiteral("Redirect"));
    redirect->setObjectName(QStringLiteral("mnuRedirect"));
    command(redirect, "actRedirectFolder", QString::fromUtf8(RedirectFolderExample()), &TDirectiveMenu::RedirectFolderClick);
    command(redirect, "actRedirectFile", QString::fromUtf8(RedirectFileExample()), &TDirectiveMenu::RedirectFileClick);

    QMenu* errorDocument = m_menu->addMenu(QStringLiteral("ErrorDocument"));
    errorDocument->setObjectName(QStringLiteral("mnuErrorDocument"));
    command(errorDocument, "actRedirectOnFailedPassword", QStringLiteral("Redirect on failed password"),
            &TDirectiveMenu::RedirectOnFailedPasswordClick);

    // These two submenus are created empty here.
    m_menu->addMenu(QStringLiteral("Allow from"))->setObjectName(QStringLiteral("mnuAllowFrom"));
    m_menu->addMenu(QStringLiteral("Deny from"))->setObjectName(QStringLiteral("mnuDenyFrom"));
    command(m_menu, "actAllowDeny", QStringLiteral("Allow/Deny"), &TDirectiveMenu::AllowDenyClick);

    m_toolBar = new QToolBar(parent);
    m_toolBar->setObjectName(QStringLiteral("tbDirectives"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The whole menu becomes a toolbar button, and InstantPopup opens it on a single click.
    QAction* directives = m_menu->menuAction();
    m_toolBar->addAction(directives);
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(directives)))
        button->setPopupMode(QToolButton::InstantPopup);
    QAction* recreate = m_toolBar->addAction(QStringLiteral("Recreate .htaccess from scratch"));
    recreate->setObjectName(QStringLiteral("tbRecreate"));
    connect(recreate, &QAction::triggered, this, &TDirectiveMenu::tbRecreateClick);
}

// Adds a named action to menu and connects it to handler. It is returned for callers that keep it.
QAction* TDirectiveMenu::command(QMenu* menu, const char* name, const QString& caption,
                                 void (TDirectiveMenu::*handler)())
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

QByteArray TDirectiveMenu::EditorText(const QPlainTextEdit* memo)
{
    // Splitting into lines and joining them with CR LF turns the editor's line breaks into the
    // file's form.
    return JoinLinesCrLf(SplitLines(memo->toPlainText().toUtf8()));
}

void TDirectiveMenu::SetEditorText(QPlainTextEdit* memo, const QByteArray& text)
{
    const QList<QByteArray> lines = SplitLines(text);
    // The comparison is on the normalized form, so text that differs only in its line breaks
    // leaves the editor, its cursor and its undo history untouched.
    if (EditorText(memo) == JoinLinesCrLf(lines))
        return;
    const QString shown = QString::fromUtf8(lines.join('\n'));
    // Replacing through a cursor makes one undoable step, whereas setPlainText would clear the
    // undo history.
    QTextCursor cursor(memo->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(shown);
}

bool TDirectiveMenu::RebuildInto(QPlainTextEdit* memo, TSiteSettings& site, const QString& dataFolder, TAsk& ask)
{
    try {
        // If Rebuild throws, SetEditorText is never reached, so the editor keeps its text.
        SetEditorText(memo, Rebuild(site, dataFolder));
        return true;
    } catch (const std::exception& e) { // TFileError, TLineBreakInSetting
        ask.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Error"), MessageFlags::Error);
        return false;
    }
}

void TDirectiveMenu::addDirective(const QByteArray& directive)
{
    // Reads the editor's text, lets AddDirective edit it, and writes the result back through
    // SetEditorText.
    SetEditorText(m_memo, AddDirective(EditorText(m_memo), directive));
}

void TDirectiveMenu::toggleBrowsing(DirectoryBrowsing clicked)
{
    // The current m_browsing goes in along with the clicked choice. showMarks then sets both check
    // marks from it, so at most one is shown.
    SetEditorText(m_memo, ToggleDirectoryBrowsing(EditorText(m_memo), clicked, m_browsing));
    showMarks();
}

void TDirectiveMenu::showMarks()
{
    m_allowIndexes->setChecked(m_browsing == DirectoryBrowsing::Allow);
    m_denyIndexes->setChecked(m_browsing == DirectoryBrowsing::Deny);
}

void TDirectiveMenu::AllowIndexesClick() { toggleBrowsing(DirectoryBrowsing::Allow); }
void TDirectiveMenu::DenyIndexesClick() { toggleBrowsing(DirectoryBrowsing::Deny); }
void TDirectiveMenu::FancyIndexingClick() { addDirective(Directive::kFancyIndexing); }
void TDirectiveMenu::FancyIndexingFoldersFirstClick() { addDirective(Directive::kFancyIndexingFoldersFirst); }
void TDirectiveMenu::RedirectFolderClick() { addDirective(RedirectFolderExample()); }
void TDirectiveMenu::RedirectFileClick() { addDirective(RedirectFileExample()); }

void TDirectiveMenu::RedirectOnFailedPasswordClick()
{
    // No value means the box was cancelled, and the text stays unchanged.
    const std::optional<QString> url = m_ask.InputBox(QLatin1String(kErrorDocumentCaption),
                                                      QLatin1String(kErrorDocumentPrompt),
                                                      QLatin1String(kErrorDocumentInitialText));
    if (url)
        addDirective(ErrorDocumentDirective(url->toUtf8()));
}

void TDirectiveMenu::AllowDenyClick()
{
    // Each click opens a new window, parented to the page and deleted when it is closed.
    auto* window = new TfrmAllowDeny(m_parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// The rebuild itself is left to the owner through the signal.
void TDirectiveMenu::tbRecreateClick() { emit recreateRequested(); }

} // namespace bramik
