#include <windows.h>
#include <shlobj.h>

#include "controls/controls.h"

namespace vistrel {

namespace {

int CALLBACK StartBrowsingAt(HWND picker, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && *reinterpret_cast<const char*>(start))
    SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, start);
  return 0;
}

}  // namespace

bool PickFolderInto(HWND edit, const char* title) {
  char start[MAX_PATH] = {};
  GetWindowTextA(edit, start, sizeof start);
  char display[MAX_PATH] = {};
  BROWSEINFOA browse{};
  browse.hwndOwner = GetParent(edit);
  browse.pszDisplayName = display;
  browse.lpszTitle = title;
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = StartBrowsingAt;
  browse.lParam = reinterpret_cast<LPARAM>(start);
  LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
  if (!chosen) return false;
  char folder[MAX_PATH] = {};
  const bool picked = SHGetPathFromIDListA(chosen, folder);
  if (picked) SetWindowTextA(edit, folder);
  CoTaskMemFree(chosen);
  return picked;
}

}  // namespace vistrel
