// The ordered lists of the toolbar and status-bar pages: a page's copy of
// a settings list shown in a drag list box, with insert after the
// selection, up, down, remove, reset and dragging. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vistrel {

struct OrderedList {
  HWND list = nullptr;
  std::vector<int32_t> items;
  // The item data a row shows for an item; rows are in item order.
  std::function<LPARAM(int32_t item)> rowData;
  // The text of a row's item data, for lists that are not owner-drawn.
  std::function<std::string(LPARAM data)> rowText;

  // Items Take leaves out; none keeps all.
  std::function<bool(int32_t item)> hidden;

  // Replaces the template's list `id` by a drag list box with its styles
  // and a vertical scroll bar.
  void Create(HWND page, int id);
  void Release();
  void Take(std::span<const int32_t> source);
  void Show(int selected);
  int Selected() const;
  // After the selected item, at the top when none is selected.
  void InsertAfterSelection(int32_t item, size_t capacity);
  // Swaps the selected item with the one `step` (-1 or +1) away; false at an end.
  bool MoveSelected(int step);
  bool RemoveSelected();

  // The page's buttons for the list: "&Add" (the item selected in the list
  // `source`), "&Up", "&Down", "&Remove" (enabled while an item is
  // selected) and "Re&set all" (`defaults`). Whether the message was a
  // change; none for other controls.
  std::optional<bool> Command(HWND page, int id, int code, int source, std::span<const int32_t> defaults,
                              size_t capacity);
  // The drag notifications; true when `message` was one, with the dialog's answer in `result`.
  bool Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
  void EnableRemove(HWND page) const;
};

}  // namespace vistrel
