#include "shell/TUserListView.h"

namespace bramik {

TUserListView::TUserListView(TProject& project, TSettings& settings, TAsk& ask, QWidget* parent)
    : QWidget(parent)
    , m_project(project)
    , m_settings(settings)
    , m_ask(ask)
{
}

// The commands arrive with the grid.
void TUserListView::addUser() {}
void TUserListView::editUser() {}
void TUserListView::deleteUser() {}
void TUserListView::clearUsers() {}
void TUserListView::toggleSelected() {}
void TUserListView::searchUsers() {}
void TUserListView::refresh() {}

} // namespace bramik
