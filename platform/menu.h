#pragma once
// The popup-menu stand-in of music-player hosts. Linux has no system popup menu the
// engine could show inside a host's window, so a menu is a recorded list of items:
// TrackPopupMenuEx shows nothing and returns no selection unless a test injected one
// (the chosen command would then go to the owner window as its host expects).
// Main thread only.
#include "platform/types.h"

#include <QList>
#include <QString>

#include <functional>

using HMENU = uintptr_t; // 0: no menu
using BOOL = int;

namespace platform {

enum : UINT {
    TPM_CENTERALIGN = 0x0004,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};

struct SMenuItem {
    UINT id = 0;
    QString text;
};

HMENU CreatePopupMenu();
// Inserts the item before position (or at the end when position is past it).
bool InsertMenuItem(HMENU menu, UINT position, const SMenuItem& item);
// Items of a menu in order; empty for an unknown handle.
QList<SMenuItem> GetMenuItems(HMENU menu);
bool DestroyMenu(HMENU menu);
// Shows nothing; the result is the command id the injected chooser picks (0 when
// there is no chooser or it picks nothing).
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner);
// Tests: what TrackPopupMenuEx chooses (null: nothing).
void SetMenuChooser(std::function<UINT(HMENU menu, HWND owner)> chooser);
// Live menus (for leak checks in tests).
int GetMenuCount();

} // namespace platform
