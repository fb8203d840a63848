#include "viewer/language_win.h"

#include "viewer/settings_win.h"

namespace vistrel {

namespace {

// Control ids are 16-bit in dialog templates; a control without a text of
// its own has id 0xFFFF, which LoadText never finds.
uint32_t ControlId(HWND control) { return static_cast<uint32_t>(GetDlgCtrlID(control)); }

BOOL CALLBACK LocalizeChild(HWND child, LPARAM) {
  if (HFONT font = LanguageFont()) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  char text[kTextSize];
  if (LoadText(ControlId(child), text)) SetWindowTextA(child, text);
  return TRUE;
}

}  // namespace

void LocalizeWindow(HWND window, int dialogId) {
  char text[kTextSize];
  if (dialogId != 0 && LoadText(static_cast<uint32_t>(dialogId), text)) SetWindowTextA(window, text);
  EnumChildWindows(window, LocalizeChild, 0);
}

HMENU MenuTemplate(MenuSlot slot) {
  std::span<const uint8_t> bytes = MenuTemplateBytes(slot);
  if (bytes.empty()) return nullptr;
  return LoadMenuIndirectA(bytes.data());
}

}  // namespace vistrel
