// The hot-key edit, which shows the key pressed in it with its modifiers, and
// the text of a key as the keyboard names it.
#include <windows.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "controls/controls.h"
#include "controls/controls_internal_win.h"

namespace vistrel {

namespace {

struct HotKeyEditState {
  ShortcutItem key{};
  WNDPROC previous = nullptr;
};

HotKeyEditState* StateOf(HWND edit) { return controls::StateOf<HotKeyEditState>(edit); }

bool IsExtendedKey(uint16_t key) {
  return (key >= VK_PRIOR && key <= VK_DELETE) || key == VK_APPS || key == VK_DIVIDE || key == VK_NUMLOCK;
}

std::string KeyName(uint16_t key) {
  if (key == VK_CLEAR) return "Clear";
  if (key == VK_PAUSE) return "Pause";
  LONG keyData = static_cast<LONG>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
  if (IsExtendedKey(key)) keyData |= 1L << 24;
  std::array<char, 64> name{};
  if (GetKeyNameTextA(keyData, name.data(), static_cast<int>(name.size())) > 0) return name.data();
  // Keys without a scan code keep their number.
  std::snprintf(name.data(), name.size(), "#%u", key);
  return name.data();
}

void Show(HWND edit, HotKeyEditState& state, const ShortcutItem& key) {
  state.key = key;
  std::array<char, 128> text{};
  SetWindowTextA(edit, KeyText(key, text, 0));
}

LRESULT CALLBACK HotKeyEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  HotKeyEditState* state = StateOf(edit);
  if (!state) return DefWindowProcA(edit, message, wParam, lParam);
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_CHAR:
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (wParam == VK_SHIFT || wParam == VK_CONTROL || wParam == VK_MENU) return 0;
      ShortcutItem key{};
      key.key = static_cast<uint16_t>(wParam);
      key.flags = kShortcutVirtualKey | kShortcutNoMenuFlash;
      if (GetKeyState(VK_CONTROL) < 0) key.flags |= kShortcutCtrl;
      if (GetKeyState(VK_MENU) < 0) key.flags |= kShortcutAlt;
      if (GetKeyState(VK_SHIFT) < 0) key.flags |= kShortcutShift;
      Show(edit, *state, key);
      SendMessageA(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), 0), reinterpret_cast<LPARAM>(edit));
      return 0;
    }
    default:
      return CallWindowProcA(state->previous, edit, message, wParam, lParam);
  }
}

}  // namespace

bool MakeHotKeyEdit(HWND edit) {
  if (!edit || StateOf(edit)) return false;
  auto state = std::make_unique<HotKeyEditState>();
  HotKeyEditState& attached = *state;
  controls::AttachState(edit, std::move(state));
  attached.previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HotKeyEditProc)));
  return true;
}

ShortcutItem GetHotKeyEditKey(HWND edit) {
  const HotKeyEditState* state = StateOf(edit);
  return state ? state->key : ShortcutItem{};
}

void SetHotKeyEditKey(HWND edit, const ShortcutItem& key) {
  if (HotKeyEditState* state = StateOf(edit)) Show(edit, *state, key);
}

void UndoHotKeyEdit(HWND edit) {
  HotKeyEditState* state = StateOf(edit);
  if (!state) return;
  SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state->previous));
  controls::DetachState<HotKeyEditState>(edit);
}

const char* KeyText(const ShortcutItem& key, std::span<char> text, uint32_t options) {
  if (text.empty()) return "";
  const char* joint = (options & kKeyTextShort) ? "+" : " + ";
  std::string result;
  for (auto [flag, modifier] : {std::pair{kShortcutCtrl, VK_CONTROL}, std::pair{kShortcutAlt, VK_MENU},
                                std::pair{kShortcutShift, VK_SHIFT}})
    if (key.flags & flag) result += KeyName(static_cast<uint16_t>(modifier)) + joint;
  result += KeyName(key.key);
  const size_t length = std::min(result.size(), text.size() - 1);
  std::memcpy(text.data(), result.data(), length);
  text[length] = '\0';
  return text.data();
}

}  // namespace vistrel
