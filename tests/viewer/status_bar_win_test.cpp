/*
 * Checks the viewer's status bar and toolbar as real Win32 controls under a hidden parent window,
 * and the pictures, icons and cursors in the core module's resources. The fixture builds the
 * parent and a small image, a helper stores a field or button list and creates the control from
 * it, and the tests read texts, edges, tooltips and pixels back through window messages. Clicks
 * come back as WM_COMMAND, which the parent's window procedure records in a global. The field
 * list, button list and toolbar settings outlive a test, so setup saves them and teardown restores
 * them.
 */
#include "viewer/status_bar_win.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/core_module_win.h"
#include "core/registry.h"
#include "core/texts.h"
#include "tests/test_support.h"
#include "viewer/commands.h"
#include "viewer/settings.h"

namespace vistrel {
namespace {

// Ends the field lists the tests pass to Bar. It keeps its part while its text is empty, which is
// why the expected texts often end in an empty string.
constexpr int32_t kModeField = kMouseModeStatusField;
constexpr char kParentClass[] = "StatusBarTestParent";

// A global because the window procedure has no pointer to the fixture. SetUp empties it, and a
// test that clicks repeatedly must empty it between clicks.
std::vector<WPARAM> receivedCommands;
// The answer ParentProc gives to MSG_SHOWNFRAME; null stands for a viewer that shows no frame. It
// points into the fixture's image, so a test that sets it must reset it before that image goes.
const Image* shownFrame = nullptr;

// Records the whole wParam, so a comparison covers the notification code in the high word as well
// as the command. Both messages reach the test without a message loop when they are sent rather
// than posted.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) receivedCommands.push_back(wParam);
  if (message == MSG_SHOWNFRAME) return reinterpret_cast<LRESULT>(shownFrame);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Empties the thread's queue without waiting. A null window takes messages for whichever window of
// the thread they are meant, so nothing posted by one test is left for the next.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Travels through the LPARAM of EnumThreadWindows: bar and part are the key, text is the result
// and stays empty when no tooltip knows the part.
struct TipSearch {
  HWND bar;
  UINT_PTR part;
  std::string text;
};

// Returning TRUE continues the enumeration and FALSE ends it, so the first tooltip that holds the
// tool wins.
BOOL CALLBACK FindTip(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TipSearch*>(context);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != TOOLTIPS_CLASSA) return TRUE;
  char text[512] = {};
  TOOLINFOA tool{};
  // The shorter structure size is accepted by old and new versions of the common controls; the
  // older ones refuse the full size, and the lookup would then fail.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.hwnd = search->bar;
  tool.uId = search->part;
  // A tool is identified by window and id together. This fails for a tooltip that serves some
  // other control, and the search moves on.
  if (!SendMessageA(window, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
  tool.lpszText = text;
  // For this message wParam is the size of the buffer, which limits the copy.
  SendMessageA(window, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
  search->text = text;
  return FALSE;
}

// Client pixels of a window, painted through WM_PRINTCLIENT into a DIB section.
class Capture {
 public:
  // Paints on construction, so the pixels are a snapshot: a later change of the window needs a new
  // Capture.
  explicit Capture(HWND window) {
    GetClientRect(window, &client_);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client_.right;
    // A negative height puts the top row first. With 32 bits a pixel there is no row padding
    // either, so pixel (x, y) is simply at y * width + x.
    info.bmiHeader.biHeight = -client_.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<const uint32_t*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
    // Asks the window to paint into this DC at once. That works for a window that is not on
    // screen, as the parent here is created without WS_VISIBLE.
    SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
    // GDI may batch its drawing; the bits of a DIB section must not be read directly before the
    // batch is flushed.
    GdiFlush();
  }
  // The bitmap has to leave the DC before it can be deleted, so the order of these calls matters.
  ~Capture() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // As a COLORREF.
  COLORREF At(int x, int y) const {
    // The DIB holds 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue trade places:
    // 0xC80A1E becomes RGB(200, 10, 30). The coordinates are not checked and must lie inside the
    // client area.
    uint32_t value = pixels_[y * client_.right + x];
    return RGB(value >> 16 & 255, value >> 8 & 255, value & 255);
  }

 private:
  // A client rectangle starts at (0, 0), so right and bottom are the width and height.
  RECT client_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  // Memory owned by bitmap_, gone once that is deleted.
  const uint32_t* pixels_;
};

// Gives each test a fresh parent window and a subject describing an 8-bit 16 x 8 GIF: three
// frames, one page, half zoom, third of ten files. Tests alter the subject and refresh the bar to
// see the effect.
class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ParentProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kParentClass;
    RegisterClassA(&windowClass);
    parent = CreateWindowExA(0, kParentClass, "viewer", WS_OVERLAPPEDWINDOW, 0, 0, 700, 200, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(parent) << GetLastError();
    // Drops what an earlier test, or the creation of the parent, may have recorded.
    receivedCommands.clear();
    // Copies the values, since Bar and Toolbar overwrite the stored lists.
    savedFields.assign(StatusFields(SettingsOwner::kViewer).begin(), StatusFields(SettingsOwner::kViewer).end());
    savedButtons.assign(ToolbarButtons(SettingsOwner::kViewer).begin(), ToolbarButtons(SettingsOwner::kViewer).end());
    image.reset(CreateImage(16, 8, 8, nullptr, kCreateZeroFill));
    SetFormat(image.get(), FindFormatByName(test::BuiltinRegistry(), "Graphics Interchange Format"));
    // Plain pointers to the image: a test that replaces the image must set both again before it
    // refreshes.
    subject.root = subject.frame = image.get();
    subject.frameCount = 3;
    subject.pageCount = 1;
    subject.zoomNumerator = 50;
    subject.path = "C:\\pictures\\walk.gif";
    subject.mouseModeName = "Default";
    // Counted from zero, so index 2 of 10 is shown as 3/10.
    subject.directoryIndex = 2;
    subject.directoryCount = 10;
  }
  // Destroying the parent also destroys its child controls. The class can be unregistered only
  // after its windows are gone. When a test has already destroyed the parent and set it to null,
  // DestroyWindow merely fails.
  void TearDown() override {
    DestroyWindow(parent);
    PumpMessages();
    UnregisterClassA(kParentClass, GetModuleHandleA(nullptr));
    SetStatusFields(SettingsOwner::kViewer, savedFields);
    SetToolbarButtons(SettingsOwner::kViewer, savedButtons);
  }

  // Stores the list first, then creates the bar and fills it from the current subject. Later
  // changes to the subject show up only after another RefreshStatus.
  HWND Bar(std::vector<int32_t> fields) {
    SetStatusFields(SettingsOwner::kViewer, fields);
    HWND bar = CreateStatusBar(parent);
    EXPECT_TRUE(bar);
    // A status bar places itself along its parent's client area on WM_SIZE and ignores the
    // parameters, so zeros will do. Part rectangles are meaningful after this.
    SendMessageA(bar, WM_SIZE, 0, 0);
    RefreshStatus(bar, subject);
    return bar;
  }
  static std::vector<std::string> PartTexts(HWND bar) {
    std::vector<std::string> texts;
    // With no array to fill, SB_GETPARTS just returns the number of parts.
    int parts = static_cast<int>(SendMessageA(bar, SB_GETPARTS, 0, 0));
    for (int part = 0; part < parts; ++part) {
      char text[512] = {};
      SendMessageA(bar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text));
      texts.emplace_back(text);
    }
    return texts;
  }
  // In the bar's client coordinates, so the result fits both mouse messages and Capture::At.
  static RECT PartRect(HWND bar, int part) {
    RECT rect{};
    SendMessageA(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  // The text of the bar's tool for `part`, from whichever tooltip has it.
  static std::string TipText(HWND bar, UINT_PTR part) {
    TipSearch search{bar, part, {}};
    // Tooltips are popup windows, not children of the bar, so they are looked for among the
    // thread's top-level windows.
    EnumThreadWindows(GetCurrentThreadId(), FindTip, reinterpret_cast<LPARAM>(&search));
    return search.text;
  }
  // Clicks the middle of a part. The message is sent, not posted, so the bar has handled it by the
  // time this returns and the caller can look at receivedCommands straight away.
  static void Press(HWND bar, int part, UINT message, WPARAM keys) {
    RECT rect = PartRect(bar, part);
    SendMessageA(bar, message, keys, MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
  }

  HWND parent = nullptr;
  std::vector<int32_t> savedFields, savedButtons;
  ImagePtr image;
  StatusSubject subject;
};

// With the fixture's subject all these fields have text, which fixes the part numbers used below:
// 0 directory index, 1 image size, 2 file type, 3 zoom, 4 frames, 5 pages, 6 mouse mode, 7 the
// mode field.
std::vector<int32_t> DefaultFields() {
  std::vector<int32_t> fields(DefaultStatusFields(SettingsOwner::kViewer).begin(),
                              DefaultStatusFields(SettingsOwner::kViewer).end());
  fields.push_back(kModeField);
  return fields;
}

TEST_F(StatusBarTest, PartsFollowTheListWithTheirWidths) {
  HWND bar = Bar(DefaultFields());
  EXPECT_EQ(GetDlgCtrlID(bar), 2);
  EXPECT_EQ(GetParent(bar), parent);
  EXPECT_EQ(PartTexts(bar), (std::vector<std::string>{"3/10", "16 x 8 x 8 BPP", "Graphics Interchange Format", "50%",
                                                        "3 Frames", "1/1 Page", "Default", ""}));
  int edges[8] = {};
  // Fills in the right edge of each part and returns the number of parts.
  ASSERT_EQ(SendMessageA(bar, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)), 8);
  // An edge of -1 lets the last part run to the end of the bar.
  EXPECT_EQ(edges[7], -1);
  // Text extent + 12, and 20 more for the fields with an icon (zoom, mouse mode).
  HDC dc = GetDC(bar);
  // Widths depend on the font, and a new DC holds the system font, so the bar's own font must be
  // selected before measuring.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(bar, WM_GETFONT, 0, 0)));
  std::vector<std::string> texts = PartTexts(bar);
  for (int part = 0; part < 7; ++part) {
    SIZE extent{};
    GetTextExtentPoint32A(dc, texts[part].c_str(), static_cast<int>(texts[part].size()), &extent);
    int extra = part == 3 || part == 6 ? 32 : 12;
    // Edges are running positions, so a part's width is its edge minus the one before; part 0
    // starts at zero.
    EXPECT_EQ(edges[part] - (part ? edges[part - 1] : 0), extent.cx + extra) << texts[part];
  }
  SelectObject(dc, previous);
  ReleaseDC(bar, dc);
}

// A part's number is its place among the fields shown, not in the list: zoom is part 1 while EXIF
// has no text and moves to part 2 once it has.
TEST_F(StatusBarTest, FieldsWithoutTextAreLeftOutAndComeBack) {
  HWND bar = Bar({kFieldImageSize, kFieldExif, kFieldZoom, kModeField});
  EXPECT_EQ(PartTexts(bar), (std::vector<std::string>{"16 x 8 x 8 BPP", "50%", ""}));
  subject.hasExif = true;
  RefreshStatus(bar, subject);
  EXPECT_EQ(PartTexts(bar), (std::vector<std::string>{"16 x 8 x 8 BPP", "EXIF", "50%", ""}));
  // Without an image the size and zoom go, while EXIF stays because it depends on its own flag.
  subject.frame = subject.root = nullptr;
  subject.path = "";
  RefreshStatus(bar, subject);
  EXPECT_EQ(PartTexts(bar), (std::vector<std::string>{"EXIF", ""}));
}

// The directory is 3 + 240 = 243 characters, 244 with its zero. Sixteen take 3904 bytes of the
// 4096, and a seventeenth would need 4148. The mode field behind them is dropped too, hence 16
// parts and not 17.
TEST_F(StatusBarTest, TextBeyondTheBufferDropsTheRemainingFields) {
  std::string path = "C:\\" + std::string(240, 'd') + "\\walk.gif";
  subject.path = path.c_str();
  std::vector<int32_t> fields(20, kFieldDirectory);
  fields.push_back(kModeField);
  HWND bar = Bar(fields);
  EXPECT_EQ(SendMessageA(bar, SB_GETPARTS, 0, 0), 16);
}

struct ClickCase {
  const char* name;
  int part;  // of the default list
  UINT message;
  WPARAM keys;
  // No value means that the click must send nothing to the parent.
  std::optional<int> command;
};

// Besides the commands of both buttons, the cases cover fields without a command and clicks made
// with Shift or a second mouse button held, which must send nothing.
TEST_F(StatusBarTest, ClicksSendTheFieldCommands) {
  const ClickCase cases[] = {
      {"ZoomLeft", 3, WM_LBUTTONDOWN, MK_LBUTTON, kViewZoomIn},
      {"ZoomRight", 3, WM_RBUTTONDOWN, MK_RBUTTON, kViewZoomOut},
      {"PageLeft", 5, WM_LBUTTONDOWN, MK_LBUTTON, kViewPageNext},
      {"DirectoryIndexRight", 0, WM_RBUTTONDOWN, MK_RBUTTON, kFilePrevious},
      {"SizeLeft", 1, WM_LBUTTONDOWN, MK_LBUTTON, kImageInformation},
      {"SizeRight", 1, WM_RBUTTONDOWN, MK_RBUTTON, std::nullopt},
      {"ModeField", 7, WM_LBUTTONDOWN, MK_LBUTTON, std::nullopt},
      {"WithShift", 3, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, std::nullopt},
      {"WithOtherButton", 3, WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, std::nullopt},
  };
  HWND bar = Bar(DefaultFields());
  for (const ClickCase& c : cases) {
    receivedCommands.clear();
    Press(bar, c.part, c.message, c.keys);
    std::vector<WPARAM> expected;
    // A zero high word makes the command look like one chosen from a menu.
    if (c.command) expected.push_back(MAKEWPARAM(*c.command, 0));
    EXPECT_EQ(receivedCommands, expected) << c.name;
  }
}

TEST_F(StatusBarTest, ModeFieldFollowsTheMouseUntilTheNextRefresh) {
  HWND bar = Bar(DefaultFields());
  EXPECT_EQ(TipText(bar, 3), "Zoom factor");
  // Both corners belong to the crop rectangle: 10 - 1 + 1 = 10 wide and 20 - 2 + 1 = 19 high. The
  // tooltip must take over the same text.
  RefreshModeField(bar, kModeCrop, subject, {}, RECT{1, 2, 10, 20});
  EXPECT_EQ(PartTexts(bar).back(), "(1,2) - (10,20) : 10x19");
  EXPECT_EQ(TipText(bar, 7), "(1,2) - (10,20) : 10x19");
  // A full refresh empties the mode field again, so its text lasts only until the subject changes.
  RefreshStatus(bar, subject);
  EXPECT_EQ(PartTexts(bar).back(), "");
}

TEST_F(StatusBarTest, ColorInformationDrawsASwatch) {
  PaletteEntry palette[256] = {};
  // 200, 10 and 30 are C8, 0A and 1E in hexadecimal, which ties the text expected below to the
  // palette entry.
  palette[1] = {200, 10, 30, 0};
  SetPalette(image.get(), palette);
  SetPixelValue(image.get(), 2, 3, 1);
  HWND bar = Bar({kFieldZoom, kModeField});
  RefreshModeField(bar, kModeColorInformation, subject, {2, 3}, {});
  EXPECT_EQ(PartTexts(bar).back(), "x,y: (2,3)   RGB: (200,10,30)   HTML: (#C80A1E)   Index: 1");
  RECT rect = PartRect(bar, 1);
  Capture capture(bar);
  int middle = (rect.top + rect.bottom) / 2;
  // Inside the part's 1-pixel frame, 2 pixels of margin, then the swatch.
  EXPECT_EQ(capture.At(rect.left + 1 + 2, middle), RGB(0, 0, 0));
  // Eight pixels further in lies the fill, past the swatch's black outline.
  EXPECT_EQ(capture.At(rect.left + 1 + 2 + 8, middle), RGB(200, 10, 30));
}

// Samples points just inside and outside the bar instead of comparing a whole picture. Deflating
// the rectangle by one removes the part's frame.
TEST_F(StatusBarTest, ProgressBarInTheLastPart) {
  HWND bar = Bar(DefaultFields());
  RECT rect = PartRect(bar, 7);
  InflateRect(&rect, -1, -1);
  int middle = rect.top + 2 + (rect.bottom - 4 - rect.top - 2) / 2;
  // One step of four fills a quarter of the inner width: for a rectangle 202 pixels wide, (202 -
  // 2) / 4 = 50. The checks sit one pixel to either side of this edge.
  int end = rect.left + (rect.right - rect.left - 2) / 4;
  COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  ShowProgress(bar, 1, 4);
  {
    Capture capture(bar);
    EXPECT_EQ(capture.At(rect.left + 1, middle), caption);
    EXPECT_EQ(capture.At(end - 1, middle), caption);
    EXPECT_NE(capture.At(end + 1, middle), caption);
    EXPECT_NE(capture.At(rect.left + 1, rect.bottom - 2), caption);
  }
  // Reaching the total removes the bar rather than leaving it full.
  ShowProgress(bar, 4, 4);
  Capture capture(bar);
  EXPECT_NE(capture.At(rect.left + 1, middle), caption);
}

TEST_F(StatusBarTest, RightClickOnTransparencyShowsTheMask) {
  image.reset(CreateImage(2, 1, 32, nullptr, kCreateZeroFill));
  // The top byte is alpha, so the first pixel is fully transparent and the second opaque. The mask
  // shows them as white and black.
  SetPixelValue(image.get(), 0, 0, 0x00FFFFFF);
  SetPixelValue(image.get(), 1, 0, 0xFF000000);
  SetTransparency(image.get(), kTransparencyAlpha);
  // The reset above destroyed the image these pointed to.
  subject.root = subject.frame = image.get();
  HWND bar = Bar({kFieldTransparency, kModeField});
  EXPECT_EQ(PartTexts(bar).front(), "Alpha blend");
  // ParentProc still answers null here, so the click must not open a window.
  Press(bar, 0, WM_RBUTTONDOWN, MK_RBUTTON);
  EXPECT_FALSE(FindWindowA("VistrelMask", "Mask")) << "the viewer showed no frame";
  shownFrame = image.get();
  Press(bar, 0, WM_RBUTTONDOWN, MK_RBUTTON);
  shownFrame = nullptr;
  // The right click opens the mask window by itself and sends no command, unlike the left click
  // further down.
  EXPECT_TRUE(receivedCommands.empty());
  HWND mask = FindWindowA("VistrelMask", "Mask");
  ASSERT_TRUE(mask);
  {
    Capture capture(mask);
    EXPECT_EQ(capture.At(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(capture.At(1, 0), RGB(0, 0, 0));
  }
  Press(bar, 0, WM_LBUTTONDOWN, MK_LBUTTON);
  EXPECT_EQ(receivedCommands, std::vector<WPARAM>{kViewShowTransparency});
  // The mask window has to go together with the viewer. Clearing the pointer keeps TearDown from
  // using the dead handle.
  DestroyWindow(parent);
  parent = nullptr;
  EXPECT_FALSE(IsWindow(mask));
  // Possible only now that no mask window exists, since Windows refuses to unregister a class
  // still in use.
  UnregisterStatusBarClasses();
  WNDCLASSA maskClass;
  EXPECT_FALSE(GetClassInfoA(CoreModule(), "VistrelMask", &maskClass));
}

TEST_F(StatusBarTest, FileDateTimeAndSize) {
  test::TempDir dir;
  std::string path = dir.File("dated.gif");
  test::WriteBytes(path, test::Bytes(1536));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The third member is the day of the week, which the conversion ignores, so zero is fine.
  SYSTEMTIME local{2021, 3, 0, 4, 5, 6, 7, 0};
  FILETIME localTime, utc;
  SystemTimeToFileTime(&local, &localTime);
  // File times are kept in UTC, so the local time has to be converted for the bar to show these
  // minutes and seconds.
  LocalFileTimeToFileTime(&localTime, &utc);
  SetFileTime(file, nullptr, nullptr, &utc);
  // The file was opened without sharing; closing it lets others open it before the bar looks at
  // it.
  CloseHandle(file);
  subject.path = path.c_str();
  HWND bar = Bar({kFieldFileDateTime, kFieldFileSize, kModeField});
  std::vector<std::string> texts = PartTexts(bar);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("2021"), std::string::npos) << texts[0];
  // The hour and the order of the date are left unchecked, so the test doesn't insist on one
  // notation.
  EXPECT_NE(texts[0].find(":06:07"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "1.50 KB");
}

// The strip's pixels, top row first, as 0xRRGGBB.
std::vector<uint32_t> StripPixels(HBITMAP strip, int width, int height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  HDC screen = GetDC(nullptr);
  // Converts the strip to 32 bits whatever its own depth. The strip must not be selected into a DC
  // meanwhile.
  GetDIBits(screen, strip, 0, height, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // The top byte carries no colour and may hold anything, so it is cleared before pixels are
  // compared.
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// Cell n holds the picture of command kEditCopy + n, the same rule by which the toolbar picks its
// images. Adding a command therefore means adding a cell at the matching place.
TEST(ViewerResourcesTest, StripHasOnePictureForEachCommand) {
  HMODULE module = CoreModule();
  // LR_CREATEDIBSECTION keeps the bitmap's own colours instead of mapping them to the display's.
  auto* strip = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(118), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_TRUE(strip);
  BITMAP size{};
  GetObjectA(strip, sizeof size, &size);
  constexpr int kCells = 104, kCell = 16;
  ASSERT_EQ(size.bmWidth, kCells * kCell);
  ASSERT_EQ(size.bmHeight, kCell);
  std::vector<uint32_t> pixels = StripPixels(strip, size.bmWidth, size.bmHeight);
  DeleteObject(strip);
  constexpr uint32_t kMask = 0xFF00FF;
  std::vector<std::vector<uint32_t>> cells(kCells);
  for (int cell = 0; cell < kCells; ++cell) {
    for (int y = 0; y < kCell; ++y) {
      // Start of line y within the cell: for cell 2 and y = 1 in a strip 1664 pixels wide, 1664 +
      // 32 = 1696.
      auto row = pixels.begin() + y * size.bmWidth + cell * kCell;
      cells[cell].insert(cells[cell].end(), row, row + kCell);
    }
    // A picture covers a good part of its cell in more colours than a lettered box has.
    auto drawn = std::count_if(cells[cell].begin(), cells[cell].end(), [](uint32_t p) { return p != kMask; });
    EXPECT_GE(drawn, 40) << "command " << kEditCopy + cell;
    std::set<uint32_t> colours(cells[cell].begin(), cells[cell].end());
    colours.erase(kMask);
    EXPECT_GE(colours.size(), 3u) << "command " << kEditCopy + cell;
    // Every command has a picture of its own.
    for (int other = 0; other < cell; ++other) {
      EXPECT_NE(cells[cell], cells[other]) << "commands " << kEditCopy + other << " and " << kEditCopy + cell;
    }
  }
}

// The image sizes of icon group `id` (256 is stored as 0).
std::vector<int> IconSizes(HMODULE module, int id) {
#pragma pack(push, 2)
  // Must match the resource byte for byte at 14 bytes an entry. Default packing would pad it to
  // 16, and every entry after the first would be read from the wrong place.
  struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  // An empty list differs from the expected sizes, so a missing icon fails the test without a
  // crash.
  if (!found) return {};
  const auto* group = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
  // Three words come before the entries, the last of them being the number of entries.
  const auto* entries = reinterpret_cast<const GroupEntry*>(group + 3);
  std::vector<int> sizes;
  for (WORD i = 0; i < group[2]; ++i) sizes.push_back(entries[i].width ? entries[i].width : 256);
  return sizes;
}

TEST(ViewerResourcesTest, IconsAndCursors) {
  HMODULE module = CoreModule();
  for (int icon : kFieldIconIds) {
    // LR_SHARED leaves the icon to the system, so the test doesn't destroy it.
    EXPECT_TRUE(LoadImageA(module, MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, LR_SHARED)) << icon;
  }
  // The program's and the browser's icons come in every size Windows shows.
  for (int icon : {114, 124}) EXPECT_EQ(IconSizes(module, icon), (std::vector<int>{16, 32, 48, 256})) << icon;
  // Drag, crop and colour cursors of the mouse modes, the preview's magnifier.
  for (int id : {107, 136, 137, 159}) {
    HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(id));
    ASSERT_TRUE(cursor) << id;
    ICONINFO info{};
    // Hands out copies of the cursor's bitmaps, which the caller has to delete.
    ASSERT_TRUE(GetIconInfo(cursor, &info)) << id;
    EXPECT_FALSE(info.fIcon) << id;
    EXPECT_TRUE(info.hbmColor) << id;  // drawn in colour, with the theme's soft edges
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // The string table still comes along with the images.
  EXPECT_EQ(Text(50012), "Mask");
}

// Adds the two toolbar settings to what the base fixture saves and restores.
class ToolbarTest : public StatusBarTest {
 protected:
  void SetUp() override {
    // Goes first because it creates the parent window and saves the button list that Toolbar
    // overwrites.
    StatusBarTest::SetUp();
    savedText = GetSetting(Setting::kToolbarText);
    savedFlat = GetSetting(Setting::kToolbarFlatStyle);
  }
  // CreateToolbar gets nothing but the parent, so the list and both settings must be stored before
  // the call.
  HWND Toolbar(bool text, bool flat) {
    SetToolbarButtons(SettingsOwner::kViewer, std::vector<int32_t>{kFileOpen, kToolbarSeparator,
                                                                   kOptionsPreferences, kViewZoomIn});
    SetSetting(Setting::kToolbarText, text);
    SetSetting(Setting::kToolbarFlatStyle, flat);
    HWND toolbar = CreateToolbar(parent);
    EXPECT_TRUE(toolbar);
    return toolbar;
  }
  void TearDown() override {
    SetSetting(Setting::kToolbarText, savedText);
    SetSetting(Setting::kToolbarFlatStyle, savedFlat);
    StatusBarTest::TearDown();
  }
  int32_t savedText = 0, savedFlat = 0;
  // Looks the button up by command, not by position. A button without a label leaves the zeroed
  // buffer alone and gives an empty string.
  static std::string Label(HWND toolbar, int command) {
    char text[64] = {};
    SendMessageA(toolbar, TB_GETBUTTONTEXTA, command, reinterpret_cast<LPARAM>(text));
    return text;
  }
};

TEST_F(ToolbarTest, ButtonsFromTheListWithCutLabels) {
  HWND toolbar = Toolbar(true, true);
  EXPECT_EQ(GetDlgCtrlID(toolbar), 3);
  EXPECT_TRUE(GetWindowLongA(toolbar, GWL_STYLE) & TBSTYLE_FLAT);
  // The separator counts as a button, so it takes index 1 and Preferences is at 2.
  ASSERT_EQ(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0), 4);
  TBBUTTON buttons[4] = {};
  for (int i = 0; i < 4; ++i) SendMessageA(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&buttons[i]));
  EXPECT_EQ(buttons[0].idCommand, kFileOpen);
  EXPECT_EQ(buttons[0].iBitmap, kFileOpen - kEditCopy);
  EXPECT_TRUE(buttons[1].fsStyle & BTNS_SEP);
  EXPECT_EQ(buttons[2].iBitmap, kOptionsPreferences - kEditCopy);
  // The eleven letters of Preferences are cut to five and three dots, while the seven characters
  // of Zoom in stay whole.
  EXPECT_EQ(Label(toolbar, kOptionsPreferences), "Prefe...");
  EXPECT_EQ(Label(toolbar, kViewZoomIn), "Zoom in");
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETIMAGELIST, 0, 0));
  EXPECT_EQ(ImageList_GetImageCount(images), 104);
}

TEST_F(ToolbarTest, PlainStyleWithoutLabels) {
  HWND toolbar = Toolbar(false, false);
  EXPECT_FALSE(GetWindowLongA(toolbar, GWL_STYLE) & TBSTYLE_FLAT);
  EXPECT_EQ(Label(toolbar, kOptionsPreferences), "");
}

// Plays the part of the tooltip, which asks for its text by WM_NOTIFY with the command as id. The
// answer must be the full name, not the cut label.
TEST_F(ToolbarTest, TooltipsNameTheCommand) {
  HWND toolbar = Toolbar(true, true);
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = reinterpret_cast<HWND>(SendMessageA(toolbar, TB_GETTOOLTIPS, 0, 0));
  info.hdr.idFrom = kOptionsPreferences;
  info.hdr.code = TTN_GETDISPINFOA;
  SendMessageA(toolbar, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_STREQ(info.lpszText, "Preferences");
}

TEST_F(ToolbarTest, StatesFollowTheCommands) {
  HWND toolbar = Toolbar(false, true);
  EXPECT_TRUE(SendMessageA(toolbar, TB_ISBUTTONENABLED, kViewZoomIn, 0));
  // The state calls take the command as well, so they work wherever the button sits.
  SetButtonState(toolbar, kViewZoomIn, false);
  EXPECT_FALSE(SendMessageA(toolbar, TB_ISBUTTONENABLED, kViewZoomIn, 0));
  SetButtonCheck(toolbar, kFileOpen, true);
  EXPECT_TRUE(SendMessageA(toolbar, TB_ISBUTTONCHECKED, kFileOpen, 0));
  SetButtonCheck(toolbar, kFileOpen, false);
  EXPECT_FALSE(SendMessageA(toolbar, TB_ISBUTTONCHECKED, kFileOpen, 0));
  // Checking and unchecking must leave the enabled state as it was.
  EXPECT_TRUE(SendMessageA(toolbar, TB_ISBUTTONENABLED, kFileOpen, 0));
}

// Image `index` of `images` drawn over white, as 0xRRGGBB pixels.
std::vector<uint32_t> DrawnImage(HIMAGELIST images, int index) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = 16;
  format.bmiHeader.biHeight = -16;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, canvas);
  RECT all{0, 0, 16, 16};
  // Clear pixels keep this white, so the caller can tell them from drawn ones.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ImageList_Draw(images, index, dc, 0, 0, ILD_NORMAL);
  GdiFlush();
  // Copied out while the canvas still exists, since the bits are freed with it; 256 is 16 x 16
  // pixels.
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + 256);
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(canvas);
  return pixels;
}

TEST_F(ToolbarTest, DisabledButtonsShowTheirPictureInGrey) {
  HWND toolbar = Toolbar(false, true);
  auto* normal = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETIMAGELIST, 0, 0));
  auto* faded = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETDISABLEDIMAGELIST, 0, 0));
  ASSERT_TRUE(normal && faded);
  EXPECT_EQ(ImageList_GetImageCount(faded), ImageList_GetImageCount(normal));
  // Grey means three equal channels. The shift by 16 needs no mask because DrawnImage has cleared
  // the top byte.
  auto grey = [](uint32_t p) { return (p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == (p >> 16); };
  const int zoomIn = kViewZoomIn - kEditCopy;
  std::vector<uint32_t> coloured = DrawnImage(normal, zoomIn), greyed = DrawnImage(faded, zoomIn);
  // Shows that the normal picture does have colour; without this the grey check below would prove
  // nothing.
  EXPECT_FALSE(std::all_of(coloured.begin(), coloured.end(), grey));
  EXPECT_TRUE(std::all_of(greyed.begin(), greyed.end(), grey));
  // The same shape: what is clear in one is clear in the other.
  for (size_t i = 0; i < greyed.size(); ++i) EXPECT_EQ(greyed[i] == 0xFFFFFF, coloured[i] == 0xFFFFFF) << i;
}

}  // namespace
}  // namespace vistrel
