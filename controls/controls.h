// The library's own controls. Each window class is registered on first use
// with the module that holds the core; the colour button and the hot-key edit
// are behaviours attached to ordinary dialog controls, released by the
// dialog's WM_DESTROY. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "viewer/settings.h"

namespace vistrel {

// ---- Splitter: two panes beside (orientation 0) or above each other (1) ----------

using SplitterHook = LRESULT(CALLBACK*)(HWND splitter, UINT message, WPARAM wParam, LPARAM lParam);

enum SplitterGiven : uint32_t {
  kSplitterOrientationGiven = 0x01,
  kSplitterPositionGiven = 0x02,
  kSplitterFirstIdGiven = 0x04,
  kSplitterThicknessGiven = 0x08,
  kSplitterHookGiven = 0x10,
};

struct SplitterCreate {
  uint32_t flags;  // SplitterGiven: which of the values below count
  int32_t orientation;
  int32_t position;
  int32_t firstId;
  int32_t thickness;
  SplitterHook hook;
};

// `create` none: the defaults (orientation 0, half the parent, panes 1 and 2,
// a 4-pixel bar); `hook`, when given, sees every message first.
HWND CreateSplitter(HWND parent, int id, HINSTANCE instance, const SplitterCreate* create, SplitterHook hook);
// Destroys both panes, then the splitter.
void DestroySplitter(HWND splitter);
int32_t GetSplitterPosition(HWND splitter);
void SetSplitterPosition(HWND splitter, int32_t position);
int32_t GetSplitterFirstId(HWND splitter);
void SetSplitterFirstId(HWND splitter, int32_t firstId);
// `which` 0: the first pane, 1: the second.
HWND GetSplitterPane(HWND splitter, int which);
// A child of the splitter with the id of pane `which`; the splitter places it.
HWND CreateSplitterPane(HWND splitter, int which, const char* className, const char* text, DWORD style,
                        DWORD extendedStyle);

// ---- Directory combo box: paths with their small shell icons -----------------------

HWND CreateDirCombo(DWORD extendedStyle, const char* text, DWORD style, int x, int y, int width, int height,
                    HWND parent, int id, HINSTANCE instance, void* parameter);
// At `index`, or at the end when negative; the new item's index or CB_ERR.
LRESULT AddDirComboPath(HWND combo, const char* path, int index);
// For the parent's WM_DRAWITEM.
void DrawDirComboItem(const DRAWITEMSTRUCT& item);
// The item's path, empty when there is none.
bool GetDirComboText(HWND combo, int index, std::span<char> text);
void DeleteDirComboItem(HWND combo, int index);
// The index of the item that is exactly `path`, or CB_ERR.
LRESULT FindDirComboPath(HWND combo, const char* path);

// ---- ListViewEx: an owner-drawn report list with grid lines and check boxes -------

enum ListViewExFlags : uintptr_t {
  kListViewGridLines = 0x01,
  kListViewCheckBoxes = 0x04,
};

// `parameter` carries the ListViewExFlags.
HWND CreateListViewEx(DWORD extendedStyle, const char* text, DWORD style, int x, int y, int width, int height,
                      HWND parent, int id, HINSTANCE instance, uintptr_t parameter);
// For the parent's WM_DRAWITEM and WM_MEASUREITEM.
void DrawListViewExItem(const DRAWITEMSTRUCT& item);
void MeasureListViewExItem(HWND listView, MEASUREITEMSTRUCT& item);
bool GetListViewExCheck(HWND listView, int item);
void SetListViewExCheck(HWND listView, int item, bool checked);
// The text of one cell (cut at 511 characters).
std::string GetListViewExText(HWND listView, int item, int column);

// ---- DragListBox: a list box whose items move while dragged ------------------------

using DragListMoveRoutine = void (*)(HWND list, int from, int to);

HWND CreateDragListBox(DWORD extendedStyle, const char* text, DWORD style, int x, int y, int width, int height,
                       HWND parent, int id, HINSTANCE instance, void* parameter);
// None puts back the default, which moves the item's text and selects it.
void SetDragListMoveRoutine(HWND list, DragListMoveRoutine move);
// The number of the registered drag-list message.
UINT DragListMessage();
// The parent's procedure passes it every message; true when the message was
// the drag-list message, whose answer is then in `result` (a dialog
// procedure hands it on through DWLP_MSGRESULT).
bool HandleDragListNotification(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// ---- Colour button ----------------------------------------------------------------

bool MakeColorButton(HWND button, COLORREF color);
COLORREF GetColorButtonColor(HWND button);
void SetColorButtonColor(HWND button, COLORREF color);
// For the parent's WM_DRAWITEM.
void DrawColorButton(const DRAWITEMSTRUCT& item);
// Opens the colour dialog; true when OK stored a colour.
bool PickColorButtonColor(HWND button);
// The system's colour dialog, fully open and starting on `color`; true when
// OK stored the choice in `color`.
bool PickColor(HWND owner, COLORREF& color, std::span<COLORREF, 16> customColors);
void FreeColorButton(HWND button);

// ---- Hot-key edit: captures one key with its modifiers ----------------------------

bool MakeHotKeyEdit(HWND edit);
ShortcutItem GetHotKeyEditKey(HWND edit);
void SetHotKeyEditKey(HWND edit, const ShortcutItem& key);
// Restores the edit's own procedure and frees the state.
void UndoHotKeyEdit(HWND edit);

// ---- Folder picker for an edit ---------------------------------------------------

// The shell's folder picker, starting at the folder the edit holds; true when
// a file-system folder was chosen and put into the edit.
bool PickFolderInto(HWND edit, const char* title);

// ---- Key text -----------------------------------------------------------------------

constexpr uint32_t kKeyTextShort = 0x01;  // "Ctrl+F5" instead of "Ctrl + F5"

// The keyboard's names of the modifiers (Ctrl, Alt, Shift) and the key.
const char* KeyText(const ShortcutItem& key, std::span<char> text, uint32_t options);

}  // namespace vistrel
