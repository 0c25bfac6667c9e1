#pragma once
// The users page: the account grid of the current project with its filter bar, and the account
// commands the page's toolbar triggers.
#include "accounts/Project.h"
#include "base/Ask.h"
#include "base/Settings.h"

#include <QWidget>

namespace bramik {

class TUserListView : public QWidget {
    Q_OBJECT
public:
    TUserListView(TProject& project, TSettings& settings, TAsk& ask, QWidget* parent = nullptr);

public slots:
    void addUser();
    void editUser();
    void deleteUser();
    void clearUsers();
    void toggleSelected();
    void searchUsers();
    void refresh(); // after the project was opened or replaced

signals:
    void selectionChanged(int accountIndex); // -1 for none
    void listChanged();                     // after every change that sets the modified flag

private:
    TProject& m_project;
    TSettings& m_settings;
    TAsk& m_ask;
};

} // namespace bramik
