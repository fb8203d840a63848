/*
 * Gathers images in a list box, previews the selected one and saves all their pages as one file.
 * Each row's item data owns its image: InsertRow takes it over, swapping moves the pointer, and
 * removing the row or destroying the dialog frees it. Commands and drags change the list and then
 * invalidate the preview, whose painter reads the selection afresh. Saving works on shallow copies
 * linked into one chain, so the rows' own page links stay untouched.
 */
#include "tools/multi_page_dialog_win.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/file_types.h"
#include "core/render_win.h"
#include "tools/file_lists_win.h"
#include "tools/paint_subclass_win.h"
#include "tools/save_dialog_win.h"
#include "tools/save_names.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"

namespace vistrel {

namespace {

constexpr size_t kAddBufferSize = 33280;

// Declared ahead because the record's painter refers to it.
void PaintPreview(HWND preview, HDC target, const void* data);

struct MultiPageDialog {
  FileListParameter* parameter = nullptr;
  HWND list = nullptr;
  HWND preview = nullptr;
  DeviceBitmapPtr offscreen;  // of the preview's client size
  // Carries this record's address, so the record must not be copied or moved while the preview is
  // in use.
  ControlPainter painter{PaintPreview, this};
};

int RowCount(HWND list) { return static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)); }
int SelectedRow(HWND list) { return static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)); }

// The image a row owns; none outside the list.
Image* RowImage(HWND list, int row) {
  // Row -1, meaning no selection, also gives LB_ERR.
  const LRESULT data = SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<Image*>(data);
}

std::string RowText(HWND list, int row) {
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length <= 0) return {};
  // LB_GETTEXT writes a terminator, so the buffer is one longer than the text and is cut
  // afterwards. Errors and empty rows have both returned an empty string above.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Puts a row (text and image) at `row`, selected.
void InsertRow(HWND list, int row, const std::string& text, Image* image) {
  const LRESULT at = SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.c_str()));
  if (at < 0) {
    // Ownership came with the call, so a failed insertion must free the image here.
    DestroyImage(image);
    return;
  }
  SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(image));
  // Selecting by message sends no LBN_SELCHANGE, so callers have to refresh the preview
  // themselves.
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Swaps two rows, text and image; the row moved stays selected.
void SwapRows(HWND list, int from, int to) {
  // Moving the first row up asks for row -1, and moving the last one down asks for the row count;
  // both end here without a change.
  if (from == to || from < 0 || to < 0 || from >= RowCount(list) || to >= RowCount(list)) return;
  // Texts and images are all read before the first deletion, which discards a row's data.
  const std::string fromText = RowText(list, from), toText = RowText(list, to);
  Image* fromImage = RowImage(list, from);
  Image* toImage = RowImage(list, to);
  // Each row is deleted and reinserted at the same index, so the rows between keep their places:
  // swapping 1 and 3 leaves 2 alone. The images are only re-attached, never freed.
  SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(from), 0);
  SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(toText.c_str()));
  SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(toImage));
  SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(to), 0);
  SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(fromText.c_str()));
  SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(fromImage));
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
}

void RefreshPreview(const MultiPageDialog& pages) { InvalidateRect(pages.preview, nullptr, FALSE); }

// A file that cannot be loaded is left out without a word.
void AddFile(HWND list, const std::string& path) {
  LoadRequest request{};
  Image* image = LoadFile(&Registries().formats, path.c_str(), &request, kLoadExtensionFirst);
  // Goes below the selection, or to the top when nothing is selected (-1 + 1 = 0). As InsertRow
  // selects the new row, several files added in a loop keep their order.
  if (image) InsertRow(list, SelectedRow(list) + 1, path, image);
}

// The picture's place in the preview: its own size when it fits, else
// fitted with its aspect kept; centred.
RECT PreviewPlace(const Image* image, int width, int height) {
  int64_t w = GetImageWidth(image), h = GetImageHeight(image);
  if (w > width || h > height) {
    // Compares the two scale factors without dividing, in 64 bits so that the products cannot
    // overflow. For 2000 by 1000 in 200 by 200, 200000 is less than 400000, so the width decides:
    // the picture becomes 200 by 100 and is placed at 0, 50.
    if (int64_t{width} * h < w * height) {
      h = w ? int64_t{width} * h / w : 0;
      w = width;
    } else {
      w = h ? w * height / h : 0;
      h = height;
    }
  }
  const int left = static_cast<int>((width - w) / 2), top = static_cast<int>((height - h) / 2);
  return {left, top, left + static_cast<int>(w), top + static_cast<int>(h)};
}

// Draws into the offscreen bitmap and copies the result in one go, so the black ground does not
// flicker through. Without a bitmap or its DC the preview is simply black.
void PaintPreview(HWND preview, HDC target, const void* data) {
  const auto& pages = *static_cast<const MultiPageDialog*>(data);
  RECT client{};
  GetClientRect(preview, &client);
  HDC dc = pages.offscreen ? OpenDeviceBitmapDC(pages.offscreen.get(), target) : nullptr;
  if (!dc) {
    FillRect(target, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return;
  }
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const int row = SelectedRow(pages.list);
  if (const Image* image = row >= 0 ? RowImage(pages.list, row) : nullptr) {
    const RECT place = PreviewPlace(image, client.right, client.bottom);
    if (!SetStretchBltMode(dc, HALFTONE)) SetStretchBltMode(dc, COLORONCOLOR);
    // Windows asks for the brush origin to be set again after HALFTONE is chosen, or the brush
    // pattern can be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchImage(image, dc, nullptr, &place);
  }
  DrawDeviceBitmap(pages.offscreen.get(), target, 0, 0, 0, 0, 0, 0);
  CloseDeviceBitmapDC(pages.offscreen.get());
}

// The template's list box, replaced by a drag list box of the same place
// and styles that can also scroll.
HWND ReplaceByDragList(HWND dialog) {
  HWND old = GetDlgItem(dialog, kMultiPageList);
  RECT rect{};
  GetWindowRect(old, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(old, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrA(old, GWL_EXSTYLE));
  HWND list = CreateDragListBox(extended, "", style | WS_VSCROLL, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, dialog, kMultiPageList, CoreModule(), nullptr);
  // The template's list is still in place at this point; the caller gives up on the dialog.
  if (!list) return nullptr;
  // Puts the new list right behind the old one in the window order, which keeps its place in the
  // tab order.
  SetWindowPos(list, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The font must be asked for before the old list is destroyed.
  SendMessageA(list, WM_SETFONT, SendMessageA(old, WM_GETFONT, 0, 0), FALSE);
  DestroyWindow(old);
  // Dragging thereby moves rows with the same routine as the Up and Down buttons.
  SetDragListMoveRoutine(list, SwapRows);
  return list;
}

bool InitMultiPageDialog(HWND dialog, MultiPageDialog& pages) {
  pages.preview = GetDlgItem(dialog, kMultiPagePreview);
  if (!PaintControlWith(pages.preview, &pages.painter)) return false;
  RECT client{};
  GetClientRect(pages.preview, &client);
  // At least 1 by 1, so an empty client area still asks for a valid bitmap size.
  pages.offscreen.reset(CreateDeviceBitmap(std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1)));
  pages.list = ReplaceByDragList(dialog);
  if (!pages.list) return false;
  if (pages.parameter->flags & kFileListGiven) {
    // The list must exist by now, since the images go straight into its rows.
    for (const std::string& path : PackedFileNames(pages.parameter->files)) AddFile(pages.list, path);
    RefreshPreview(pages);
  }
  LocalizeWindow(dialog, kMultiPageDialog);
  return true;
}

void RemoveSelectedRow(HWND list) {
  const int row = SelectedRow(list);
  if (row < 0) return;
  // Freed first, while the row can still tell its image.
  DestroyImage(RowImage(list, row));
  SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  // Selects the row that moved up into the gap, or the new last one: removing row 2 of three
  // leaves two rows and selects row 1.
  if (RowCount(list) > 0) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(std::min(row, RowCount(list) - 1)), 0);
}

// Shallow copies of every page of every row, in list order, linked as one
// page list: they share everything the rows' pages own.
std::vector<Image> AssemblePages(HWND list) {
  std::vector<Image> pages;
  for (int row = 0; row < RowCount(list); ++row)
    for (const Image* page = RowImage(list, row); page; page = page->nextPage) pages.push_back(*page);
  // Linked only after the last push_back, because a growing vector moves its elements and would
  // leave earlier links dangling.
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].prevPage = i ? &pages[i - 1] : nullptr;
    pages[i].nextPage = i + 1 < pages.size() ? &pages[i + 1] : nullptr;
  }
  // Returned without copying the elements, so the links stay valid; a copied vector would still
  // point into the original.
  return pages;
}

// The named formats whose writer says it can write all of `chain`'s pages.
FileTypeList MultiPageFormats(Image* chain) {
  FileTypeList list;
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next) {
    if (!entry->descriptor.name || !entry->descriptor.write) continue;
    SaveRequest query{};
    query.formatName = entry->descriptor.name;
    // The whole chain is passed along so that the writer can judge these very pages. A failed
    // query drops the format just as a missing multi-page capability does.
    if (!SaveFile(&Registries().formats, chain, nullptr, &query, kSaveQueryOnly) ||
        !(query.capabilities & kCapabilityMultiPage))
      continue;
    AppendFileType(list.filter, entry->descriptor.name, FilePatterns(entry->descriptor.extensions));
    // Added together with the filter text, so formats and filter keep the same order.
    list.formats.push_back(entry);
  }
  // A Windows file filter ends with an extra zero after its last string.
  list.filter.push_back('\0');
  return list;
}

void SavePages(HWND dialog, HWND list) {
  // Must stay alive and unchanged until SaveFile returns, because `chain` points into it.
  std::vector<Image> pages = AssemblePages(list);
  if (pages.empty()) return;
  Image* chain = pages.data();
  const FileTypeList formats = MultiPageFormats(chain);
  SaveDialogRequest request{&formats, ""};
  request.optionsButton = true;
  const std::optional<SaveChoice> choice = ChooseSaveFile(dialog, request);
  if (!choice) return;
  const std::string path = WithFormatExtension(choice->path, choice->format);
  SaveRequest save{};
  save.formatName = choice->format->descriptor.name;
  // Read only now because the options depend on the format chosen in the dialog.
  ReadStoredOptions(choice->format, save.options);
  SaveFile(&Registries().formats, chain, path.c_str(), &save, kSaveOptions);
}

// Commands that alter the rows break out to the shared refresh at the end; the others return
// directly. False leaves an unknown command to the dialog manager.
bool HandleCommand(HWND dialog, MultiPageDialog& pages, int id, int code) {
  HWND list = pages.list;
  switch (id) {
    case kMultiPageList:
      if (code == LBN_SELCHANGE) RefreshPreview(pages);
      return true;
    case kMultiPageAdd:
      for (const std::string& path : ChooseImageFiles(dialog, kAddBufferSize)) AddFile(list, path);
      break;
    case kMultiPageRemove:
      RemoveSelectedRow(list);
      break;
    case kMultiPageUp:
    case kMultiPageDown: {
      const int row = SelectedRow(list);
      if (row >= 0) SwapRows(list, row, id == kMultiPageUp ? row - 1 : row + 1);
      break;
    }
    case kMultiPageSave:
      SavePages(dialog, list);
      return true;
    case kMultiPageClose:
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return true;
    default:
      return false;
  }
  RefreshPreview(pages);
  return true;
}

INT_PTR CALLBACK MultiPageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* pages = DialogRecord<MultiPageDialog>(dialog, message, lParam);
  if (!pages) return FALSE;
  LRESULT dragAnswer = 0;
  if (HandleDragListNotification(dialog, message, wParam, lParam, dragAnswer)) {
    // A drag may have swapped rows or changed the selection, neither of which sends a selection
    // notice.
    if (message != WM_INITDIALOG) RefreshPreview(*pages);
    // The drag list reads its answer from the message result, which a dialog procedure can pass
    // only this way.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, dragAnswer);
    return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG:
      // A failed start ends the dialog with -1; WM_DESTROY still follows and frees the images
      // already loaded.
      if (!InitMultiPageDialog(dialog, *pages)) EndDialog(dialog, -1);
      return TRUE;
    case WM_COMMAND:
      return HandleCommand(dialog, *pages, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_DESTROY:
      // The parent gets WM_DESTROY before its children are destroyed, so the rows can still be
      // read. The list is null if setup failed before creating it.
      if (pages->list)
        for (int row = 0; row < RowCount(pages->list); ++row) DestroyImage(RowImage(pages->list, row));
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t ShowMultiPageDialog(HWND owner, FileListParameter* parameter, uint32_t flags) {
  return RunFileListDialog<MultiPageDialog>(owner, kMultiPageDialog, MultiPageDialogProc, parameter, flags);
}

}  // namespace vistrel
