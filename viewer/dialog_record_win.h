// The record a dialog procedure works on: the creation parameter, kept in the
// dialog at WM_INITDIALOG and fetched for every later message.
#pragma once

#include <windows.h>

namespace vistrel {

// None before WM_INITDIALOG.
template <typename Record>
Record* DialogRecord(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  return reinterpret_cast<Record*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

}  // namespace vistrel
