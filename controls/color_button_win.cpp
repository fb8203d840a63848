// The colour button: an owner-drawn push button filled with its colour that
// opens the colour dialog.
#include <windows.h>
#include <commdlg.h>

#include <array>
#include <memory>

#include "controls/controls.h"
#include "controls/controls_internal_win.h"

namespace vistrel {

namespace {

struct ColorButtonState {
  COLORREF color = 0;
  uint32_t spare = 0;
  std::array<COLORREF, 16> customColors{};
};

ColorButtonState* StateOf(HWND button) { return controls::StateOf<ColorButtonState>(button); }

}  // namespace

bool MakeColorButton(HWND button, COLORREF color) {
  if (!button || StateOf(button)) return false;
  auto state = std::make_unique<ColorButtonState>();
  state->color = color;
  state->customColors.fill(RGB(255, 255, 255));
  const LONG_PTR style = GetWindowLongPtrA(button, GWL_STYLE);
  SetWindowLongPtrA(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
  controls::AttachState(button, std::move(state));
  InvalidateRect(button, nullptr, TRUE);
  return true;
}

COLORREF GetColorButtonColor(HWND button) {
  const ColorButtonState* state = StateOf(button);
  return state ? state->color : 0;
}

void SetColorButtonColor(HWND button, COLORREF color) {
  ColorButtonState* state = StateOf(button);
  if (!state) return;
  state->color = color;
  InvalidateRect(button, nullptr, TRUE);
}

void DrawColorButton(const DRAWITEMSTRUCT& item) {
  const ColorButtonState* state = StateOf(item.hwndItem);
  RECT frame = item.rcItem;
  DrawFrameControl(item.hDC, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | ((item.itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
  RECT inner{item.rcItem.left + 2, item.rcItem.top + 2, item.rcItem.right - 3, item.rcItem.bottom - 3};
  if (state) {
    HBRUSH brush = CreateSolidBrush(state->color);
    FillRect(item.hDC, &inner, brush);
    DeleteObject(brush);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &inner);
}

bool PickColor(HWND owner, COLORREF& color, std::span<COLORREF, 16> customColors) {
  CHOOSECOLORA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.rgbResult = color;
  dialog.lpCustColors = customColors.data();
  dialog.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (!ChooseColorA(&dialog)) return false;
  color = dialog.rgbResult;
  return true;
}

bool PickColorButtonColor(HWND button) {
  ColorButtonState* state = StateOf(button);
  if (!state || !PickColor(GetParent(button), state->color, state->customColors)) return false;
  InvalidateRect(button, nullptr, TRUE);
  return true;
}

void FreeColorButton(HWND button) { controls::DetachState<ColorButtonState>(button); }

}  // namespace vistrel
