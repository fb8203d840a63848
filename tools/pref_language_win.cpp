// The "Language" page: the menu and text files of the language folder and
// the font of the dialogs. Applying reloads both files and re-translates
// the sheet's pages.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/texts.h"
#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"

namespace vistrel {

namespace {

constexpr int kMenuFiles = 1042;
constexpr int kTextFiles = 1043;
constexpr int kFontText = 1130;
constexpr int kBrowse = 1041;
constexpr char kDefaultEntry[] = "English (Default)";

// The part after the last slash or backslash: "lang\german.lng" gives "german.lng". A name without
// a separator comes back whole, and a path ending in one gives an empty string.
std::string FileName(const char* path) {
  const char* name = path;
  for (const char* at = path; *at; ++at)
    if (*at == '\\' || *at == '/') name = at + 1;
  return name;
}

// The files of the language folder matching `pattern`, then the default
// entry on top; selects the file named like `current`, else the default.
void FillFiles(HWND list, const char* pattern, const char* current) {
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  const std::string search = LanguageFolder() + pattern;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(search.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // In a do-while loop, continue still runs the condition, so the search moves on to the next
      // entry.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const auto index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(found.cFileName));
      // Item data 1 marks a real file and 0 the default entry, so SelectedFile need not compare
      // texts. The returned index is used because a sorted list may place the row anywhere; a
      // negative one means the row was not added.
      if (index >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), 1);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  // LB_INSERTSTRING ignores sorting, so the entry lands at index 0 even in a sorted list. It is
  // inserted after the files so that no later row can take its place.
  SendMessageA(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(kDefaultEntry));
  SendMessageA(list, LB_SETITEMDATA, 0, 0);
  const std::string name = FileName(current);
  LRESULT selected = 0;
  if (!name.empty()) {
    // The search starts after row 0 and reaches it last, ignoring case. Row 0 and the -1 for no
    // match both keep the default selected.
    const LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (at > 0) selected = at;
  }
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The selected file's full path; empty for the default entry.
std::string SelectedFile(HWND list) {
  const LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index < 0 || SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0) == 0) return {};
  char name[kMaxPath] = {};
  // The length leaves out the terminating zero, so a name exactly as long as the buffer would not
  // fit; such a name counts as the default entry.
  if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) >= LRESULT{sizeof name}) return {};
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(name));
  return LanguageFolder() + name;
}

// Every page the sheet has made, in the language now loaded, with its tab title.
void TranslateSheet(HWND sheet) {
  HWND tabs = PropSheet_GetTabControl(sheet);
  const auto count = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int index = 0; index < count; ++index) {
    const auto id = static_cast<uint32_t>(PropSheet_IndexToId(sheet, index));
    std::string title = Text(id);
    // An empty text leaves the tab's present title in place.
    if (!title.empty()) {
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = title.data();
      SendMessageA(tabs, TCM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
    // The sheet creates a page when it is first shown, so the handle is null for one not visited
    // yet and only its tab title is changed.
    if (HWND page = PropSheet_IndexToHwnd(sheet, index)) {
      LocalizeWindow(page, 0);
      InvalidateRect(page, nullptr, TRUE);
    }
  }
}

struct LanguagePage : PageBase {
  LOGFONTA font{};

  void ShowFont(HWND page) {
    HDC screen = GetDC(nullptr);
    // A negative lfHeight is the character height in pixels: -16 at 96 dots per inch gives -(-16 *
    // 72 / 96) = 12 points.
    const int points = -MulDiv(font.lfHeight, 72, GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    // Large enough for the longest case: 31 characters of face name, two numbers of up to 11
    // characters, two separators of 2 and the final zero make 58 of 64 bytes.
    char text[LF_FACESIZE + 32];
    std::snprintf(text, sizeof text, "%s, %d, %d", font.lfFaceName, points, static_cast<int>(font.lfWeight));
    SetDlgItemTextA(page, kFontText, text);
  }

  void Fill(HWND page) {
    FillFiles(GetDlgItem(page, kMenuFiles), "*.MNU", GetTextSetting(TextSetting::kMenuFile));
    FillFiles(GetDlgItem(page, kTextFiles), "*.LNG", GetTextSetting(TextSetting::kTextFile));
    // The font setting is the raw bytes of a LOGFONTA, copied in here and out again in Apply, so
    // both sizes must agree.
    static_assert(sizeof font == kFontRecordSize);
    std::memcpy(&font, LanguageFontRecord().data(), sizeof font);
    // The stored bytes need not end the face name with a zero, and ShowFont prints it as a string.
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    ShowFont(page);
  }

  bool Command(HWND page, int id, int code) {
    if (id == kMenuFiles || id == kTextFiles) return code == LBN_SELCHANGE;
    if (id != kBrowse || code != BN_CLICKED) return false;
    // The dialog writes into a copy, so cancelling leaves the page's font as it was.
    LOGFONTA chosen = font;
    CHOOSEFONTA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = page;
    dialog.lpLogFont = &chosen;
    dialog.Flags = CF_INITTOLOGFONTSTRUCT | CF_SCREENFONTS;
    if (!ChooseFontA(&dialog)) return false;
    font = chosen;
    ShowFont(page);
    return true;
  }

  // The file choices and font are stored and their group rewritten before the viewer is refreshed.
  // The sheet comes last, because its titles are looked up anew and must come out in the new
  // language.
  void Apply(HWND page) {
    SetTextSetting(TextSetting::kMenuFile, SelectedFile(GetDlgItem(page, kMenuFiles)));
    SetTextSetting(TextSetting::kTextFile, SelectedFile(GetDlgItem(page, kTextFiles)));
    uint8_t record[kFontRecordSize];
    std::memcpy(record, &font, sizeof record);
    SetLanguageFontRecord(record);
    RewriteGroups({SettingsGroup::kLanguage});
    RefreshOwnerViewer(owner);
    TranslateSheet(GetParent(page));
  }
};

}  // namespace

INT_PTR CALLBACK LanguagePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<LanguagePage>(page, message, wParam, lParam);
}

}  // namespace vistrel
