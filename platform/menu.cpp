/*
 * Keeps popup menus as item lists in one map keyed by handle; handles count up from 1, so 0 is
 * never issued and none is reused.
 */
#include "platform/menu.h"

#include <QList>
#include <map>

namespace platform {

namespace {

std::map<HMENU, QList<SMenuItem>>& Menus()
{
    static std::map<HMENU, QList<SMenuItem>> menus;
    return menus;
}

HMENU g_NextMenu = 1;
std::function<UINT(HMENU, HWND)> g_Chooser;

} // namespace

HMENU CreatePopupMenu()
{
    const HMENU menu = g_NextMenu++;
    // Creates the empty item list, so the handle stays live until DestroyMenu.
    Menus()[menu];
    return menu;
}

bool InsertMenuItem(HMENU menu, UINT position, const SMenuItem& item)
{
    auto it = Menus().find(menu);
    if (it == Menus().end())
        return false;
    QList<SMenuItem>& items = it->second;
    // Positions past the end append: with 3 items, position 10 inserts at 3.
    const int at = position > UINT(items.size()) ? items.size() : int(position);
    items.insert(at, item);
    return true;
}

QList<SMenuItem> GetMenuItems(HMENU menu)
{
    auto it = Menus().find(menu);
    return it == Menus().end() ? QList<SMenuItem>() : it->second;
}

bool DestroyMenu(HMENU menu)
{
    return Menus().erase(menu) > 0;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT, int, int, HWND owner)
{
    // Flags and coordinates are ignored; an unknown handle returns 0 without asking the chooser.
    if (Menus().find(menu) == Menus().end())
        return 0;
    return g_Chooser ? BOOL(g_Chooser(menu, owner)) : 0;
}

void SetMenuChooser(std::function<UINT(HMENU, HWND)> chooser)
{
    g_Chooser = std::move(chooser);
}

int GetMenuCount()
{
    return int(Menus().size());
}

} // namespace platform
