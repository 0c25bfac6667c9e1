// The users page: the account grid, its filter bar and the account commands, driven as the
// operator drives them, with the scripted ask interface answering the questions.
#include "accounts/ui/TfrmEditUser.h"
#include "base/Trace.h"
#include "shell/TFilterHeader.h"
#include "shell/TUserListView.h"
#include "support/ScriptedAsk.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

using namespace bramik;

namespace {

// One account to put in a Page: the name becomes the user name, and the other fields are derived
// from it in the Page constructor.
struct Account {
    const char* name;
    const char* realName;
    bool enabled;
};

// The users page over a project of its own, shown in a window of its own.
struct Page {
    explicit Page(std::initializer_list<Account> accounts)
    {
        // Created values count up from here, one per account in order: 45000, 45001 and so on. The
        // Created sort test relies on each account having a distinct created value that rises with
        // its position.
        double created = 45000.0;
        for (const Account& a : accounts) {
            TUser u;
            u.setUserName(a.name);
            u.setPassword(QByteArray("pw-") + a.name);
            u.setRealName(a.realName);
            u.setEmail(QByteArray(a.name) + "@example.org");
            u.setNotes(QByteArray("notes of ") + a.name);
            u.enabled = a.enabled;
            u.created = created++;
            project.users.Append(u);
        }
        // The view keeps working on project, settings and ask, which are declared before view and
        // so are built before it and destroyed after it.
        view = std::make_unique<TUserListView>(project, settings, ask);
        view->resize(640, 360);
        // Looked up by object name. The header is cast to TFilterHeader because the filter boxes
        // and filter bar belong to it; if the cast failed, the later calls through header would
        // dereference null.
        lv = view->findChild<QTableView*>(QStringLiteral("lv"));
        header = qobject_cast<TFilterHeader*>(lv->horizontalHeader());
        // Every edit dialog the view opens comes here instead of to the operator. The call is
        // counted in dialogs, and fillDialog decides the result. With no fillDialog set, the
        // result is QDialog::Rejected, as if Cancel had been pressed.
        view->setDialogRunner([this](TfrmEditUser& dialog) {
            ++dialogs;
            return fillDialog ? fillDialog(dialog) : int(QDialog::Rejected);
        });
    }
    // Tests that click with the mouse or send key presses call this first and check its result,
    // since the input needs a shown, active window.
    bool showActive()
    {
        view->show();
        view->activateWindow();
        return QTest::qWaitForWindowActive(view.get());
    }

    // Reads column 1, the Username column, of every row the grid shows. This is the order after
    // filtering and sorting. listNames reads the order of the project's own list instead.
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < lv->model()->rowCount(); ++row)
            names << lv->model()->index(row, 1).data().toString();
        return names;
    }
    // User names in the project's list order; deleteUser and headerClickSorts compare this with
    // what is shown.
    QByteArrayList listNames() const
    {
        QByteArrayList names;
        for (int i = 0; i < project.users.Count(); ++i)
            names << project.users.Item(i).userName();
        return names;
    }
    // Row numbers are grid rows. Under a search they differ from the account's index in the
    // project list.
    void select(int row) { lv->selectRow(row); }
    // Turns the filter bar on and puts the whole text into the column's box with one setText call.
    // Typing it character by character is covered in searchToggleAndFilterBoxes.
    void search(int column, const QString& text)
    {
        view->setSearchOn(true);
        header->filterBox(column)->setText(text);
    }
    // Matches the exact action text, mnemonic ampersand included, among all actions under the
    // view, and returns the first match. qFatal does not return, so a missing entry ends the test
    // run instead of returning null.
    QAction* menuAction(const QString& text) const
    {
        for (QAction* a : view->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        qFatal("no menu entry %s", qPrintable(text));
    }
    // Clicks 5 pixels inside the left edge of the section, halfway down the header's viewport,
    // which is the label row. The filter bar lies below it, outside the viewport, as
    // filterBoxesStayUnderTheirColumns checks.
    void clickHeader(int column)
    {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->viewport()->height() / 2));
    }
    // Builds a style option like one for a checkable cell with text in column 0, so that the style
    // reports where the check indicator is drawn in that row. The click then lands on the centre
    // of the box rather than on the cell text.
    void clickCheckBox(int row)
    {
        QStyleOptionViewItem option;
        option.initFrom(lv);
        option.rect = lv->visualRect(lv->model()->index(row, 0));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = lv->model()->index(row, 0).data().toString();
        const QRect box = lv->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, lv);
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, box.center());
    }

    // The project whose users list the page shows and changes; tests read project.users to see the
    // effect of each command.
    TProject project;
    TSettings settings;
    // Answers the view's questions with whatever was queued through answer(), and records each
    // question in asked() for the tests to check.
    test::TScriptedAsk ask;
    std::unique_ptr<TUserListView> view;
    // Points into the view's own widgets and is not owned here.
    QTableView* lv = nullptr;
    TFilterHeader* header = nullptr;
    // Number of times the view opened an edit dialog through the runner.
    int dialogs = 0;
    // Set by a test before the command that opens the dialog. It receives the dialog, can read and
    // fill its controls, and returns the result the view gets back.
    std::function<int(TfrmEditUser&)> fillDialog;
};

// Finds a dialog control by object name, and stops the run with qFatal if it is missing, so
// callers can use the pointer directly.
template <typename T> T* control(QWidget& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Fills the user name and password and presses OK.
int pressOK(TfrmEditUser& dialog, const QString& userName)
{
    // The user name and password are entered before OK is clicked. addUser checks that OK starts
    // disabled in the add dialog.
    control<QLineEdit>(dialog, "edUsername")->setText(userName);
    control<QLineEdit>(dialog, "edPassword")->setText(QStringLiteral("secret"));
    control<QPushButton>(dialog, "btnOK")->click();
    // The dialog's result after the click is what the runner hands back to the view.
    return dialog.result();
}

} // namespace

// Each test builds its own Page, so no state carries over between tests. Each _data function
// supplies the rows for the test of the same name.
class TestUserListView : public QObject {
    Q_OBJECT
private slots:
    void gridShowsTheAccounts()
    {
        Page page { { "ann", "Ann A", true }, { "bob", "", false } };
        QAbstractItemModel* model = page.lv->model();
        const QStringList captions { "Account", "Username", "Password", "Real Name", "Email", "Created" };
        // Pixel widths, in the same column order as the captions.
        const int widths[] = { 56, 100, 100, 113, 125, 83 };
        QCOMPARE(model->columnCount(), 6);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), captions[c]);
            QCOMPARE(page.lv->columnWidth(c), widths[c]);
        }
        QCOMPARE(model->rowCount(), 2);
        // Expected cells of the second account, bob. He is disabled, so the Account column shows
        // "Off". His real name is empty, so that cell is empty. The Created column is formatted as
        // a short date in the current locale, so the test follows whatever locale it runs under.
        const QStringList second { "Off", "bob", "pw-bob", "", "bob@example.org",
                                   QLocale().toString(QDate(2023, 3, 16), QLocale::ShortFormat) };
        for (int c = 0; c < 6; ++c)
            QCOMPARE(model->index(1, c).data().toString(), second[c]);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("On"));
        QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        // Only the Account column carries a check state; the Username cell has none.
        QVERIFY(!model->index(0, 1).data(Qt::CheckStateRole).isValid());
        // Cells are never edited in place; changes go through the edit dialog or the toggle
        // command.
        QCOMPARE(page.lv->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // alwaysMakePass and newAccountsOn are the two settings the add dialog starts from. searching
    // puts a search result up first, and ok chooses OK or Cancel in the dialog.
    void addUser_data()
    {
        QTest::addColumn<bool>("alwaysMakePass");
        QTest::addColumn<bool>("newAccountsOn");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK, settings on") << true << true << false << true;
        QTest::newRow("OK, settings off") << false << false << false << true;
        QTest::newRow("OK while a search result is shown") << true << true << true << true;
        QTest::newRow("Cancel") << true << true << false << false;
        QTest::newRow("Cancel while searching: the search ends anyway") << true << true << true << false;
    }
    // Expects one dialog titled "Add New User". Its password is filled in only when alwaysMakePass
    // is set, and its access box follows newAccountsOn. OK starts disabled. Whichever button is
    // pressed, the search ends. Only OK adds "dan" and marks the list modified.
    void addUser()
    {
        QFETCH(bool, alwaysMakePass);
        QFETCH(bool, newAccountsOn);
        QFETCH(bool, searching);
        QFETCH(bool, ok);
        Page page { { "ann", "", true }, { "bob", "", true }, { "cid", "", true } };
        page.settings.alwaysMakePass = alwaysMakePass;
        page.settings.newAccountsOn = newAccountsOn;
        // With "b" in the Username box only bob is shown, so the test sees whether the new account
        // is hidden by the filter or the search ends.
        if (searching)
            page.search(1, QStringLiteral("b"));
        QSignalSpy changed(page.view.get(), &TUserListView::listChanged);
        // Trace is switched on and cleared just around addUser, so traceLines holds only what that
        // call wrote.
        setTraceEnabled(true);
        clearTrace();
        QString title;
        bool passwordGiven = false, checked = false, okEnabled = true;
        // Records the dialog as it first appears, before anything is typed, and then answers it.
        page.fillDialog = [&](TfrmEditUser& dialog) {
            title = dialog.windowTitle();
            passwordGiven = !control<QLineEdit>(dialog, "edPassword")->text().isEmpty();
            checked = control<QCheckBox>(dialog, "chkHasAccess")->isChecked();
            okEnabled = control<QPushButton>(dialog, "btnOK")->isEnabled();
            if (ok)
                return pressOK(dialog, QStringLiteral("dan"));
            control<QPushButton>(dialog, "btnCancel")->click();
            return dialog.result();
        };
        page.view->addUser();
        setTraceEnabled(false);

        QCOMPARE(page.dialogs, 1);
        QCOMPARE(title, QStringLiteral("Add New User"));
        QCOMPARE(passwordGiven, alwaysMakePass);
        QCOMPARE(checked, newAccountsOn);
        QVERIFY(!okEnabled);
        QVERIFY(traceLines().contains(QStringLiteral("adduser")));
        QVERIFY(!page.view->searchMode());
        QVERIFY(!page.view->searchAction()->isChecked());
        QVERIFY(!page.header->filterBarVisible());
        QCOMPARE(page.project.users.modified, ok);
        QCOMPARE(changed.size(), ok ? 1 : 0);
        if (ok) {
            QCOMPARE(page.shownNames(), QStringList({ "ann", "bob", "cid", "dan" }));
            // The new account is appended, so it is list index 3, after the three existing ones,
            // and it is the one left selected.
            QCOMPARE(page.view->selectedAccount(), 3);
            QCOMPARE(page.project.users.Item(3).enabled, newAccountsOn);
        } else {
            QCOMPARE(page.shownNames(), QStringList({ "ann", "bob", "cid" }));
        }
    }

    // "slot" calls editUser directly, "menu" triggers the context menu entry, and "double-click"
    // double-clicks the row's Password cell.
    void editUser_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("ok");
        QTest::newRow("toolbar, OK") << "slot" << false << true;
        QTest::newRow("toolbar, Cancel") << "slot" << false << false;
        QTest::newRow("double-click") << "double-click" << false << true;
        QTest::newRow("context menu") << "menu" << false << true;
        QTest::newRow("row of a search result") << "slot" << true << true;
    }
    // Every row edits account 2, cid, from grid row 2, or row 0 under the search. The dialog must
    // show the account's stored password. The real name is typed in both cases, so after Cancel it
    // must still be empty. The created value and the other accounts must stay as they were.
    void editUser()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, searching);
        QFETCH(bool, ok);
        Page page { { "ann", "", true }, { "bob", "", true }, { "cid", "", true } };
        QVERIFY(page.showActive());
        if (searching)
            page.search(1, QStringLiteral("c")); // one row: cid, account 2
        // "c" matches only cid among ann, bob and cid, so under the search cid is grid row 0.
        const int row = searching ? 0 : 2;
        page.select(row);
        QSignalSpy changed(page.view.get(), &TUserListView::listChanged);
        QSignalSpy selection(page.view.get(), &TUserListView::selectionChanged);
        const double created = page.project.users.Item(2).created;
        QString title, password;
        bool okEnabled = false;
        page.fillDialog = [&](TfrmEditUser& dialog) {
            title = dialog.windowTitle();
            password = control<QLineEdit>(dialog, "edPassword")->text();
            okEnabled = control<QPushButton>(dialog, "btnOK")->isEnabled();
            control<QLineEdit>(dialog, "edName")->setText(QStringLiteral("Cid Changed"));
            if (ok)
                return pressOK(dialog, QStringLiteral("cyd"));
            control<QPushButton>(dialog, "btnCancel")->click();
            return dialog.result();
        };
        if (trigger == "slot")
            page.view->editUser();
        else if (trigger == "menu")
            page.menuAction(QStringLiteral("&Edit User"))->trigger();
        else {
            // A single click on the cell comes first, as when the operator double-clicks a row.
            const QPoint cell = page.lv->visualRect(page.lv->model()->index(row, 2)).center();
            QTest::mouseClick(page.lv->viewport(), Qt::LeftButton, {}, cell);
            QTest::mouseDClick(page.lv->viewport(), Qt::LeftButton, {}, cell);
        }

        QCOMPARE(page.dialogs, 1);
        QCOMPARE(title, QStringLiteral("Edit cid"));
        QCOMPARE(password, QStringLiteral("pw-cid"));
        QVERIFY(okEnabled);
        QCOMPARE(page.project.users.Count(), 3);
        QCOMPARE(page.project.users.Item(2).userName(), ok ? QByteArray("cyd") : QByteArray("cid"));
        QCOMPARE(page.project.users.Item(2).realName(), ok ? QByteArray("Cid Changed") : QByteArray());
        QCOMPARE(page.project.users.Item(2).created, created);
        QCOMPARE(page.project.users.Item(1).userName(), QByteArray("bob"));
        QCOMPARE(page.project.users.modified, ok);
        QCOMPARE(changed.size(), ok ? 1 : 0);
        QCOMPARE(page.lv->model()->index(row, 1).data().toString(), ok ? QStringLiteral("cyd") : QStringLiteral("cid"));
        // The signal carries the account's index in the list, not its grid row: it is 2 even when
        // the search shows cid at row 0.
        if (ok) // the notes line is refreshed for the same account
            QCOMPARE(selection.last().at(0).toInt(), 2);
    }

    // With no row selected, every command does nothing: no dialog, no question, no change to the
    // list, and no change to the clipboard. Edit and Delete in the menu become enabled only once a
    // row is selected. selectionChanged carries the account index, or -1 once nothing is selected.
    void commandsNeedASelectedRow()
    {
        Page page { { "ann", "", true } };
        page.view->editUser();
        page.view->deleteUser();
        page.view->toggleSelected();
        // The clipboard is seeded first, so an unchanged clipboard can be told apart from an empty
        // copy.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        page.view->copyToClipboard(TUser::Password);
        QCOMPARE(page.dialogs, 0);
        QVERIFY(page.ask.asked().isEmpty());
        QCOMPARE(page.project.users.Count(), 1);
        QVERIFY(page.project.users.Item(0).enabled);
        QVERIFY(!page.project.users.modified);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(!page.menuAction(QStringLiteral("&Edit User"))->isEnabled());
        QVERIFY(!page.menuAction(QStringLiteral("&Delete User"))->isEnabled());

        QSignalSpy selection(page.view.get(), &TUserListView::selectionChanged);
        page.select(0);
        QCOMPARE(selection.size(), 1);
        QCOMPARE(selection.last().at(0).toInt(), 0);
        QVERIFY(page.menuAction(QStringLiteral("&Edit User"))->isEnabled());
        QVERIFY(page.menuAction(QStringLiteral("&Delete User"))->isEnabled());
        page.lv->clearSelection();
        QCOMPARE(selection.last().at(0).toInt(), -1);
    }

    // row is a grid row. The expected question puts the real name in parentheses only when the
    // account has one. remaining is the project's list afterwards, and shown is what the grid
    // shows afterwards.
    void deleteUser_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QByteArrayList>("remaining");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("real name in parentheses")
            << false << 0 << MessageResult::Ok << "Are you sure you want to delete ann (Ann Lee) ?"
            << QByteArrayList { "bob", "cid", "dan" } << QStringList { "bob", "cid", "dan" };
        QTest::newRow("no real name, no parentheses")
            << false << 1 << MessageResult::Ok << "Are you sure you want to delete bob ?"
            << QByteArrayList { "ann", "cid", "dan" } << QStringList { "ann", "cid", "dan" };
        QTest::newRow("Cancel keeps the account")
            << false << 1 << MessageResult::Cancel << "Are you sure you want to delete bob ?"
            << QByteArrayList { "ann", "bob", "cid", "dan" } << QStringList { "ann", "bob", "cid", "dan" };
        // Search "n": ann, dan. Row 1 is dan, account 3; the filter runs again afterwards.
        QTest::newRow("row of a search result")
            << true << 1 << MessageResult::Ok << "Are you sure you want to delete dan (Dan Dee) ?"
            << QByteArrayList { "ann", "bob", "cid" } << QStringList { "ann" };
        // Under the search, row 0 is ann, account 0. Once she is deleted, the filter runs again
        // and only dan is left to show.
        QTest::newRow("first row of a search result")
            << true << 0 << MessageResult::Ok << "Are you sure you want to delete ann (Ann Lee) ?"
            << QByteArrayList { "bob", "cid", "dan" } << QStringList { "dan" };
    }
    // The filter text is an upper case "N", yet it matches ann and dan, which makes the match
    // case-insensitive. After the question, the list and the grid are checked, and the search
    // stays on. An OK answer also clears the selection.
    void deleteUser()
    {
        QFETCH(bool, searching);
        QFETCH(int, row);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QByteArrayList, remaining);
        QFETCH(QStringList, shown);
        Page page { { "ann", "Ann Lee", true }, { "bob", "", true }, { "cid", "", true }, { "dan", "Dan Dee", true } };
        if (searching)
            page.search(1, QStringLiteral("N"));
        page.select(row);
        // Queued before the command so that the scripted ask returns it for the question.
        page.ask.answer(answer);
        QSignalSpy selection(page.view.get(), &TUserListView::selectionChanged);
        page.menuAction(QStringLiteral("&Delete User"))->trigger();

        QCOMPARE(page.ask.asked().size(), 1);
        QCOMPARE(page.ask.asked().front().text, question);
        QCOMPARE(page.ask.asked().front().caption, QStringLiteral("Delete"));
        QCOMPARE(page.ask.asked().front().flags, MessageFlags::Warning | 1); // OK and Cancel
        QCOMPARE(page.listNames(), remaining);
        QCOMPARE(page.shownNames(), shown);
        QCOMPARE(page.project.users.modified, answer == MessageResult::Ok);
        QCOMPARE(page.view->searchMode(), searching);
        if (answer == MessageResult::Ok)
            QCOMPARE(selection.last().at(0).toInt(), -1);
    }

    void clearUsers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("searching");
        QTest::newRow("OK") << MessageResult::Ok << false;
        QTest::newRow("OK while searching") << MessageResult::Ok << true;
        QTest::newRow("Cancel") << MessageResult::Cancel << false;
    }
    // Clearing asks under the caption "Confirm". An OK answer empties both the list and the grid
    // and marks the list modified, but leaves the project's file name as it was.
    void clearUsers()
    {
        QFETCH(int, answer);
        QFETCH(bool, searching);
        Page page { { "ann", "", true }, { "bob", "", true } };
        // A file name is set so the test can check that clearing the users keeps it.
        page.project.users.fileName = QStringLiteral("/somewhere/club.bpj");
        if (searching)
            page.search(1, QString());
        page.ask.answer(answer);
        QSignalSpy changed(page.view.get(), &TUserListView::listChanged);
        page.view->clearUsers();
        QCOMPARE(page.ask.asked().size(), 1);
        QCOMPARE(page.ask.asked().front().text, QStringLiteral("Are you sure you want to clear all users?"));
        QCOMPARE(page.ask.asked().front().caption, QStringLiteral("Confirm"));
        QCOMPARE(page.ask.asked().front().flags, MessageFlags::Warning | 1);
        const bool cleared = answer == MessageResult::Ok;
        QCOMPARE(page.project.users.Count(), cleared ? 0 : 2);
        QCOMPARE(page.lv->model()->rowCount(), cleared ? 0 : 2);
        QCOMPARE(page.project.users.modified, cleared);
        QCOMPARE(changed.size(), cleared ? 1 : 0);
        QCOMPARE(page.project.users.fileName, QStringLiteral("/somewhere/club.bpj"));
    }

    void checkBoxSwitchesTheShownAccount_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("searching");
        QTest::newRow("check box click") << "click" << false;
        QTest::newRow("check box click on a search result row") << "click" << true;
        QTest::newRow("toggle command on a search result row") << "command" << true;
    }
    // Runs two rounds on the same grid row 0. The first round must switch the account off and the
    // second must switch it back on, each time updating the On/Off text and emitting listChanged
    // once. Under the search the row is cid, account 2; otherwise it is ann, account 0.
    void checkBoxSwitchesTheShownAccount()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, searching);
        Page page { { "ann", "", true }, { "bob", "", false }, { "cid", "", true } };
        QVERIFY(page.showActive());
        if (searching)
            page.search(1, QStringLiteral("c")); // row 0 shows cid, account 2
        const int account = searching ? 2 : 0;
        QSignalSpy changed(page.view.get(), &TUserListView::listChanged);
        for (int round = 1; round <= 2; ++round) {
            if (trigger == "click") {
                page.clickCheckBox(0);
            } else {
                page.select(0);
                page.view->toggleSelected();
            }
            // Both target accounts start enabled, so the first round switches them off.
            const bool on = round == 2;
            QCOMPARE(page.project.users.Item(account).enabled, on);
            QCOMPARE(page.lv->model()->index(0, 0).data().toString(), on ? QStringLiteral("On") : QStringLiteral("Off"));
            QCOMPARE(changed.size(), round);
        }
        QVERIFY(page.project.users.modified);
        // The other accounts are as they were.
        QVERIFY(page.project.users.Item(searching ? 0 : 2).enabled);
        QVERIFY(!page.project.users.Item(1).enabled);
    }

    void copyToClipboard_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("copied");
        QTest::newRow("Username") << "Username" << "cid";
        QTest::newRow("Password") << "Password" << "pw-cid";
        QTest::newRow("Real Name") << "Real Name" << "Cid \u00c7elik";
        QTest::newRow("Email") << "Email" << "cid@example.org";
    }
    // The search "ci" leaves only account 1 at row 0, so the copy has to take its values from the
    // account behind that row. Copying must not mark the list modified.
    void copyToClipboard()
    {
        QFETCH(QString, entry);
        QFETCH(QString, copied);
        Page page { { "ann", "Ann", true }, { "cid", "Cid \xC3\x87" "elik", true } };
        page.search(1, QStringLiteral("ci")); // row 0 shows account 1
        page.select(0);
        auto* copyMenu = page.view->findChild<QMenu*>(QStringLiteral("mnuCopy"));
        QVERIFY(copyMenu);
        QCOMPARE(copyMenu->title(), QStringLiteral("Copy to Clipboard"));
        QAction* action = nullptr;
        // The entry is chosen by its exact text; if several matched, the last would win.
        for (QAction* a : copyMenu->actions())
            if (a->text() == entry)
                action = a;
        QVERIFY(action);
        action->trigger();
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QVERIFY(!page.project.users.modified);
    }

    // Ctrl+F in the grid turns the search on and shows all six boxes, but searchMode stays false
    // until a filter has run. Typing "aN" sends two status texts for each character. The match is
    // case-insensitive, so "aN" shows ann and dANa. The same key presses or searchUsers turn it
    // off again.
    void searchToggleAndFilterBoxes()
    {
        Page page { { "ann", "", true }, { "Bob", "", true }, { "dANa", "", true }, { "cid", "", true } };
        QVERIFY(page.showActive());
        QSignalSpy status(page.view.get(), &TUserListView::statusTextChanged);
        QVERIFY(!page.header->filterBarVisible());
        QTest::keyClick(page.lv, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(page.view->searchAction()->isChecked());
        QVERIFY(page.header->filterBarVisible());
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Enter text in a column to search.."));
        QVERIFY(!page.view->searchMode()); // no filter has run yet
        QCOMPARE(page.lv->model()->rowCount(), 4);
        for (int c = 0; c < 6; ++c)
            QVERIFY(page.header->filterBox(c)->isVisible());

        status.clear();
        // keyClicks types one character at a time, so the filter runs after "a" and again after
        // "aN".
        QTest::keyClicks(page.header->filterBox(1), "aN");
        QStringList texts;
        for (const QList<QVariant>& signal : status)
            texts << signal.at(0).toString();
        QCOMPARE(texts, QStringList({ "Filtering Username column for: a", "Filtering Column 1 (Username)",
                                      "Filtering Username column for: aN", "Filtering Column 1 (Username)" }));
        QVERIFY(page.view->searchMode());
        QCOMPARE(page.shownNames(), QStringList({ "ann", "dANa" }));

        // Only the column filtered last decides.
        page.header->filterBox(2)->setText(QStringLiteral("B"));
        // Passwords are "pw-" plus the name, so "B" in the Password box matches only Bob's, even
        // with "aN" still in the Username box.
        QCOMPARE(page.shownNames(), QStringList({ "Bob" }));
        page.header->filterBox(0)->setText(QStringLiteral("On"));
        QCOMPARE(page.shownNames(), QStringList());

        // An empty box shows every account, and the search goes on.
        page.header->filterBox(0)->clear();
        QCOMPARE(page.shownNames(), QStringList({ "ann", "Bob", "dANa", "cid" }));
        QVERIFY(page.view->searchMode());

        page.header->filterBox(1)->setText(QStringLiteral("c"));
        QCOMPARE(page.shownNames(), QStringList({ "cid" }));
        page.view->searchUsers(); // the toolbar button again
        QVERIFY(!page.view->searchAction()->isChecked());
        QVERIFY(!page.header->filterBarVisible());
        QVERIFY(!page.view->searchMode());
        for (int c = 0; c < 6; ++c)
            QVERIFY(page.header->filterBox(c)->text().isEmpty());
        QCOMPARE(page.shownNames(), QStringList({ "ann", "Bob", "dANa", "cid" }));
    }

    // A narrow window and a sideways scroll offset the sections from their default places. Each
    // filter box must follow its section's position and width, lie below the label row and inside
    // the header, and push the rows down. With the search off, the header is only as tall as its
    // label row.
    void filterBoxesStayUnderTheirColumns()
    {
        Page page { { "ann", "", true } };
        page.view->resize(300, 200); // narrower than the columns: the grid scrolls sideways
        QVERIFY(page.showActive());
        page.view->setSearchOn(true);
        // Widening a column makes the width check cover a changed section, not only the default
        // sizes.
        page.lv->setColumnWidth(1, 160);
        page.lv->horizontalScrollBar()->setValue(page.lv->horizontalScrollBar()->maximum());
        QVERIFY(page.lv->horizontalScrollBar()->value() > 0);
        const int labelsBottom = page.header->viewport()->geometry().bottom();
        for (int c = 0; c < 6; ++c) {
            const QLineEdit* box = page.header->filterBox(c);
            QCOMPARE(box->x(), page.header->sectionViewportPosition(c));
            QCOMPARE(box->width(), page.header->sectionSize(c));
            QVERIFY(box->y() > labelsBottom);
            QVERIFY(box->geometry().bottom() < page.header->height());
        }
        // The rows begin below the filter bar.
        QVERIFY(page.lv->viewport()->geometry().top() >= page.header->geometry().bottom());
        page.view->setSearchOn(false);
        QCOMPARE(page.header->height(), page.header->viewport()->height());
    }

    // The accounts are listed cid, ann, Bob and dan, created in that order, with Bob and dan
    // disabled. Sorting reorders the project's list itself, so listed matches shown unless a
    // search hides rows. For example, sorting the Account column with disabled first gives Bob,
    // dan, cid, ann: within each group the list order is kept.
    void headerClickSorts_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QByteArrayList>("listed");
        QTest::newRow("Username: A to Z") << QList<int> { 1 } << false << QStringList { "ann", "Bob", "cid", "dan" }
                                          << QByteArrayList { "ann", "Bob", "cid", "dan" };
        QTest::newRow("Username twice: Z to A") << QList<int> { 1, 1 } << false << QStringList { "dan", "cid", "Bob", "ann" }
                                                << QByteArrayList { "dan", "cid", "Bob", "ann" };
        QTest::newRow("Created: newest first") << QList<int> { 5 } << false << QStringList { "dan", "Bob", "ann", "cid" }
                                               << QByteArrayList { "dan", "Bob", "ann", "cid" };
        QTest::newRow("Account twice: disabled first") << QList<int> { 0, 0 } << false
                                                       << QStringList { "Bob", "dan", "cid", "ann" }
                                                       << QByteArrayList { "Bob", "dan", "cid", "ann" };
        // The search result keeps matching the filter shown in its box.
        QTest::newRow("Username Z to A under a search") << QList<int> { 1, 1 } << true << QStringList { "dan", "ann" }
                                                        << QByteArrayList { "dan", "cid", "Bob", "ann" };
    }
    // A header click sorts without marking the list modified and keeps the search in whatever
    // state it was.
    void headerClickSorts()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(bool, searching);
        QFETCH(QStringList, shown);
        QFETCH(QByteArrayList, listed);
        Page page { { "cid", "", true }, { "ann", "", true }, { "Bob", "", false }, { "dan", "", false } };
        QVERIFY(page.showActive());
        if (searching)
            page.search(1, QStringLiteral("n"));
        for (int column : clicks)
            page.clickHeader(column);
        QCOMPARE(page.shownNames(), shown);
        QCOMPARE(page.listNames(), listed);
        QCOMPARE(page.view->searchMode(), searching);
        QVERIFY(!page.project.users.modified);
    }

    // While a search result is up, the list may change under it; each row must still show an
    // existing account that matches the filter, and never one that is gone.
    void searchResultFollowsTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("delete") << "delete" << QStringList { "dan" };
        QTest::newRow("clear") << "clear" << QStringList {};
        QTest::newRow("open another project") << "open" << QStringList { "nina", "ian" };
    }
    // Starts with "n" in the Username box, showing ann and dan, then changes the list under it.
    // Afterwards the search must still be on with its text kept, and every shown row must map,
    // through selectedAccount, to an existing account whose name is in that row.
    void searchResultFollowsTheList()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, shown);
        test::TTestFolders folders;
        Page page { { "ann", "", true }, { "bob", "", true }, { "cid", "", true }, { "dan", "", true } };
        page.search(1, QStringLiteral("n"));
        QCOMPARE(page.shownNames(), QStringList({ "ann", "dan" }));
        if (change == "delete") {
            page.select(0);
            page.ask.answer(MessageResult::Ok);
            page.view->deleteUser();
        } else if (change == "clear") {
            page.ask.answer(MessageResult::Ok);
            page.view->clearUsers();
        } else {
            // Of zed, nina and ian, only nina and ian contain "n", which is the expected result
            // after opening.
            const QString path = folders.path(QStringLiteral("other.bpj"));
            TProject other;
            for (const char* name : { "zed", "nina", "ian" }) {
                TUser u;
                u.setUserName(name);
                u.setPassword("pw");
                other.users.Append(u);
            }
            // The other project is saved to a file and opened into the Page's own project, so the
            // list the view holds is replaced beneath it. refresh then makes the view read it
            // again.
            other.SaveProject(path);
            page.project.OpenProject(path);
            page.view->refresh();
        }
        QVERIFY(page.view->searchMode());
        QCOMPARE(page.header->filterBox(1)->text(), QStringLiteral("n"));
        QCOMPARE(page.shownNames(), shown);
        // Selecting each row in turn checks the row-to-account mapping, not just the shown text.
        for (int row = 0; row < page.lv->model()->rowCount(); ++row) {
            page.select(row);
            const int account = page.view->selectedAccount();
            QVERIFY(account >= 0 && account < page.project.users.Count());
            QCOMPARE(QString::fromUtf8(page.project.users.Item(account).userName()), shown[row]);
        }
    }
};

// The test class is declared in this source file, so its moc output is included here for Q_OBJECT
// to link.
QTEST_MAIN(TestUserListView)
#include "tst_userlistview.moc"
