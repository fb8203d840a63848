// The filter browser (128): each named convolution filter previewed on a
// 24-bit copy of the page's first frame, then the chosen one applied to the
// whole page.
#include <windows.h>

#include <algorithm>

#include "core/core_module_win.h"
#include "core/errors.h"
#include "core/render_win.h"
#include "processing/convolution.h"
#include "processing/depth.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/viewer_dialogs_win.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

namespace {

constexpr int kFilterList = 1122;
constexpr int kPreview = 1124;

// One instance lives on BrowseFilters's stack while the modal dialog runs, and BrowserProc reaches
// it through the pointer passed as the dialog's parameter.
struct FilterBrowser {
  ImagePtr copy;     // the first frame at 24 bits
  ImagePtr preview;  // the copy through the selected filter
  // Points at the name inside the registry's descriptor rather than a copy, and stays null until a
  // filter has been selected.
  const char* chosen = nullptr;
};

// May return null, which callers test before they use the copy.
ImagePtr TrueColorCopy(const Image* frame) {
  ConvertRequest request{};
  return ImagePtr(ConvertDepth(&Registries().quantizers, frame, 24, &request, kConvertFirstFrame));
}

Image* Filtered(const Image* image, const char* name) {
  FilterRequest request{name, kErrorNone};
  return ApplyConvolutionFilter(&Registries().convolutionFilters, image, &request, 0);
}

// Scaled down to fit (never up), keeping its aspect, centred.
RECT FittedBox(const RECT& area, int32_t width, int32_t height) {
  // A 400x200 image in a 200x200 area becomes 200x100 and sits 50 pixels below the top; a 50x50
  // image keeps its size and gets a margin of 75 on each side.
  const int32_t areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  int64_t shownWidth = width, shownHeight = height;
  if (width > areaWidth || height > areaHeight) {
    // Compares the aspect ratios by cross-multiplying, so nothing is lost to integer division; the
    // 64-bit products cannot overflow. A relatively wider image is bound by the area's width,
    // otherwise by its height.
    if (int64_t{width} * areaHeight > int64_t{height} * areaWidth) {
      shownWidth = areaWidth;
      // A very flat image would round to no height at all: 1000x1 in a width of 100 gives 0,
      // raised to 1.
      shownHeight = std::max<int64_t>(1, int64_t{height} * areaWidth / width);
    } else {
      shownHeight = areaHeight;
      shownWidth = std::max<int64_t>(1, int64_t{width} * areaHeight / height);
    }
  }
  const auto left = static_cast<LONG>(area.left + (areaWidth - shownWidth) / 2);
  const auto top = static_cast<LONG>(area.top + (areaHeight - shownHeight) / 2);
  return {left, top, static_cast<LONG>(left + shownWidth), static_cast<LONG>(top + shownHeight)};
}

// Paints the whole item black first, because the fitted box may leave margins. Without a preview
// the item just stays black.
void DrawPreview(const DRAWITEMSTRUCT& item, const FilterBrowser& browser) {
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const Image* shown = browser.preview.get();
  if (!shown) return;
  const RECT box = FittedBox(item.rcItem, GetImageWidth(shown), GetImageHeight(shown));
  SetStretchBltMode(item.hDC, HALFTONE);
  // Windows asks for the brush origin to be set again after HALFTONE is selected, or the brush
  // pattern can be misaligned.
  SetBrushOrgEx(item.hDC, 0, 0, nullptr);
  StretchImage(shown, item.hDC, nullptr, &box);
}

void InitBrowser(HWND dialog) {
  LocalizeWindow(dialog, kFilterBrowserDialog);
  HWND list = GetDlgItem(dialog, kFilterList);
  for (const auto* entry = Registries().convolutionFilters.first; entry; entry = entry->next) {
    const char* name = entry->descriptor.name;
    // A filter without a name could be neither shown nor looked up later, so it gets no row.
    if (!name || !name[0]) continue;
    const LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The entry travels with its row, so the selection maps back to it whatever position the list
    // box gave the row. A negative index means the row was not added.
    if (index >= 0) SendMessageA(list, LB_SETITEMDATA, index, reinterpret_cast<LPARAM>(entry));
  }
  // Stays disabled until a filter is selected.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
}

// Returns null when nothing is selected or the row carries no entry.
const char* SelectedFilter(HWND dialog) {
  const LRESULT index = SendDlgItemMessageA(dialog, kFilterList, LB_GETCURSEL, 0, 0);
  if (index < 0) return nullptr;
  const LRESULT data = SendDlgItemMessageA(dialog, kFilterList, LB_GETITEMDATA, index, 0);
  if (data == LB_ERR || !data) return nullptr;
  return reinterpret_cast<const ConvolutionFilterEntry*>(data)->descriptor.name;
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* browser = DialogRecord<FilterBrowser>(dialog, message, lParam);
  if (!browser) return FALSE;
  switch (message) {
    case WM_INITDIALOG: InitBrowser(dialog); return TRUE;
    case WM_DRAWITEM:
      if (wParam != kPreview) return FALSE;
      DrawPreview(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), *browser);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kFilterList: {
          if (HIWORD(wParam) != LBN_SELCHANGE) return FALSE;
          const char* name = SelectedFilter(dialog);
          if (!name) return TRUE;
          // Starts from the untouched copy each time, so trying one filter after another never
          // stacks their effects. The reset frees the previous preview.
          browser->preview.reset(Filtered(browser->copy.get(), name));
          browser->chosen = name;
          EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
          // No background erase is requested, since DrawPreview fills the whole item itself.
          InvalidateRect(GetDlgItem(dialog, kPreview), nullptr, FALSE);
          return TRUE;
        }
        case IDOK:
          if (browser->chosen) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

// True only when the user confirmed a filter and the page was rebuilt; no page, a failed copy, a
// cancelled dialog or a failed rebuild gives false.
bool BrowseFilters(ViewerState& state) {
  if (!state.page) return false;
  FilterBrowser browser{TrueColorCopy(state.page)};
  if (!browser.copy) return false;
  if (DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kFilterBrowserDialog), state.window, BrowserProc,
                      reinterpret_cast<LPARAM>(&browser)) != IDOK ||
      !browser.chosen)
    return false;
  const char* name = browser.chosen;
  // Each frame goes through the same 24-bit conversion as the preview, so the result matches what
  // was shown. The intermediate copy is freed on return; a frame that cannot be converted yields
  // null.
  return RebuildCurrentPage(state, [name](const Image* frame) -> Image* {
           ImagePtr copy = TrueColorCopy(frame);
           return copy ? Filtered(copy.get(), name) : nullptr;
         }) != 0;
}

}  // namespace vistrel
