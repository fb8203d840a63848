/*
 * Keeps an ordered list of numbers in step with a list box whose rows can be dragged. `items` is
 * the master copy: each change edits it first, then Show refills the box and sets the selection.
 * Row numbers serve directly as indexes into `items`, so the box must not sort. The page calls
 * Create first, passes its commands and drag notifications to Command and Message, and calls
 * Release before the object goes away.
 */
#include "tools/ordered_list_win.h"

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <string>

#include "controls/controls.h"
#include "core/core_module_win.h"

namespace vistrel {

namespace {

constexpr int kAdd = 1095;
constexpr int kUp = 1098;
constexpr int kDown = 1099;
constexpr int kRemove = 1084;
constexpr int kResetAll = 1090;
constexpr char kListProperty[] = "VistrelOrderedList";

// A drag moves the page's copy along with the row.
void MoveItem(HWND list, int from, int to) {
  auto* ordered = static_cast<OrderedList*>(GetPropA(list, kListProperty));
  if (!ordered || from < 0 || to < 0 || static_cast<size_t>(from) >= ordered->items.size() ||
      static_cast<size_t>(to) >= ordered->items.size())
    return;
  const int32_t item = ordered->items[static_cast<size_t>(from)];
  // `to` is the row's final index: moving A from 0 to 2 in A B C D gives B C D, then B C A D.
  ordered->items.erase(ordered->items.begin() + from);
  ordered->items.insert(ordered->items.begin() + to, item);
  ordered->Show(to);
  // Setting the selection by message sends no notification, so the page is told here as if the
  // user had clicked.
  SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  PropSheet_Changed(GetParent(GetParent(list)), GetParent(list));
}

}  // namespace

void OrderedList::Create(HWND page, int id) {
  HWND placeholder = GetDlgItem(page, id);
  RECT box{};
  GetWindowRect(placeholder, &box);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&box), 2);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(placeholder, GWL_STYLE)) | WS_VSCROLL;
  const auto extended = static_cast<DWORD>(GetWindowLongPtrA(placeholder, GWL_EXSTYLE));
  const auto font = SendMessageA(placeholder, WM_GETFONT, 0, 0);
  // Position, styles and font must be read before this; the new box takes them over together with
  // the id.
  DestroyWindow(placeholder);
  list = CreateDragListBox(extended, "", style, box.left, box.top, box.right - box.left, box.bottom - box.top, page, id,
                           CoreModule(), nullptr);
  if (!list) return;
  SendMessageA(list, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  // MoveItem finds the object through this property, so it must not move in memory until Release.
  SetPropA(list, kListProperty, this);
  SetDragListMoveRoutine(list, MoveItem);
}

void OrderedList::Release() {
  if (list) RemovePropA(list, kListProperty);
}

void OrderedList::Take(std::span<const int32_t> source) {
  items.clear();
  for (int32_t item : source)
    if (!hidden || !hidden(item)) items.push_back(item);
}

void OrderedList::Show(int selected) {
  if (!list) return;
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (int32_t item : items) {
    const LPARAM data = rowData(item);
    const std::string text = rowText ? rowText(data) : std::string();
    // Without rowText the data value itself is passed in place of a string, which suits an
    // owner-drawn box that stores no strings.
    const auto row = SendMessageA(list, LB_ADDSTRING, 0, rowText ? reinterpret_cast<LPARAM>(text.c_str()) : data);
    if (row >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(row), data);
  }
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

int OrderedList::Selected() const {
  const auto row = list ? static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)) : -1;
  return row >= 0 && static_cast<size_t>(row) < items.size() ? row : -1;
}

void OrderedList::InsertAfterSelection(int32_t item, size_t capacity) {
  if (items.size() >= capacity) return;
  // With no selection this is 0, the front. The new item becomes selected, so repeated adds keep
  // their order.
  const int at = Selected() + 1;
  items.insert(items.begin() + at, item);
  Show(at);
}

bool OrderedList::MoveSelected(int step) {
  const int from = Selected(), to = from + step;
  if (from < 0 || to < 0 || static_cast<size_t>(to) >= items.size()) return false;
  std::swap(items[static_cast<size_t>(from)], items[static_cast<size_t>(to)]);
  Show(to);
  return true;
}

bool OrderedList::RemoveSelected() {
  const int at = Selected();
  if (at < 0) return false;
  items.erase(items.begin() + at);
  // Selects the item that moved up, or the new last one; removing the only item gives -1, no
  // selection.
  Show(std::min(at, static_cast<int>(items.size()) - 1));
  return true;
}

// No value means the id is not one of this list's; false means it was handled without a change.
std::optional<bool> OrderedList::Command(HWND page, int id, int code, int source, std::span<const int32_t> defaults,
                                         size_t capacity) {
  if (id == source || id == GetDlgCtrlID(list)) {
    if (code == LBN_SELCHANGE) EnableRemove(page);
    return false;
  }
  if (id != kAdd && id != kUp && id != kDown && id != kRemove && id != kResetAll) return std::nullopt;
  if (code != BN_CLICKED) return false;
  bool changed = true;
  switch (id) {
    case kAdd: {
      const LRESULT row = SendDlgItemMessageA(page, source, LB_GETCURSEL, 0, 0);
      if (row < 0) return false;
      InsertAfterSelection(
          static_cast<int32_t>(SendDlgItemMessageA(page, source, LB_GETITEMDATA, static_cast<WPARAM>(row), 0)), capacity);
      break;
    }
    case kUp: changed = MoveSelected(-1); break;
    case kDown: changed = MoveSelected(1); break;
    case kRemove: changed = RemoveSelected(); break;
    default:
      Take(defaults);
      Show(-1);
      break;
  }
  EnableRemove(page);
  return changed;
}

bool OrderedList::Message(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  LRESULT answer = 0;
  if (!HandleDragListNotification(page, message, wParam, lParam, answer)) return false;
  // A dialog procedure returns a message's real answer through DWLP_MSGRESULT; its own TRUE only
  // says handled.
  SetWindowLongPtrA(page, DWLP_MSGRESULT, answer);
  result = TRUE;
  return true;
}

void OrderedList::EnableRemove(HWND page) const { EnableWindow(GetDlgItem(page, kRemove), Selected() >= 0); }

}  // namespace vistrel
