// The free-rotation dialog (109): direction, angle and the background of the
// corners the turned picture leaves, then every frame of the page turned.
#include <windows.h>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/errors.h"
#include "processing/frames.h"
#include "processing/geometry.h"
#include "tools/image_dialogs_win.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/palette_editor_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

// CheckRadioButton below is given ranges of these ids, 1016 to 1017 for the direction and 1018 to
// 1021 for the angle, so each group must stay consecutive with no other control's id in between.
constexpr int kRightButton = 1016;
constexpr int kLeftButton = 1017;
constexpr int k90Button = 1018;
constexpr int k180Button = 1019;
constexpr int k270Button = 1020;
constexpr int kFreeButton = 1021;
constexpr int kAngleEdit = 1022;
constexpr int kBackgroundButton = 1023;
constexpr int kStartAngle = 45;

struct RotateDialog {
  const Image* image;   // the current page
  int32_t angle = kStartAngle;
  // A palette index when the image has at most 8 bits per pixel, otherwise a colour as 0xRRGGBB.
  uint32_t background = 0;  // a raw pixel value of the image
};

bool Indexed(const Image* image) { return GetBitCount(image) <= 8; }

// Color keeps red in bits 16 to 23 while a COLORREF keeps it in the lowest byte, so the channels
// are taken apart and repacked: 0xFF8000 becomes RGB(255, 128, 0), which is 0x000080FF.
COLORREF ShownColor(const RotateDialog& rotate) {
  const Color color = Indexed(rotate.image) ? ColorOfValue(rotate.image, rotate.background) : rotate.background;
  return RGB(color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF);
}

void PickBackground(HWND dialog, RotateDialog& rotate) {
  if (Indexed(rotate.image)) {
    // The table is a local copy of the palette; what comes back from the editor is just the index.
    ColorTable table{};
    table.count = static_cast<int32_t>(PaletteSizeOf(rotate.image));
    GetPalette(rotate.image, table.colors);
    const PaletteEditorRequest request{static_cast<int32_t>(rotate.background), nullptr, -1, &table,
                                       kPaletteChoose | kPaletteInitialSelected};
    const int32_t index = EditPalette(dialog, &table, &request);
    // A negative result leaves both the background and the button as they were.
    if (index < 0) return;
    rotate.background = static_cast<uint32_t>(index);
  } else {
    HWND button = GetDlgItem(dialog, kBackgroundButton);
    if (!PickColorButtonColor(button)) return;
    const COLORREF chosen = GetColorButtonColor(button);
    // The reverse of ShownColor: red goes back to the high byte.
    rotate.background = uint32_t{GetRValue(chosen)} << 16 | uint32_t{GetGValue(chosen)} << 8 | GetBValue(chosen);
  }
  SetColorButtonColor(GetDlgItem(dialog, kBackgroundButton), ShownColor(rotate));
}

// Typed angles may be negative, and GetDlgItemInt yields 0 for text it cannot read, so such an
// entry means an angle of 0.
int32_t ChosenAngle(HWND dialog) {
  int32_t angle = 0;
  if (IsDlgButtonChecked(dialog, kFreeButton) == BST_CHECKED) {
    BOOL read = FALSE;
    angle = static_cast<int32_t>(GetDlgItemInt(dialog, kAngleEdit, &read, TRUE));
  } else if (IsDlgButtonChecked(dialog, k270Button) == BST_CHECKED) {
    angle = 270;
  } else if (IsDlgButtonChecked(dialog, k180Button) == BST_CHECKED) {
    angle = 180;
  } else if (IsDlgButtonChecked(dialog, k90Button) == BST_CHECKED) {
    angle = 90;
  }
  // Turning right is a negative angle: 90 becomes -90, and a typed -30 becomes 30.
  return IsDlgButtonChecked(dialog, kRightButton) == BST_CHECKED ? -angle : angle;
}

INT_PTR CALLBACK RotateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* rotate = DialogRecord<RotateDialog>(dialog, message, lParam);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG delivers the record, so
  // a null record has to be expected here.
  if (!rotate) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      LocalizeWindow(dialog, kRotateDialog);
      CheckRadioButton(dialog, kRightButton, kLeftButton, kLeftButton);
      CheckRadioButton(dialog, k90Button, kFreeButton, kFreeButton);
      SetDlgItemInt(dialog, kAngleEdit, kStartAngle, TRUE);
      MakeColorButton(GetDlgItem(dialog, kBackgroundButton), ShownColor(*rotate));
      return TRUE;
    case WM_DRAWITEM:
      if (wParam != kBackgroundButton) return FALSE;
      DrawColorButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    // The button still exists at this point, because a parent receives WM_DESTROY before its
    // children are destroyed.
    case WM_DESTROY: FreeColorButton(GetDlgItem(dialog, kBackgroundButton)); return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kFreeButton: SetFocus(GetDlgItem(dialog, kAngleEdit)); return TRUE;
        case kBackgroundButton: PickBackground(dialog, *rotate); return TRUE;
        case IDOK:
          // Read while the controls still exist; the record belongs to RotateCurrentPage, which
          // uses the angle after the dialog has closed.
          rotate->angle = ChosenAngle(dialog);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

bool RotateCurrentPage(ViewerState& state) {
  if (!state.page) return false;
  RotateDialog rotate{state.page};
  if (DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kRotateDialog), state.window, RotateProc,
                      reinterpret_cast<LPARAM>(&rotate)) != IDOK)
    return false;
  // The lambda builds a fresh request per call, so an error value left by one frame does not carry
  // over to the next.
  return RebuildCurrentPage(state, [&](const Image* frame) {
           RotateRequest request{rotate.background, kErrorNone};
           return RotateFree(frame, rotate.angle, &request, kRotateOneFrame);
         }) != 0;
}

}  // namespace vistrel
