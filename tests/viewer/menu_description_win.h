// A loaded menu written out as text, to compare menus in one assertion.
#pragma once

#include <windows.h>

#include <string>

namespace vistrel::test {

// "Popup{Item=id, -, ...}"; "!" after an item that is grayed, "*" after one
// that is checked.
inline std::string DescribeMenu(HMENU menu) {
  std::string description;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (i) description += ", ";
    char text[512] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (HMENU popup = GetSubMenu(menu, i)) {
      description += std::string(text) + "{" + DescribeMenu(popup) + "}";
      continue;
    }
    if (state & MF_SEPARATOR) {
      description += "-";
      continue;
    }
    description += std::string(text) + "=" + std::to_string(GetMenuItemID(menu, i));
    if (state & MF_GRAYED) description += "!";
    if (state & MF_CHECKED) description += "*";
  }
  return description;
}

}  // namespace vistrel::test
