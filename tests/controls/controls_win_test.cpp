// The custom controls in a plain host window that hands them the drawing,
// measuring and drag-list notifications the way a dialog does.
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/dialog_driver_win.h"
#include "tests/viewer/message_pump_win.h"

namespace vistrel {
namespace {

using test::Canvas;

constexpr char kHostClass[] = "ControlsTestHost";
constexpr int kSplitterId = 10, kListId = 20, kDragListId = 30, kEditId = 40, kButtonId = 50;

// Kept outside the fixture because HostProc is a plain callback without access to it. SetUp
// empties the list after creating the host, so a test sees only the commands of its own controls.
std::vector<WPARAM> commands;  // WM_COMMAND wParams the host received

// Drag-list notifications are offered first: their message number is registered at run time, so it
// cannot be a case label in the switch.
LRESULT CALLBACK HostProc(HWND host, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT dragAnswer = 0;
  if (HandleDragListNotification(host, message, wParam, lParam, dragAnswer)) return dragAnswer;
  switch (message) {
    // The owner-drawn controls leave their painting to the parent, so nothing of a list row or a
    // colour button appears unless it is routed from here. Other control types are answered TRUE
    // with nothing drawn.
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlType == ODT_LISTVIEW) DrawListViewExItem(item);
      if (item.CtlType == ODT_BUTTON) DrawColorButton(item);
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // The message carries only the control's identifier, so the window is looked up among the
      // host's children. The measurements are written into the caller's structure in place.
      if (item.CtlType == ODT_LISTVIEW) MeasureListViewExItem(GetDlgItem(host, static_cast<int>(item.CtlID)), item);
      return TRUE;
    }
    case WM_COMMAND:
      commands.push_back(wParam);
      return 0;
    default:
      return DefWindowProcA(host, message, wParam, lParam);
  }
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = HostProc;
    host.hInstance = CoreModule();
    host.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    host.lpszClassName = kHostClass;
    // The result is not tested: from the second test in a process on, the class already exists and
    // the call fails, which does no harm. The window check below is what catches a class that is
    // really missing.
    RegisterClassExA(&host);
    host_ = CreateWindowExA(0, kHostClass, "controls", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 500, 400,
                            nullptr, nullptr, CoreModule(), nullptr);
    ASSERT_NE(host_, nullptr);
    commands.clear();
  }
  // Destroying the host destroys its child windows too, so a test need not clean up the controls
  // it placed there.
  void TearDown() override { DestroyWindow(host_); }

  // The window's pixels as the screen shows them.
  static std::unique_ptr<Canvas> Shot(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    auto canvas = std::make_unique<Canvas>(client.right, client.bottom);
    // RDW_UPDATENOW makes the window and its children paint before the call returns; without it
    // the copy below could pick up stale pixels. The host has to be shown beforehand, because a
    // hidden window has nothing on the screen to copy.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(window);
    BitBlt(canvas->dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    return canvas;
  }

  HWND host_ = nullptr;
};

RECT ChildRect(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners from screen to parent
  // coordinates. For a pane the parent is the splitter, which makes the result comparable with the
  // splitter's client area.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// ---- Splitter ---------------------------------------------------------------------------

TEST_F(ControlsTest, SplitterLaysOutItsPanesAndGivesAHiddenPanesRoomToTheOther) {
  // Only the position, 200, and the thickness, 6, are flagged as given. The orientation is left to
  // its default, which puts the panes side by side.
  SplitterCreate create{kSplitterPositionGiven | kSplitterThicknessGiven, 0, 200, 0, 6, nullptr};
  HWND splitter = CreateSplitter(host_, kSplitterId, CoreModule(), &create, nullptr);
  ASSERT_NE(splitter, nullptr);
  HWND left = CreateSplitterPane(splitter, 0, "STATIC", "left", WS_VISIBLE, 0);
  HWND right = CreateSplitterPane(splitter, 1, "STATIC", "right", WS_VISIBLE, 0);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(GetSplitterFirstId(splitter), 1);
  EXPECT_EQ(GetSplitterPane(splitter, 1), right);
  RECT client;
  GetClientRect(splitter, &client);
  SendMessageA(splitter, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  // The bar is centred on its position: 200 less half of 6 ends the left pane at 197, and 200 plus
  // 3 starts the right one at 203.
  EXPECT_EQ(ChildRect(left).right, 197);
  EXPECT_EQ(ChildRect(right).left, 203);
  EXPECT_EQ(ChildRect(right).right, client.right);

  // Both panes shown: the bar is erased in the button face colour.
  Canvas both(client.right, client.bottom);
  // The erase message takes its target in wParam, so the bar is painted straight into the canvas
  // and the result doesn't depend on what is on the screen.
  SendMessageA(splitter, WM_ERASEBKGND, reinterpret_cast<WPARAM>(both.dc()), 0);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // A COLORREF holds blue in its high byte while the canvas words hold red there, so the channels
  // are put together anew. A face of RGB(240, 241, 242), stored as 0xF2F1F0, is compared as
  // 0xF0F1F2.
  const Color faceColor = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  // Column 199 lies in the bar, which covers 197 to 202. Column 150 belongs to the left pane,
  // where the splitter must leave the canvas background alone.
  EXPECT_EQ(both.At(199, 50), faceColor);
  EXPECT_EQ(both.At(150, 50), test::kCanvasBackground);

  // One pane hidden: the other fills the client area and no bar is painted.
  ShowWindow(right, SW_HIDE);
  // Hiding a pane doesn't change the splitter's own size, so Windows sends it no WM_SIZE. The test
  // sends one with the unchanged client size to have the panes laid out again.
  SendMessageA(splitter, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  const RECT whole = ChildRect(left);
  EXPECT_EQ(whole.left, 0);
  EXPECT_EQ(whole.top, 0);
  EXPECT_EQ(whole.right, client.right);
  EXPECT_EQ(whole.bottom, client.bottom);
  Canvas one(client.right, client.bottom);
  SendMessageA(splitter, WM_ERASEBKGND, reinterpret_cast<WPARAM>(one.dc()), 0);
  EXPECT_EQ(one.At(199, 50), test::kCanvasBackground);

  // Dragging the bar moves it to the pointer.
  ShowWindow(right, SW_SHOW);
  // The messages go directly to the splitter, so the press counts although x = 120 is outside the
  // bar. The new position is the pointer's last x, 150, and not the old 200 plus the 30 pixels
  // travelled.
  SendMessageA(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 40));
  SendMessageA(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 40));
  SendMessageA(splitter, WM_LBUTTONUP, 0, MAKELPARAM(150, 40));
  EXPECT_EQ(GetSplitterPosition(splitter), 150);
  EXPECT_EQ(ChildRect(left).right, 147);
  // The drag has to let go of the mouse when the button comes up, or later mouse input would still
  // go to the splitter.
  EXPECT_EQ(GetCapture(), nullptr);

  DestroySplitter(splitter);
  EXPECT_FALSE(IsWindow(left));
  EXPECT_FALSE(IsWindow(splitter));
}

TEST_F(ControlsTest, HorizontalSplitterDefaultsToHalfTheParent) {
  // Only the orientation is flagged, so the zeros for position and thickness are not taken as
  // values. The splitter picks half the parent's height and a bar of 4 pixels, 2 on each side: a
  // client height of 361 gives position 180, with the panes meeting the bar at 178 and 182.
  SplitterCreate create{kSplitterOrientationGiven, 1, 0, 0, 0, nullptr};
  HWND splitter = CreateSplitter(host_, kSplitterId, CoreModule(), &create, nullptr);
  ASSERT_NE(splitter, nullptr);
  RECT hostClient;
  GetClientRect(host_, &hostClient);
  EXPECT_EQ(GetSplitterPosition(splitter), hostClient.bottom / 2);
  HWND top = CreateSplitterPane(splitter, 0, "STATIC", "", WS_VISIBLE, 0);
  HWND bottom = CreateSplitterPane(splitter, 1, "STATIC", "", WS_VISIBLE, 0);
  EXPECT_EQ(ChildRect(top).bottom, hostClient.bottom / 2 - 2);
  EXPECT_EQ(ChildRect(bottom).top, hostClient.bottom / 2 + 2);
  EXPECT_EQ(ChildRect(top).right, hostClient.right);
  DestroySplitter(splitter);
}

// ---- ListViewEx -------------------------------------------------------------------------

void AddRows(HWND list, const std::vector<std::array<const char*, 2>>& rows) {
  for (int column = 0; column < 2; ++column) {
    LVCOLUMNA header{};
    header.mask = LVCF_WIDTH | LVCF_TEXT;
    header.cx = 120;
    header.pszText = const_cast<char*>(column == 0 ? "Name" : "Value");
    SendMessageA(list, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&header));
  }
  for (size_t row = 0; row < rows.size(); ++row) {
    // A fresh structure for each row sets iSubItem back to 0, which inserting an item requires.
    // The same structure then serves for the second column's text with iSubItem 1.
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = const_cast<char*>(rows[row][0]);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = const_cast<char*>(rows[row][1]);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  }
}

// A press and release at a client point, as the mouse gives them.
void ClickAt(HWND window, int x, int y) {
  // The release is posted before the press is sent. A list view handles the press in a message
  // loop of its own that waits for the button to come up, so the release must already be queued or
  // the send would not return. Whatever is left over is pumped afterwards.
  PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  test::PumpPending();
}

TEST_F(ControlsTest, ClickAnywhereOnAListViewExRowTogglesItsBox) {
  HWND list = CreateListViewEx(0, "", WS_VISIBLE | WS_BORDER, 0, 0, 300, 200, host_, kListId, CoreModule(),
                               kListViewCheckBoxes | kListViewGridLines);
  ASSERT_NE(list, nullptr);
  AddRows(list, {{"one", "1"}, {"two", "2"}, {"three", "3"}});
  ShowWindow(host_, SW_SHOW);
  test::PumpPending();
  RECT row{};
  // LVM_GETITEMRECT reads the wanted part of the row from the left member before it overwrites the
  // rectangle, so it must be set ahead of the call.
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  EXPECT_EQ(row.bottom - row.top, 17);

  // In the second column, far from the box.
  ClickAt(list, 200, (row.top + row.bottom) / 2);
  EXPECT_FALSE(GetListViewExCheck(list, 0));
  EXPECT_TRUE(GetListViewExCheck(list, 1));
  EXPECT_FALSE(GetListViewExCheck(list, 2));
  // This click is in the first column of the same row and takes the mark away again.
  ClickAt(list, 20, (row.top + row.bottom) / 2);
  EXPECT_FALSE(GetListViewExCheck(list, 1));

  // The space bar toggles the focused row.
  LVITEMA focus{};
  // Only the bit named in stateMask is changed, so the row gets the focus without being selected.
  focus.stateMask = LVIS_FOCUSED;
  focus.state = LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&focus));
  SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
  SendMessageA(list, WM_KEYUP, VK_SPACE, 0);
  EXPECT_TRUE(GetListViewExCheck(list, 2));

  // Below the last row nothing changes.
  ClickAt(list, 50, 190);
  EXPECT_TRUE(GetListViewExCheck(list, 2));
  EXPECT_FALSE(GetListViewExCheck(list, 0));
}

TEST_F(ControlsTest, ListViewExDrawsTheTickOnlyInCheckedRows) {
  HWND list = CreateListViewEx(0, "", WS_VISIBLE, 0, 0, 300, 200, host_, kListId, CoreModule(), kListViewCheckBoxes);
  ASSERT_NE(list, nullptr);
  AddRows(list, {{"one", "1"}, {"two", "2"}});
  SetListViewExCheck(list, 0, true);
  ShowWindow(host_, SW_SHOW);
  test::PumpPending();
  auto shot = Shot(list);
  RECT rows[2];
  for (int i = 0; i < 2; ++i) {
    // As input, left names the part of the row to measure; the call then fills in the whole
    // rectangle.
    rows[i].left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rows[i]));
  }
  // Count the black pixels inside each box's border.
  auto blackInside = [&](const RECT& row) {
    HDC dc = GetDC(list);
    SIZE blank{};
    GetTextExtentPoint32A(dc, " ", 1, &blank);
    ReleaseDC(list, dc);
    // The box starts two blanks into the row, measured with the font a fresh DC has selected, and
    // its 13 pixels are centred vertically: in a row of 17 it begins 2 below the top. The loops
    // leave out 2 pixels on each side and count within the remaining 9 by 9.
    const int left = row.left + 2 * blank.cx, top = row.top + (row.bottom - row.top - 13) / 2;
    int count = 0;
    for (int y = top + 2; y < top + 11; ++y)
      for (int x = left + 2; x < left + 11; ++x) count += shot->At(x, y) == 0 ? 1 : 0;
    return count;
  };
  // More than 5 black pixels of the 81 pass as a tick, so its exact shape is left open. The
  // unchecked box must have none at all.
  EXPECT_GT(blackInside(rows[0]), 5);
  EXPECT_EQ(blackInside(rows[1]), 0);
}

// ---- DragListBox ------------------------------------------------------------------------

std::vector<std::string> Items(HWND list) {
  std::vector<std::string> items;
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // LB_GETTEXT is given no buffer size, so the test items must stay shorter than 128 characters.
    char text[128] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// The drag-list notification the list sends its parent, with the pointer
// over the middle of `item`.
LRESULT Notify(HWND host, HWND list, UINT notification, int item) {
  RECT rect{};
  SendMessageA(list, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
  DRAGLISTINFO drag{notification, list, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}};
  // DRAGLISTINFO carries the pointer in screen coordinates, while the item rectangle is in the
  // list's client coordinates. The return value is the answer HostProc passes on from the
  // drag-list handler.
  ClientToScreen(list, &drag.ptCursor);
  return SendMessageA(host, DragListMessage(), kDragListId, reinterpret_cast<LPARAM>(&drag));
}

TEST_F(ControlsTest, DraggingTheFirstOfThreeItemsToTheBottomMovesItOnePlacePerItemCrossed) {
  HWND list = CreateDragListBox(0, "", WS_VISIBLE | WS_BORDER | LBS_NOTIFY, 10, 10, 200, 150, host_, kDragListId,
                                CoreModule(), nullptr);
  ASSERT_NE(list, nullptr);
  for (const char* text : {"one", "two", "three"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  ShowWindow(host_, SW_SHOW);
  test::PumpPending();

  // The drag state lives on between the notifications, so their order matters: begin picks item 0,
  // and each later step starts from where the item has got to. Over itself nothing moves; over
  // index 1 and then 2 it goes down one place each time.
  EXPECT_EQ(Notify(host_, list, DL_BEGINDRAG, 0), TRUE);
  EXPECT_EQ(Notify(host_, list, DL_DRAGGING, 0), DL_MOVECURSOR);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Notify(host_, list, DL_DRAGGING, 1), DL_MOVECURSOR);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"two", "one", "three"}));
  EXPECT_EQ(Notify(host_, list, DL_DRAGGING, 2), DL_MOVECURSOR);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"two", "three", "one"}));
  Notify(host_, list, DL_DROPPED, 2);
  // The selection has followed the dragged item to its last place.
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);

  // A routine of the caller's moves instead of the default one.
  static std::vector<std::pair<int, int>> moves;
  moves.clear();
  SetDragListMoveRoutine(list, [](HWND, int from, int to) { moves.emplace_back(from, to); });
  Notify(host_, list, DL_BEGINDRAG, 2);
  Notify(host_, list, DL_DRAGGING, 0);
  Notify(host_, list, DL_CANCELDRAG, 0);
  // The routine gets the whole way from 2 to 0 in one call. It only records the move, so the list
  // keeps the order the first drag left.
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(Items(list), (std::vector<std::string>{"two", "three", "one"}));
}

TEST_F(ControlsTest, DragBelowTheItemsIsRefused) {
  HWND list = CreateDragListBox(0, "", WS_VISIBLE | LBS_NOTIFY, 10, 10, 200, 150, host_, kDragListId, CoreModule(),
                                nullptr);
  ASSERT_NE(list, nullptr);
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("only"));
  // The single item sits at the top of the list, so a point at y = 140 has no item under it and
  // the drag must not begin.
  DRAGLISTINFO drag{DL_BEGINDRAG, list, {50, 140}};
  ClientToScreen(list, &drag.ptCursor);
  EXPECT_EQ(SendMessageA(host_, DragListMessage(), kDragListId, reinterpret_cast<LPARAM>(&drag)), FALSE);
}

// ---- Hot-key edit and key text ----------------------------------------------------------

std::string KeyboardName(UINT virtualKey) {
  char name[64] = {};
  // GetKeyNameTextA expects the scan code in bits 16 to 23, as in the lParam of a key message. The
  // names depend on the keyboard layout, so the tests compare against this function instead of
  // fixed English names. A key without a name gives an empty string.
  GetKeyNameTextA(static_cast<LONG>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)) << 16, name, sizeof name);
  return name;
}

// Sets the modifier state the thread sees through GetKeyState, where the high bit, 0x80, means
// held down. The listed modifiers are released first, so an empty list lets go of them all.
void SetModifiers(std::initializer_list<int> down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  for (int key : {VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT, VK_MENU, VK_LMENU}) keys[key] = 0;
  for (int key : down) keys[key] = 0x80;
  SetKeyboardState(keys);
}

TEST_F(ControlsTest, CtrlShiftF5InAHotKeyEditShowsTheKeyboardsNamesJoined) {
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, host_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), CoreModule(), nullptr);
  ASSERT_TRUE(MakeHotKeyEdit(edit));
  // Claiming all keys keeps a dialog from using Tab, Enter or Escape for itself before the edit
  // sees them.
  EXPECT_EQ(SendMessageA(edit, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);

  SetModifiers({VK_CONTROL, VK_SHIFT});
  SendMessageA(edit, WM_KEYDOWN, VK_CONTROL, 0);  // a modifier alone changes nothing
  EXPECT_EQ(test::WindowText(edit), "");
  SendMessageA(edit, WM_KEYDOWN, VK_F5, 1);
  SendMessageA(edit, WM_CHAR, 'x', 1);  // swallowed
  // Released here so that the messages and tests that follow don't run with Ctrl and Shift still
  // held.
  SetModifiers({});

  const std::string ctrl = KeyboardName(VK_CONTROL), shift = KeyboardName(VK_SHIFT), f5 = KeyboardName(VK_F5);
  ASSERT_FALSE(ctrl.empty() || shift.empty() || f5.empty());
  EXPECT_EQ(test::WindowText(edit), ctrl + " + " + shift + " + " + f5);
  const ShortcutItem key = GetHotKeyEditKey(edit);
  EXPECT_EQ(key.key, VK_F5);
  EXPECT_EQ(key.flags, kShortcutVirtualKey | kShortcutNoMenuFlash | kShortcutCtrl | kShortcutShift);
  // The edit's own notices (EN_CHANGE, EN_UPDATE) aside, one command with code 0.
  std::erase_if(commands, [](WPARAM command) { return HIWORD(command) != 0; });
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0]), kEditId);

  char text[64];
  EXPECT_EQ(std::string(KeyText(key, text, kKeyTextShort)), ctrl + "+" + shift + "+" + f5);

  // After the undo it is an ordinary edit again: the same WM_CHAR that was swallowed above now
  // puts its letter into the text.
  UndoHotKeyEdit(edit);
  SendMessageA(edit, WM_CHAR, 'x', 1);
  EXPECT_NE(test::WindowText(edit).find('x'), std::string::npos);
  DestroyWindow(edit);
}

TEST_F(ControlsTest, KeyTextNamesTheKeysWithoutAKeyboardName) {
  char text[64];
  EXPECT_STREQ(KeyText(ShortcutItem{VK_PAUSE, kShortcutVirtualKey, 0, 0}, text, 0), "Pause");
  EXPECT_STREQ(KeyText(ShortcutItem{VK_CLEAR, kShortcutVirtualKey | kShortcutAlt, 0, 0}, text, 0),
               (KeyboardName(VK_MENU) + " + Clear").c_str());
  // Page Down is an extended key: its name differs from the keypad's 3.
  char extended[64] = {};
  // Bit 24 marks an extended key. Without it the scan code, shared with the numeric keypad, would
  // give the keypad's name.
  GetKeyNameTextA(static_cast<LONG>((MapVirtualKeyA(VK_NEXT, MAPVK_VK_TO_VSC) << 16) | (1u << 24)), extended,
                  sizeof extended);
  EXPECT_STREQ(KeyText(ShortcutItem{VK_NEXT, kShortcutVirtualKey, 0, 0}, text, 0), extended);
  // Room for four characters and the terminator: where the key is called "Ctrl", the text "Ctrl +
  // Pause" has to come back as "Ctrl".
  char small[5];
  EXPECT_STREQ(KeyText(ShortcutItem{VK_PAUSE, kShortcutVirtualKey | kShortcutCtrl, 0, 0}, small, 0),
               (KeyboardName(VK_CONTROL) + " + Pause").substr(0, 4).c_str());
}

// ---- Colour button ----------------------------------------------------------------------

TEST_F(ControlsTest, ColourButtonIsDrawnWithItsColour) {
  HWND button = CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 60, 30, host_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), CoreModule(), nullptr);
  ASSERT_TRUE(MakeColorButton(button, RGB(255, 0, 0)));
  // The button was created as a push button. The type bits must now say owner-drawn, or the host
  // would get no WM_DRAWITEM for it.
  EXPECT_EQ(GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  ShowWindow(host_, SW_SHOW);
  test::PumpPending();

  auto red = Shot(button);
  // Inset 2 on the left and top, 3 on the right and bottom.
  EXPECT_EQ(red->At(2, 2), 0xFF0000u);
  // The button is 60 by 30, so a margin of 3 makes column 56 and row 26 the last coloured ones;
  // (57, 27) below is already outside.
  EXPECT_EQ(red->At(56, 26), 0xFF0000u);
  EXPECT_EQ(red->At(30, 15), 0xFF0000u);
  EXPECT_NE(red->At(1, 1), 0xFF0000u);
  EXPECT_NE(red->At(57, 27), 0xFF0000u);

  SetColorButtonColor(button, RGB(0, 0, 255));
  EXPECT_EQ(GetColorButtonColor(button), RGB(0, 0, 255));
  EXPECT_EQ(Shot(button)->At(30, 15), 0x0000FFu);

  // The colour dialog: Cancel keeps the colour, OK stores the one shown.
  EXPECT_TRUE(test::DialogScript::Run({test::CancelDialog()}, [&] { EXPECT_FALSE(PickColorButtonColor(button)); }));
  EXPECT_EQ(GetColorButtonColor(button), RGB(0, 0, 255));
  // OK is pressed without touching the dialog, so the stored colour shows that the dialog opened
  // with the button's current one.
  EXPECT_TRUE(test::DialogScript::Run({[](HWND dialog) { test::Click(dialog, IDOK); }},
                                      [&] { EXPECT_TRUE(PickColorButtonColor(button)); }));
  EXPECT_EQ(GetColorButtonColor(button), RGB(0, 0, 255));
  FreeColorButton(button);
  // Freeing drops the stored colour, which then reads as 0, while the button window itself stays
  // until the host is destroyed.
  EXPECT_EQ(GetColorButtonColor(button), 0u);
}

// ---- DirCombo ---------------------------------------------------------------------------

TEST_F(ControlsTest, DirComboKeepsPathsWithTheirIcons) {
  HWND combo = CreateDirCombo(0, "", WS_VISIBLE, 10, 10, 300, 200, host_, 60, CoreModule(), nullptr);
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(GetWindowLongPtrA(combo, GWL_STYLE) & CBS_OWNERDRAWFIXED);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_EQ(AddDirComboPath(combo, "C:\\", -1), 0);
  // Inserted at position 0, the second path pushes "C:\" down to index 1, which is where the text
  // is read back.
  EXPECT_EQ(AddDirComboPath(combo, windows, 0), 0);
  char text[MAX_PATH];
  ASSERT_TRUE(GetDirComboText(combo, 1, text));
  EXPECT_STREQ(text, "C:\\");
  EXPECT_EQ(FindDirComboPath(combo, windows), 0);
  EXPECT_GE(SendMessageA(combo, CB_GETITEMDATA, 0, 0), 0);
  char tiny[2];
  // "C:\" needs three characters and a terminator, so a buffer of two must be refused.
  EXPECT_FALSE(GetDirComboText(combo, 1, tiny));
  DeleteDirComboItem(combo, 0);
  EXPECT_EQ(FindDirComboPath(combo, windows), CB_ERR);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 1);
}

}  // namespace
}  // namespace vistrel
