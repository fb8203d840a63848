/*
 * Builds the toolbar window from the owner's button list and settings and sends it state changes
 * by command id. One command id serves three ends: the click command, the text for label and
 * tooltip, and, counted from kEditCopy, the place in the picture strip. CreateToolbar subclasses
 * the control with ToolbarProc, which answers tooltip requests and destroys both image lists when
 * the window goes. The lists therefore belong to the window once the subclass is in place.
 */
#include "viewer/status_bar_win.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "core/texts.h"
#include "viewer/commands.h"
#include "viewer/settings.h"

namespace vistrel {
namespace {

constexpr int kToolbarId = 3;
constexpr UINT_PTR kToolbarSubclass = 1;
constexpr int kStripId = 118;
// Pictures in the strip, each kButtonImageSize wide. A command outside this range gets a button
// without a picture.
constexpr int kStripImages = 104;
constexpr int kButtonImageSize = 16;
// Pixels of exactly this color become transparent in the image list, so FadeToGrey must leave them
// alone.
constexpr COLORREF kStripBackground = RGB(255, 0, 255);
constexpr size_t kLongestLabel = 9;
constexpr size_t kLabelCut = 5;

// Names longer than 9 bytes keep their first 5 (up to the end of the
// character the 5th byte belongs to) and "...".
std::string ButtonLabel(const std::string& name) {
  // "Copy" stays as it is; "Rotate left", 11 bytes, becomes "Rotat...". Stepping by CharNextA
  // never splits a two-byte character.
  if (name.size() <= kLongestLabel) return name;
  const char* cut = name.c_str();
  while (static_cast<size_t>(cut - name.c_str()) < kLabelCut) cut = CharNextA(cut);
  return std::string(name.c_str(), cut) + "...";
}

// Serves both forms of the request, as the tooltip may ask in ANSI or in Unicode. The text goes
// into the structure's own buffer, since `name` is gone when this returns.
void FillTipText(LPARAM lParam, bool wide) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  std::string name = Text(static_cast<uint32_t>(header->idFrom));
  if (wide) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, info->szText, ARRAYSIZE(info->szText));
    // MultiByteToWideChar returns 0 when the text does not fit and then may leave no terminator,
    // so one is set at the end of the buffer.
    if (!length) info->szText[ARRAYSIZE(info->szText) - 1] = 0;
    info->lpszText = info->szText;
    // With no module, lpszText is taken as a pointer to text and not as a resource id.
    info->hinst = nullptr;
  } else {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    lstrcpynA(info->szText, name.c_str(), ARRAYSIZE(info->szText));
    info->lpszText = info->szText;
    info->hinst = nullptr;
  }
}

// Answers the tooltip's questions itself, so that the viewer need not, and
// frees the button images with the toolbar.
LRESULT CALLBACK ToolbarProc(HWND toolbar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  switch (message) {
    case WM_NOTIFY: {
      UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
      if (code == TTN_GETDISPINFOA || code == TTN_GETDISPINFOW) {
        FillTipText(lParam, code == TTN_GETDISPINFOW);
        return 0;
      }
      break;
    }
    case WM_NCDESTROY: {
      // Asked for before the default handling, which tears down the control and its record of the
      // list. Both lists are destroyed only afterwards, when the control no longer uses them.
      auto* faded = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETDISABLEDIMAGELIST, 0, 0));
      LRESULT result = DefSubclassProc(toolbar, message, wParam, lParam);
      ImageList_Destroy(reinterpret_cast<HIMAGELIST>(data));
      if (faded) ImageList_Destroy(faded);
      RemoveWindowSubclass(toolbar, ToolbarProc, kToolbarSubclass);
      return result;
    }
  }
  return DefSubclassProc(toolbar, message, wParam, lParam);
}

// Turns the strip's pictures into light grey ones, for disabled buttons:
// comctl32 would otherwise draw them as embossed outlines of their mask.
void FadeToGrey(HBITMAP strip) {
  DIBSECTION dib{};
  // GetObject fills a whole DIBSECTION only for a bitmap whose bits can be reached directly. Any
  // other bitmap, or another depth, is left unfaded.
  if (GetObjectA(strip, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 24) return;
  // GDI may still hold drawing calls for the bitmap; they must be done before its memory is
  // touched.
  GdiFlush();
  auto* row = static_cast<BYTE*>(dib.dsBm.bmBits);
  // Rows advance by bmWidthBytes, not by 3 * width, because each row is padded.
  for (LONG y = 0; y < dib.dsBm.bmHeight; ++y, row += dib.dsBm.bmWidthBytes) {
    for (BYTE* pixel = row; pixel < row + 3 * dib.dsBm.bmWidth; pixel += 3) {  // blue, green, red
      if (RGB(pixel[2], pixel[1], pixel[0]) == kStripBackground) continue;
      // The weights add up to 256, so the shift brings the sum back to 0-255. That range is then
      // squeezed into 144-240: black becomes 144, pure red (luminance 76) 172 and white 240.
      const int luminance = (pixel[0] * 29 + pixel[1] * 150 + pixel[2] * 77) >> 8;
      pixel[0] = pixel[1] = pixel[2] = static_cast<BYTE>(144 + luminance * 96 / 255);
    }
  }
}

// The strip as images for enabled buttons, or faded for disabled ones.
HIMAGELIST ButtonImages(bool faded) {
  // The caller owns the list. If the strip cannot be loaded, the list comes back without pictures.
  HIMAGELIST images = ImageList_Create(kButtonImageSize, kButtonImageSize, ILC_COLOR24 | ILC_MASK, kStripImages, 0);
  auto* strip = static_cast<HBITMAP>(
      LoadImageA(CoreModule(), MAKEINTRESOURCEA(kStripId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (strip && faded) FadeToGrey(strip);
  if (images && strip) ImageList_AddMasked(images, strip, kStripBackground);
  // The image list has its own copy of the pictures, so the bitmap is no longer needed.
  if (strip) DeleteObject(strip);
  return images;
}

}  // namespace

HWND CreateToolbar(HWND viewer, SettingsOwner owner) {
  const bool browser = owner == SettingsOwner::kBrowser;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  DWORD style = WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | CCS_TOP;
  if (GetSetting(browser ? Setting::kBrowserToolbarFlatStyle : Setting::kToolbarFlatStyle)) style |= TBSTYLE_FLAT;
  HWND toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", style, 0, 0, 0, 0, viewer,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolbarId)), CoreModule(),
                                 nullptr);
  if (!toolbar) return nullptr;
  HIMAGELIST images = ButtonImages(false);
  // From here on ToolbarProc frees the images. If it cannot be attached nobody else would, so the
  // list and the window are destroyed by hand.
  if (!SetWindowSubclass(toolbar, ToolbarProc, kToolbarSubclass, reinterpret_cast<DWORD_PTR>(images))) {
    ImageList_Destroy(images);
    DestroyWindow(toolbar);
    return nullptr;
  }
  // Tells the control which TBBUTTON layout is used; it must come before any button is added.
  SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageA(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  // No handle is kept here: ToolbarProc asks the toolbar for this list when the window is
  // destroyed.
  SendMessageA(toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(ButtonImages(true)));

  bool labelled = GetSetting(browser ? Setting::kBrowserToolbarText : Setting::kToolbarText) != 0;
  std::vector<TBBUTTON> buttons;
  for (int32_t item : ToolbarButtons(owner)) {
    TBBUTTON button{};
    if (item == kToolbarSeparator) {
      button.fsStyle = BTNS_SEP;
      buttons.push_back(button);
      continue;
    }
    // The strip follows the order of the command ids, so the first picture belongs to kEditCopy
    // and the last to kEditCopy + 103.
    int32_t image = item - kEditCopy;
    button.iBitmap = image >= 0 && image < kStripImages ? image : I_IMAGENONE;
    button.idCommand = item;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON;
    // Means no label; the name then appears only as the tooltip.
    button.iString = -1;
    if (labelled) {
      // The list of strings ends with an empty one.
      std::string label = ButtonLabel(Text(static_cast<uint32_t>(item))) + '\0';
      // The toolbar adds the string to its pool and returns its index, which is what the button
      // stores. The label can therefore go out of scope.
      button.iString = SendMessageA(toolbar, TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>(label.c_str()));
    }
    buttons.push_back(button);
  }
  SendMessageA(toolbar, TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  // The window was created with size 0, so it takes its real size only here, once buttons and
  // labels are known.
  SendMessageA(toolbar, TB_AUTOSIZE, 0, 0);
  return toolbar;
}

// Finds the button by its command id, not its position, so callers need not know the order of the
// list.
void SetButtonState(HWND toolbar, int32_t commandId, bool enabled) {
  SendMessageA(toolbar, TB_ENABLEBUTTON, commandId, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

// The buttons are plain ones that do not toggle when clicked, so a mark changes only through this
// message.
void SetButtonCheck(HWND toolbar, int32_t commandId, bool marked) {
  SendMessageA(toolbar, TB_CHECKBUTTON, commandId, MAKELPARAM(marked ? TRUE : FALSE, 0));
}

}  // namespace vistrel
