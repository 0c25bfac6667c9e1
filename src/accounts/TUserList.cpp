/*
 * Looks up accounts by exact user name, searching from the end so the last match wins, and sorts
 * the list stably.
 */
#include "accounts/TUserList.h"

#include <algorithm>

namespace bramik {

int TUserList::IndexOfName(const QByteArray& name) const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (m_items[static_cast<size_t>(i)].userName() == name)
            return i;
    return -1;
}

TUser* TUserList::FindByName(const QByteArray& name)
{
    const int index = IndexOfName(name);
    // The pointer stays valid only until the list next gains or loses an account.
    return index < 0 ? nullptr : &m_items[static_cast<size_t>(index)];
}

void TUserList::Sort(const std::function<bool(const TUser&, const TUser&)>& less)
{
    // Being stable, the sort keeps accounts that compare equal in their current order.
    std::stable_sort(m_items.begin(), m_items.end(), less);
}

} // namespace bramik
