// The shell extension as Explorer uses it: registered with regsvr32, created
// through COM from that registration, given files in a data object, asked
// for its menu, its measure and draw messages, its commands and thumbnails.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/render_win.h"
#include "core/texts.h"
#include "shell/associations_win.h"
#include "shell/shell_extension_win.h"
#include "shell/shell_registration_win.h"
#include "shell/thumbnail_win.h"
#include "tests/core/dib_canvas_win.h"
#include "tests/dialog_driver_win.h"
#include "tests/shell/drop_data_win.h"
#include "tests/shell/shell_fixture_win.h"
#include "tests/viewer/message_pump_win.h"
#include "tools/batch_dialog_win.h"
#include "tools/multi_page_dialog_win.h"

namespace vistrel {
namespace {

using test::Canvas;
using test::DropData;
using test::KeyExists;
using test::PumpUntil;
using test::ReadValue;
using test::ShellTest;

// Colours are 0xRRGGBB, the reverse byte order of a COLORREF, so values from GetSysColor must be
// converted before the two are compared.
constexpr Color kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
const std::string kClassKey = std::string("CLSID\\") + kShellExtensionClassText;

// An interface pointer released with the holder.
template <class Interface>
class Held {
 public:
  Held() = default;
  ~Held() { reset(); }
  // The source is emptied so that the one reference is released once. Copying is deleted for the
  // same reason: two holders would release a reference that was counted once.
  Held(Held&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  // Meant for an empty holder. An interface already held would be overwritten here without being
  // released.
  void** out() { return reinterpret_cast<void**>(&pointer_); }
  // Answers the reference count left after the release, which lets a test check that it dropped
  // the last one. An empty holder also answers 0.
  ULONG reset() {
    const ULONG left = pointer_ ? pointer_->Release() : 0;
    pointer_ = nullptr;
    return left;
  }

 private:
  Interface* pointer_ = nullptr;
};

ImagePtr Solid(int32_t width, int32_t height, Color color) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixelColor(image.get(), x, y, color);
  return image;
}

// Red grows with x and green with y, so a shifted, mirrored or wrongly scaled copy differs. In a
// 40 x 30 picture the pixel (20, 15) gets 20 * 255 / 40 = 127 and 15 * 255 / 30 = 127, giving
// 0x7F7F40.
ImagePtr Gradient(int32_t width, int32_t height) {
  ImagePtr image(CreateImage(width, height, 24, nullptr, 0));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      SetPixelColor(image.get(), x, y, static_cast<Color>((x * 255 / width) << 16 | (y * 255 / height) << 8 | 0x40));
  return image;
}

// Index 0 is `first`, index 1 `second`.
ImagePtr Indexed(int32_t width, int32_t height, Color first, Color second) {
  // The zero fill sets every pixel to index 0, so the picture shows `first` until a caller writes
  // index 1 somewhere.
  ImagePtr image(CreateImage(width, height, 8, nullptr, kCreateZeroFill));
  PaletteEntry palette[256] = {};
  for (int i = 0; i < 2; ++i) {
    const Color color = i ? second : first;
    palette[i] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), 0};
  }
  SetPalette(image.get(), palette);
  return image;
}

// 32 x 32: the left half of colour-key index 0 (`hidden`), the right half `shown`.
ImagePtr HalfTransparent(Color hidden, Color shown) {
  ImagePtr picture = Indexed(32, 32, hidden, shown);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 16; x < 32; ++x) SetPixelValue(picture.get(), x, y, 1);
  // Index 0 is what the pixels left of column 16 still hold, so exactly that half becomes
  // transparent while its palette colour stays in the file.
  picture->transparency = kTransparencyColorKey;
  picture->transparentColor = 0;
  return picture;
}

// Each frame has the same colour at both palette indices and is zero filled, so it is one flat
// colour and a single pixel is enough to tell which frame is showing.
ImagePtr Blinking(Color first, Color second, int32_t delay) {
  ImagePtr animation = Indexed(32, 32, first, first);
  SetDelay(animation.get(), delay);
  ImagePtr next = Indexed(32, 32, second, second);
  SetDelay(next.get(), delay);
  // `release` gives up ownership because the second frame now belongs to the chain that starts at
  // `animation`.
  InsertFrameAfter(next.release(), animation.get());
  return animation;
}

// The pixels of a window as the screen shows them.
Canvas Shot(HWND window) {
  // A client rectangle starts at 0, 0, so right and bottom are its size. The pixels come from the
  // window's own device context, so anything not yet painted would be missing; callers waiting for
  // a change call UpdateWindow first.
  RECT client;
  GetClientRect(window, &client);
  Canvas canvas(client.right, client.bottom);
  HDC dc = GetDC(window);
  BitBlt(canvas.dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  return canvas;
}

// A bitmap's pixels as 0x00RRGGBB words, top row first.
std::vector<Color> PixelsOf(HBITMAP bitmap, int32_t* width, int32_t* height) {
  BITMAP description{};
  GetObject(bitmap, sizeof description, &description);
  *width = description.bmWidth;
  *height = description.bmHeight;
  BITMAPINFO info{};
  // The negative height asks for the top row first. At 32 bits a pixel fills one word and rows
  // need no padding, so a plain vector can receive them.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), *width, -*height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<Color> pixels(static_cast<size_t>(*width) * *height);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, *height, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // The top byte of a 32-bit pixel is not part of the colour and would spoil comparisons with
  // 0xRRGGBB values.
  for (Color& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// Searches by window class with any title, and answers null when no preview is open. It cannot
// tell two previews apart, so tests keep one open at a time.
HWND PreviewWindow() { return FindWindowA(kShellPreviewClass, nullptr); }

// Pictures saved into the suite's folder.
class Fixtures {
 public:
  explicit Fixtures(const test::TempDir& folder) : folder_(folder) {}

  // `format` is a format's full name, such as "Graphics Interchange Format". Saving under a name
  // already used in the folder replaces the picture, as the loop over preview sizes does.
  std::string Save(const std::string& name, Image* image, const char* format) const {
    const std::string path = folder_.File(name);
    test::WriteBytes(path, test::EncodeImage(image, format));
    return path;
  }

 private:
  // Only a reference, so the folder must outlive this object.
  const test::TempDir& folder_;
};

// The object made through the registration, initialised with `files`.
Held<IContextMenu3> MenuFor(const std::vector<std::string>& files) {
  // The holder comes back empty if creation fails, which callers have to check before using it.
  Held<IShellExtInit> init;
  Held<IContextMenu3> menu;
  EXPECT_EQ(CoCreateInstance(kShellExtensionClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.out()), S_OK);
  if (!init.get()) return menu;
  // The data object dies when this function returns, so the extension must have taken the names it
  // needs during Initialize.
  DropData data(files);
  EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), S_OK);
  // The menu interface is reached in two steps, IContextMenu from the object and IContextMenu3
  // from that. The two intermediate references are released on return, so the caller holds the
  // only one left.
  Held<IContextMenu> first;
  EXPECT_EQ(init->QueryInterface(IID_IContextMenu, first.out()), S_OK);
  if (first.get()) {
    EXPECT_EQ(first->QueryInterface(IID_IContextMenu3, menu.out()), S_OK);
  }
  return menu;
}

// Destroying a menu destroys its submenus too, so the one holder covers the command submenu as
// well.
struct MenuHolder {
  HMENU menu = CreatePopupMenu();
  ~MenuHolder() { DestroyMenu(menu); }
};

// The submenu's item whose data is `command`: its identifier.
UINT IdentifierOf(HMENU menu, int32_t command) {
  // Submenus are searched depth first, and an entry that opens one is never matched itself. 0
  // means not found, which works because identifiers in these tests start at kFirst.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_DATA | MIIM_ID | MIIM_SUBMENU;
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &item);
    if (item.hSubMenu) {
      if (UINT found = IdentifierOf(item.hSubMenu, command)) return found;
    } else if (item.dwItemData == static_cast<ULONG_PTR>(command)) {
      return item.wID;
    }
  }
  return 0;
}

std::string ItemText(HMENU menu, UINT position) {
  char text[256] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}

// Any value but 0 serves: it shows that identifiers are counted from the number the caller gives,
// and it keeps 0 free for "not found". A command's offset is its identifier minus this.
constexpr UINT kFirst = 100;

// The object's menu for `files`, asked for as Explorer asks (CMF_NORMAL);
// `built` is QueryContextMenu's answer.
struct ShownMenu {
  explicit ShownMenu(const std::vector<std::string>& files) : menu(MenuFor(files)) {
    if (menu.get()) built = menu->QueryContextMenu(items.menu, 0, kFirst, kFirst + 100, CMF_NORMAL);
  }
  // Members are destroyed in reverse order, so the popup menu goes first and the extension object
  // after it.
  Held<IContextMenu3> menu;
  MenuHolder items;
  // Stays a failure when no object could be made, so a test that checks `built` stops before it
  // uses a null menu.
  HRESULT built = E_FAIL;
};

// `offset` counts from the first identifier given to QueryContextMenu, not from 0. It travels in
// the low word of the verb pointer, which is how a command is told apart from a verb given by
// name.
HRESULT Invoke(IContextMenu3* menu, HWND owner, UINT offset) {
  CMINVOKECOMMANDINFO invocation{};
  invocation.cbSize = sizeof invocation;
  invocation.hwnd = owner;
  invocation.lpVerb = MAKEINTRESOURCEA(offset);
  invocation.nShow = SW_SHOWNORMAL;
  return menu->InvokeCommand(&invocation);
}

// Runs `command` from the shown menu while `step` handles the dialog it opens;
// the command's answer.
HRESULT InvokeAnsweringItsDialog(const ShownMenu& shown, HWND owner, int32_t command, test::DialogScript::Step step) {
  // A failure to begin with, so that a command which never ran cannot pass for S_OK.
  HRESULT result = E_FAIL;
  EXPECT_TRUE(test::DialogScript::Run({std::move(step)}, [&] {
    // `command` must be in the shown menu: IdentifierOf answers 0 for one that is not, and no
    // valid offset comes out of that.
    result = Invoke(shown.menu.get(), owner, IdentifierOf(shown.items.menu, command) - kFirst);
  })) << command;
  return result;
}

// ---- Registration ------------------------------------------------------------------------

TEST_F(ShellTest, Regsvr32RegistersTheClassAndTheHandlers) {
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClassKey, nullptr), "Vistrel Shell Extension");
  const std::optional<std::string> server = ReadValue(HKEY_CLASSES_ROOT, kClassKey + "\\InProcServer32", nullptr);
  ASSERT_TRUE(server);
  // Windows paths ignore case, so the registered path may differ from the library's in case alone.
  EXPECT_TRUE(SameTextIgnoringCase(*server, library_.string())) << *server;
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClassKey + "\\InProcServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kApprovedKey, kShellExtensionClassText), "Vistrel Shell Extension");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kContextMenuHandlerKey, nullptr), kShellExtensionClassText);

  // Every extension of a readable format; another class's handler is kept.
  for (const char* extension : {".BMP", ".RLE", ".JPEG", ".GIF"}) {
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(extension), nullptr), kShellExtensionClassText) << extension;
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(extension), kBackupValue), std::nullopt) << extension;
  }
  // .PCX had a handler of another class before registration, so ours replaces it and the old one
  // is kept beside it; the extensions above had none and therefore have no backup.
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".PCX"), nullptr), kShellExtensionClassText);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".PCX"), kBackupValue), kOtherClass);

  EXPECT_TRUE(ContextMenuHandlerRegistered());
  EXPECT_TRUE(ThumbnailHandlersRegistered());
}

// ---- Objects and interfaces ----------------------------------------------------------------

TEST_F(ShellTest, InterfacesAnswerByTheirRules) {
  Held<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(kShellExtensionClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()), S_OK);
  Held<IUnknown> identity;
  Held<IShellExtInit> init;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.out()), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IShellExtInit, init.out()), S_OK);
  // COM tells objects apart by their IUnknown pointer, so it has to be the same on each request.
  // Here it is also the pointer of the IShellExtInit interface.
  EXPECT_EQ(static_cast<void*>(identity.get()), static_cast<void*>(init.get()));

  Held<IContextMenu> menu;
  ASSERT_EQ(init->QueryInterface(IID_IContextMenu, menu.out()), S_OK);
  Held<IContextMenu2> menu2;
  Held<IContextMenu3> menu3;
  EXPECT_EQ(menu->QueryInterface(IID_IContextMenu2, menu2.out()), S_OK);
  EXPECT_EQ(menu->QueryInterface(IID_IContextMenu3, menu3.out()), S_OK);
  EXPECT_EQ(static_cast<void*>(menu2.get()), static_cast<void*>(menu.get()));
  EXPECT_EQ(static_cast<void*>(menu3.get()), static_cast<void*>(menu.get()));
  // The menu's table answers only its own interfaces.
  for (REFIID other : {IID_IUnknown, IID_IContextMenu, IID_IShellExtInit}) {
    // Starts out non-null, so the check below proves that the refused call really cleared it.
    void* none = &none;
    // The menu interface refuses even IUnknown and IContextMenu, the interface it was obtained as.
    // Code that holds only a menu pointer therefore cannot get back to the other interfaces and
    // has to start from IShellExtInit.
    EXPECT_EQ(menu->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }

  Held<IPersistFile> persist;
  Held<IExtractImage> extract;
  EXPECT_EQ(init->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
  EXPECT_EQ(persist->QueryInterface(IID_IExtractImage, extract.out()), S_OK);
  void* none = nullptr;
  EXPECT_EQ(extract->QueryInterface(IID_IDropTarget, &none), E_NOINTERFACE);
  CLSID classId{};
  EXPECT_EQ(persist->GetClassID(&classId), E_NOTIMPL);

  // Two references per interface asked for, one from creation: the last
  // release answers 0.
  identity.reset();
  menu.reset();
  object.reset();
  menu2.reset();
  menu3.reset();
  persist.reset();
  extract.reset();
  // Released last on purpose: any reference counted once too often by the other interfaces would
  // show up here as a number above 0.
  EXPECT_EQ(init.reset(), 0u);
}

TEST_F(ShellTest, FactoryAndServerLocksKeepTheLibrary) {
  // Loaded directly, not through COM, so that the test can call DllCanUnloadNow itself and watch
  // the answer change.
  test::LoadedModule library(library_);
  ASSERT_TRUE(library.loaded());
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(WINAPI*)();
  auto getClassObject = library.Find<GetClassObject>("DllGetClassObject");
  auto canUnloadNow = library.Find<CanUnloadNow>("DllCanUnloadNow");
  ASSERT_TRUE(getClassObject && canUnloadNow);
  // Holds only while no object and no server lock is alive, so earlier tests must have released
  // theirs.
  EXPECT_EQ(canUnloadNow(), S_OK);

  void* none = &none;
  EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  Held<IClassFactory> factory;
  ASSERT_EQ(getClassObject(kShellExtensionClass, IID_IClassFactory, factory.out()), S_OK);
  // A living class factory alone is enough to keep the library loaded.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  Held<IUnknown> aggregated;
  // The outer object only has to be non-null, so the factory's own pointer serves; the call must
  // be refused before it is used.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IUnknown, aggregated.out()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory.reset(), 0u);
  // The factory is gone, and the server lock alone now keeps the library.
  EXPECT_EQ(canUnloadNow(), S_FALSE);

  Held<IClassFactory> again;
  ASSERT_EQ(getClassObject(kShellExtensionClass, IID_IClassFactory, again.out()), S_OK);
  // The lock was taken through the first factory and is given back through another, so the count
  // belongs to the library and not to a factory.
  EXPECT_EQ(again->LockServer(FALSE), S_OK);
  // The lock is gone but `again` is still alive, so the answer changes only after its release.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  again.reset();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ShellTest, InitializeNeedsDroppedFileNames) {
  Held<IShellExtInit> init;
  ASSERT_EQ(CoCreateInstance(kShellExtensionClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.out()), S_OK);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
  // Besides a null data object, one that exists but does not offer CF_HDROP must be refused too.
  // The path is never handed over, because GetData declines before it looks at the names.
  DropData withoutNames({"C:\\a.bmp"}, false);
  EXPECT_EQ(init->Initialize(nullptr, &withoutNames, nullptr), E_INVALIDARG);
}

// ---- The menu ------------------------------------------------------------------------------

TEST_F(ShellTest, MenuItemsFollowTheFlagsAndTheSelection) {
  Fixtures files(*folder_);
  const std::string still = files.Save("still.bmp", Solid(640, 480, kRed).get(), "Windows or OS/2 Bitmap");
  Held<IContextMenu3> menu = MenuFor({still});
  ASSERT_TRUE(menu.get());
  {
    MenuHolder none;
    // With CMF_DEFAULTONLY the caller wants only a default item. The extension has none, so it
    // answers 1 and leaves the menu empty.
    EXPECT_EQ(menu->QueryContextMenu(none.menu, 0, kFirst, kFirst + 100, CMF_DEFAULTONLY), 1);
    EXPECT_EQ(GetMenuItemCount(none.menu), 0);
  }
  MenuHolder shown;
  // The answer is one more than the highest offset used, so Explorer can number the next
  // extension's items from there. The animated menu further down shows it: 15 for a last
  // identifier of kFirst + 14.
  ASSERT_EQ(menu->QueryContextMenu(shown.menu, 0, kFirst, kFirst + 100, CMF_NORMAL), 12);
  ASSERT_EQ(GetMenuItemCount(shown.menu), 4);
  EXPECT_EQ(GetMenuState(shown.menu, 0, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(shown.menu, 1), kFirst);
  // The second entry is the preview. It is drawn by the extension itself, so it takes part in the
  // measure and draw messages.
  EXPECT_EQ(GetMenuState(shown.menu, 1, MF_BYPOSITION) & MF_OWNERDRAW, static_cast<UINT>(MF_OWNERDRAW));
  EXPECT_EQ(ItemText(shown.menu, 2), "640 x 480 x 24 " + Text(50059));
  HMENU commands = GetSubMenu(shown.menu, 2);
  ASSERT_NE(commands, nullptr);
  EXPECT_EQ(GetMenuItemCount(commands), 14);
  const int32_t expected[] = {40036, 40002, 40075, 40001, 40020, 40021, 40022, 40024, 40076, 40025};
  for (UINT i = 0; i < std::size(expected); ++i) {
    // Identifiers count commands and not positions: these ten run from kFirst + 1 to kFirst + 10
    // although the submenu has 14 entries.
    EXPECT_EQ(IdentifierOf(commands, expected[i]), kFirst + 1 + i) << expected[i];
  }
  char copy[64] = {};
  // kFirst + 4 is the fourth command of the table above, 40001.
  GetMenuStringA(commands, kFirst + 4, copy, sizeof copy, MF_BYCOMMAND);
  EXPECT_EQ(std::string(copy), Text(40001));

  // Two animated files add extraction, multiple pages and batch conversion.
  const std::string first = files.Save("one.gif", Blinking(kRed, kBlue, 100).get(), "Graphics Interchange Format");
  const std::string second = files.Save("two.gif", Blinking(kBlue, kRed, 100).get(), "Graphics Interchange Format");
  Held<IContextMenu3> animated = MenuFor({first, second});
  ASSERT_TRUE(animated.get());
  MenuHolder more;
  ASSERT_EQ(animated->QueryContextMenu(more.menu, 0, kFirst, kFirst + 100, CMF_NORMAL), 15);
  // The four entries of a still picture plus the three additional commands, which sit in the menu
  // itself and not in the submenu.
  EXPECT_EQ(GetMenuItemCount(more.menu), 7);
  EXPECT_EQ(IdentifierOf(more.menu, 40004), kFirst + 12);
  EXPECT_EQ(IdentifierOf(more.menu, 40083), kFirst + 13);
  EXPECT_EQ(IdentifierOf(more.menu, 40104), kFirst + 14);

  // A file no format reads gives no items.
  const std::string text = folder_->File("notes.txt");
  test::WriteBytes(text, test::Bytes{'n', 'o', ' ', 'p', 'i', 'c'});
  // The answer equals that of CMF_DEFAULTONLY: a file that cannot be read is no error for the
  // caller, there is just nothing to show.
  Held<IContextMenu3> unreadable = MenuFor({text});
  MenuHolder empty;
  EXPECT_EQ(unreadable->QueryContextMenu(empty.menu, 0, kFirst, kFirst + 100, CMF_NORMAL), 1);
  EXPECT_EQ(GetMenuItemCount(empty.menu), 0);
}

// The window a menu draws in.
class HostWindow {
 public:
  // A popup without a border, so its client area starts at 100, 100 on the screen. The expected
  // preview positions are computed from that point.
  HostWindow()
      : window_(CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "menu", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr)) {
    // Shown as a menu is, without taking the activation.
    ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  ~HostWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// The picture's longer side is brought down to 160, the frame adds 2 each way for the window, and
// the item adds another 20 across and 10 down. 640 x 480 becomes 160 x 120, a window of 162 x 122
// and an item of 182 x 132. 100 x 50 keeps its size, and 1 x 1000 shrinks to a width of 0, which
// leaves only the 2 pixels of frame.
struct PreviewCase {
  int32_t width, height;
  UINT itemWidth, itemHeight;
  int windowWidth, windowHeight;
  bool selected;
};

TEST_F(ShellTest, PreviewItemAndWindowHaveThePreviewSize) {
  Fixtures files(*folder_);
  HostWindow menuWindow;
  HWND host = menuWindow.get();
  ASSERT_NE(host, nullptr);
  constexpr PreviewCase kCases[] = {
      {640, 480, 182, 132, 162, 122, false},
      {100, 50, 122, 62, 102, 52, true},
      {1, 1000, 22, 172, 2, 162, false},
  };
  for (const PreviewCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string path = files.Save("size.bmp", Solid(c.width, c.height, kRed).get(), "Windows or OS/2 Bitmap");
    Held<IContextMenu3> menu = MenuFor({path});
    ASSERT_TRUE(menu.get());
    MenuHolder items;
    ASSERT_EQ(menu->QueryContextMenu(items.menu, 0, kFirst, kFirst + 100, CMF_NORMAL), 12);

    // The item's data is 40036, the number that the first command of the submenu carries as well.
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, kFirst, 0, 0, 40036};
    LRESULT handled = 0;
    EXPECT_EQ(menu->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure), &handled), S_OK);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(measure.itemWidth, c.itemWidth);
    EXPECT_EQ(measure.itemHeight, c.itemHeight);
    // A measure message has a wParam of 0 when it comes from a menu. Any other value names a
    // control, which is not ours to answer.
    EXPECT_EQ(menu->HandleMenuMsg(WM_MEASUREITEM, 1, reinterpret_cast<LPARAM>(&measure)), S_FALSE);

    HDC dc = GetDC(host);
    DRAWITEMSTRUCT draw{ODT_MENU, 0, kFirst, ODA_DRAWENTIRE, c.selected ? UINT{ODS_SELECTED} : 0u,
                        reinterpret_cast<HWND>(items.menu), dc,
                        {0, 0, static_cast<LONG>(c.itemWidth), static_cast<LONG>(c.itemHeight)}, 40036};
    EXPECT_EQ(menu->HandleMenuMsg(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), S_OK);
    // The corner lies in the margin around the picture, so it shows the item's background. It has
    // to be read while the device context is still held.
    const COLORREF margin = GetPixel(dc, 0, 0);
    ReleaseDC(host, dc);
    EXPECT_EQ(margin, GetSysColor(c.selected ? COLOR_HIGHLIGHT : COLOR_MENU));

    // Drawing the item is what opens the preview, as a window of its own owned by the window the
    // menu draws in.
    HWND preview = PreviewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(GetWindow(preview, GW_OWNER), host);
    RECT placed{};
    GetWindowRect(preview, &placed);
    // The window is centred over the item. For the first case that is 100 + (182 - 162) / 2 = 110
    // across and 100 + (132 - 122) / 2 = 105 down.
    EXPECT_EQ(placed.left, 100 + static_cast<LONG>(c.itemWidth - c.windowWidth) / 2);
    EXPECT_EQ(placed.top, 100 + static_cast<LONG>(c.itemHeight - c.windowHeight) / 2);
    EXPECT_EQ(placed.right - placed.left, c.windowWidth);
    EXPECT_EQ(placed.bottom - placed.top, c.windowHeight);
    EXPECT_TRUE(GetWindowLongA(preview, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    // The object takes its preview window with it.
    EXPECT_EQ(menu.reset(), 0u);
    EXPECT_FALSE(IsWindow(preview));
  }
}

// Draws the preview item of `menu` into `host` so that its window opens.
HWND OpenPreviewOver(IContextMenu3* menu, HWND host) {
  // Measuring comes first because its answer gives the rectangle for drawing. The draw message
  // names no menu window; the device context is what ties it to `host`.
  MEASUREITEMSTRUCT measure{ODT_MENU, 0, kFirst, 0, 0, 40036};
  menu->HandleMenuMsg(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
  HDC dc = GetDC(host);
  DRAWITEMSTRUCT draw{ODT_MENU, 0, kFirst, ODA_DRAWENTIRE, 0, nullptr, dc,
                      {0, 0, static_cast<LONG>(measure.itemWidth), static_cast<LONG>(measure.itemHeight)}, 40036};
  menu->HandleMenuMsg(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
  ReleaseDC(host, dc);
  return PreviewWindow();
}


TEST_F(ShellTest, PreviewWindowShowsTheFramedPictureAndAnimates) {
  Fixtures files(*folder_);
  HostWindow host;
  const std::string path = files.Save("blink.gif", Blinking(kRed, kBlue, 100).get(), "Graphics Interchange Format");
  ShownMenu shown({path});
  // One animated file adds only the extraction command, at kFirst + 12, hence 13 where a still
  // picture answers 12.
  ASSERT_EQ(shown.built, 13);
  HWND preview = OpenPreviewOver(shown.menu.get(), host.get());
  ASSERT_NE(preview, nullptr);

  // The picture is repainted before each look, because a frame change only marks the window for
  // painting. The timer's messages also need a running message loop, which PumpUntil provides.
  auto centre = [&] {
    UpdateWindow(preview);
    return Shot(preview).At(17, 17);
  };
  Canvas first = Shot(preview);
  // 32 pixels of picture and one pixel of frame on either side.
  ASSERT_EQ(first.width(), 34);
  const Color shadow = GetSysColor(COLOR_BTNSHADOW), highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  // COLORREF keeps red in its lowest byte, so the parts are put together again in 0xRRGGBB order.
  auto asColor = [](COLORREF value) { return static_cast<Color>(GetRValue(value) << 16 | GetGValue(value) << 8 | GetBValue(value)); };
  // The frame looks sunken, with shadow on the top and left and highlight on the right and bottom;
  // the corner (33, 0) belongs to the right edge. The picture fills (1, 1) to (32, 32).
  EXPECT_EQ(first.At(0, 0), asColor(shadow));
  EXPECT_EQ(first.At(0, 32), asColor(shadow));
  EXPECT_EQ(first.At(33, 33), asColor(highlight));
  EXPECT_EQ(first.At(33, 0), asColor(highlight));
  EXPECT_EQ(first.At(1, 1), kRed);
  EXPECT_EQ(first.At(32, 32), kRed);

  // The timer moves to the second frame and back to the first.
  EXPECT_TRUE(PumpUntil([&] { return centre() == kBlue; }, 3000));
  EXPECT_TRUE(PumpUntil([&] { return centre() == kRed; }, 3000));
}

TEST_F(ShellTest, TransparentPreviewShowsTheBackground) {
  Fixtures files(*folder_);
  HostWindow host;
  // The hidden colour is white, like the first checker square, so it is the grey square lower down
  // that proves the background shows through.
  ImagePtr picture = HalfTransparent(kWhite, kRed);
  const std::string path = files.Save("keyed.gif", picture.get(), "Graphics Interchange Format");
  ShownMenu shown({path});
  ASSERT_EQ(shown.built, 12);
  HWND preview = OpenPreviewOver(shown.menu.get(), host.get());
  ASSERT_NE(preview, nullptr);
  UpdateWindow(preview);
  const Canvas shot = Shot(preview);
  // The checker's first square is white, the one below it light grey.
  EXPECT_EQ(shot.At(5, 5), kWhite);
  EXPECT_EQ(shot.At(5, 25), 0xC0C0C0u);
  EXPECT_EQ(shot.At(25, 5), kRed);
}

// ---- Commands ----------------------------------------------------------------------------

TEST_F(ShellTest, CopyPutsTheFileOnTheClipboard) {
  Fixtures files(*folder_);
  HostWindow host;
  ImagePtr picture = Gradient(40, 30);
  const std::string path = files.Save("copy.bmp", picture.get(), "Windows or OS/2 Bitmap");
  ShownMenu shown({path});
  ASSERT_EQ(shown.built, 12);
  ASSERT_TRUE(OpenClipboard(host.get()));
  // The clipboard is emptied first, so a picture left there by something else cannot make the test
  // pass.
  EmptyClipboard();
  CloseClipboard();

  EXPECT_EQ(Invoke(shown.menu.get(), host.get(), IdentifierOf(shown.items.menu, 40001) - kFirst), S_OK);
  // Read back with the program's own paste, which makes this a round trip of the pixels.
  ImagePtr pasted(PasteImageFromClipboard(host.get()));
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(test::SamePixels(picture.get(), pasted.get()));
}

// "Save as" runs the save dialog on the file's picture.
TEST_F(ShellTest, SaveAsWritesTheChosenFile) {
  Fixtures files(*folder_);
  HostWindow host;
  ImagePtr picture = Gradient(24, 16);
  const std::string path = files.Save("source.bmp", picture.get(), "Windows or OS/2 Bitmap");
  ShownMenu shown({path});
  ASSERT_EQ(shown.built, 12);
  const std::string target = folder_->File("saved.bmp");
  // The script types the target path into the save dialog. The command answers only after the
  // dialog has closed, so the file can be read at once.
  EXPECT_EQ(InvokeAnsweringItsDialog(shown, host.get(), 40002, test::ChooseInFileDialog(target)), S_OK);
  LoadRequest request{};
  ImagePtr saved(LoadFile(&Registries().formats, target.c_str(), &request, 0));
  ASSERT_TRUE(saved) << request.error;
  EXPECT_TRUE(test::SamePixels(picture.get(), saved.get()));
}

// "Create multiple page" and "Batch conversion" open their dialogs with
// every selected file listed.
TEST_F(ShellTest, ToolDialogsListEverySelectedFile) {
  Fixtures files(*folder_);
  HostWindow host;
  const std::string first = files.Save("one.gif", Blinking(kRed, kBlue, 100).get(), "Graphics Interchange Format");
  const std::string second = files.Save("two.gif", Blinking(kBlue, kRed, 100).get(), "Graphics Interchange Format");
  ShownMenu shown({first, second});
  ASSERT_EQ(shown.built, 15);
  // One dialog lists its files in a list box and the other in a list view, so each needs its own
  // message for the count.
  const struct {
    int32_t command;
    int list;
    UINT countMessage;
  } tools[] = {{40083, kMultiPageList, LB_GETCOUNT}, {40104, kBatchFileList, LVM_GETITEMCOUNT}};
  for (const auto& tool : tools) {
    // No list can have -1 entries, so a step that never ran shows up as a failure.
    LRESULT listed = -1;
    EXPECT_EQ(InvokeAnsweringItsDialog(shown, host.get(), tool.command,
                                       [&](HWND dialog) {
                                         listed = SendDlgItemMessageA(dialog, tool.list, tool.countMessage, 0, 0);
                                         // Posted and not sent, so the step returns before the
                                         // dialog starts to close. The command answers S_OK even
                                         // when its dialog is cancelled.
                                         PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                                       }),
              S_OK)
        << tool.command;
    EXPECT_EQ(listed, 2) << tool.command;
  }
}

TEST_F(ShellTest, AboutShowsTheAboutBox) {
  Fixtures files(*folder_);
  HostWindow host;
  const std::string path = files.Save("about.bmp", Solid(8, 8, kRed).get(), "Windows or OS/2 Bitmap");
  ShownMenu shown({path});
  ASSERT_EQ(shown.built, 12);
  std::string title;
  EXPECT_EQ(InvokeAnsweringItsDialog(shown, host.get(), 40025,
                                     [&](HWND dialog) {
                                       // Read while the box is open and kept outside the step,
                                       // because the window no longer exists when the command
                                       // returns.
                                       title = test::WindowText(dialog);
                                       PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                                     }),
            S_OK);
  EXPECT_EQ(title, Text(115));
}

TEST_F(ShellTest, PreferencesOpenOnTheShellExtensionPageAndThePreviewCloses) {
  Fixtures files(*folder_);
  HostWindow host;
  const std::string path = files.Save("settings.bmp", Solid(64, 48, kRed).get(), "Windows or OS/2 Bitmap");
  ShownMenu shown({path});
  ASSERT_EQ(shown.built, 12);
  // The preview has to be open before the command runs, or the checks on its closing would prove
  // nothing.
  HWND preview = OpenPreviewOver(shown.menu.get(), host.get());
  ASSERT_NE(preview, nullptr);

  std::vector<std::string> pages;
  EXPECT_EQ(InvokeAnsweringItsDialog(shown, host.get(), 40024,
                                     [&](HWND sheet) {
                                       pages = test::TabTitles(sheet);
                                       PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
                                     }),
            S_OK);
  // From the shell menu the sheet holds this one page and no others.
  EXPECT_EQ(pages, std::vector<std::string>{Text(129)});
  // Checked twice: the old window is gone, and no new one of its class has taken its place.
  EXPECT_FALSE(IsWindow(preview));
  EXPECT_EQ(PreviewWindow(), nullptr);
  // A verb given by name is none of ours.
  CMINVOKECOMMANDINFO byName{};
  byName.cbSize = sizeof byName;
  byName.lpVerb = "open";
  EXPECT_EQ(shown.menu->InvokeCommand(&byName), S_FALSE);
  char help[16] = "x";
  EXPECT_EQ(shown.menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, help, sizeof help), S_FALSE);
}

// ---- Thumbnails --------------------------------------------------------------------------

// Explorer's calls for one thumbnail: Load, GetLocation, Extract.
HBITMAP ThumbnailOf(const std::string& path, SIZE size, std::wstring* location = nullptr) {
  // The order matters: Load gives the object its file, GetLocation the wanted size, and only
  // Extract makes the bitmap. The caller owns that bitmap and has to delete it.
  Held<IPersistFile> persist;
  EXPECT_EQ(CoCreateInstance(kShellExtensionClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, persist.out()), S_OK);
  if (!persist.get()) return nullptr;
  // Widens the path one char at a time, which suits plain ASCII paths.
  const std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(persist->Load(wide.c_str(), STGM_READ), S_OK);
  Held<IExtractImage> extract;
  EXPECT_EQ(persist->QueryInterface(IID_IExtractImage, extract.out()), S_OK);
  wchar_t buffer[MAX_PATH] = {};
  // Arbitrary starting values, here to show that GetLocation leaves both the priority and the
  // flags as it found them.
  DWORD priority = 7, flags = IEIFLAG_ASPECT;
  EXPECT_EQ(extract->GetLocation(buffer, MAX_PATH, &priority, &size, 32, &flags), S_OK);
  EXPECT_EQ(priority, 7u);
  EXPECT_EQ(flags, static_cast<DWORD>(IEIFLAG_ASPECT));
  if (location) *location = buffer;
  HBITMAP bitmap = nullptr;
  const HRESULT result = extract->Extract(&bitmap);
  // S_OK goes with a bitmap and S_FALSE with none, so a caller must look at more than SUCCEEDED.
  EXPECT_EQ(result, bitmap ? S_OK : S_FALSE);
  return bitmap;
}

struct Thumbnail {
  int32_t width = 0, height = 0;
  std::vector<Color> pixels;  // top row first
  // Coordinates are not checked, so they must lie inside the thumbnail. In one 32 wide, (5, 25) is
  // element 25 * 32 + 5 = 805.
  Color At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The thumbnail's pixels, its bitmap released; none when there is no bitmap.
std::optional<Thumbnail> ThumbnailPixels(const std::string& path, SIZE size, std::wstring* location = nullptr) {
  HBITMAP bitmap = ThumbnailOf(path, size, location);
  if (!bitmap) return std::nullopt;
  Thumbnail thumbnail;
  thumbnail.pixels = PixelsOf(bitmap, &thumbnail.width, &thumbnail.height);
  // The pixels have been copied by now, so the bitmap can go.
  DeleteObject(bitmap);
  return thumbnail;
}

TEST_F(ShellTest, ThumbnailsMatchOurOwnDecodeAndResize) {
  Fixtures files(*folder_);
  ImagePtr picture = Gradient(64, 40);
  const std::string path = files.Save("thumb.bmp", picture.get(), "Windows or OS/2 Bitmap");
  std::wstring location;
  const std::optional<Thumbnail> thumbnail = ThumbnailPixels(path, {32, 32}, &location);
  EXPECT_EQ(location, std::wstring(path.begin(), path.end()));
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->width, 32);
  // 64 x 40 has to fit into 32 x 32, so the width decides: half of it is 32, and half the height
  // is 20.
  ASSERT_EQ(thumbnail->height, 20);

  LoadRequest request{};
  ImagePtr decoded(LoadFile(&Registries().formats, path.c_str(), &request, 0));
  ASSERT_TRUE(decoded);
  Canvas reference(32, 20);
  // The reference must be scaled in the same mode as the thumbnail to match it. Windows expects
  // the brush origin to be set again after HALFTONE is chosen, or the pattern may be misaligned.
  SetStretchBltMode(reference.dc(), HALFTONE);
  SetBrushOrgEx(reference.dc(), 0, 0, nullptr);
  const RECT all{0, 0, 32, 20};
  StretchImage(decoded.get(), reference.dc(), nullptr, &all);
  EXPECT_TRUE(test::CanvasShows(reference, [&](int32_t x, int32_t y) { return thumbnail->At(x, y); }));
}

TEST_F(ShellTest, ThumbnailsAreNeverEnlarged) {
  Fixtures files(*folder_);
  ImagePtr picture = Gradient(20, 10);
  const std::optional<Thumbnail> thumbnail =
      ThumbnailPixels(files.Save("small.bmp", picture.get(), "Windows or OS/2 Bitmap"), {96, 96});
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->width, 20);
  ASSERT_EQ(thumbnail->height, 10);
  // Nothing is scaled here, so the pixels must equal those of the source exactly.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(thumbnail->At(x, y), GetPixelColor(picture.get(), x, y)) << x << "," << y;
}

TEST_F(ShellTest, TransparentThumbnailsShowTheBackground) {
  Fixtures files(*folder_);
  // The hidden half is blue, a colour the checker does not contain, so a thumbnail that ignored
  // the transparency would fail at both background points.
  ImagePtr picture = HalfTransparent(kBlue, kRed);
  const std::optional<Thumbnail> thumbnail =
      ThumbnailPixels(files.Save("keyed.gif", picture.get(), "Graphics Interchange Format"), {64, 64});
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->width, 32);
  EXPECT_EQ(thumbnail->At(5, 5), kWhite);
  EXPECT_EQ(thumbnail->At(5, 25), 0xC0C0C0u);
  EXPECT_EQ(thumbnail->At(25, 5), kRed);
}

// One file has no picture in it and the other does not exist. ThumbnailOf still expects Load and
// GetLocation to succeed for both, so the failure shows only at Extract, as S_FALSE.
TEST_F(ShellTest, UnreadableFilesGiveNoThumbnail) {
  const std::string text = folder_->File("plain.txt");
  test::WriteBytes(text, test::Bytes{'t', 'e', 'x', 't'});
  EXPECT_EQ(ThumbnailOf(text, {32, 32}), nullptr);
  EXPECT_EQ(ThumbnailOf(folder_->File("missing.bmp"), {32, 32}), nullptr);
}

// The EXIF orientation turns the thumbnail, the preview and the size in the menu upright.
TEST_F(ShellTest, ExifOrientationTurnsThumbnailsAndThePreview) {
  ImagePtr picture = Solid(64, 32, kRed);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 32; x < 64; ++x) SetPixelColor(picture.get(), x, y, kBlue);
  const std::string path = folder_->File("turned.jpg");
  // Orientation 6 means the stored picture has to be turned a quarter clockwise for display, so 64
  // x 32 becomes 32 x 64. The limit of 96 leaves it unscaled.
  test::WriteBytes(path, test::JpegWithOrientation(picture.get(), 6));

  const std::optional<Thumbnail> thumbnail = ThumbnailPixels(path, {96, 96});
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->width, 32);
  ASSERT_EQ(thumbnail->height, 64);
  // Turned clockwise: the left half is on top.
  EXPECT_TRUE(test::CloseColors(thumbnail->At(16, 8), kRed, 40));
  // JPEG is lossy, hence the tolerance. Rows 8 and 56 also keep well away from the colour edge at
  // row 32.
  EXPECT_TRUE(test::CloseColors(thumbnail->At(16, 56), kBlue, 40));

  ShownMenu shown({path});
  ASSERT_EQ(shown.built, 12);
  EXPECT_EQ(ItemText(shown.items.menu, 2), "32 x 64 x 24 " + Text(50059));
  MEASUREITEMSTRUCT measure{ODT_MENU, 0, kFirst, 0, 0, 40036};
  shown.menu->HandleMenuMsg(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
  // The upright picture plus frame and margin: 32 + 2 + 20 = 54 wide and 64 + 2 + 10 = 76 high.
  EXPECT_EQ(measure.itemWidth, 32u + 2 + 20);
  EXPECT_EQ(measure.itemHeight, 64u + 2 + 10);
}

TEST_F(ShellTest, ThumbnailsTakeTheNearestSizeVariant) {
  ImagePtr root = Solid(100, 100, kRed);
  Image* small = Solid(16, 16, kRed).release();
  Image* large = Solid(48, 48, kRed).release();
  Image* same = Solid(16, 16, kRed).release();
  // The pages were released from their holders because the chain under `root` owns them now. The
  // raw pointers stay valid as long as `root` does.
  InsertPageAfter(small, root.get());
  InsertPageAfter(large, small);
  InsertPageAfter(same, large);
  // Pages not marked as size variants are pages in their own right, so the root is chosen even
  // though others are nearer in size.
  EXPECT_EQ(ChooseSizeVariant(root.get(), 32, 32), root.get());
  for (Image* page : {small, large, same}) SetSizeVariant(page, 1);
  EXPECT_EQ(ChooseSizeVariant(root.get(), 32, 32), small);  // 768 from 1024 against 1280; the first of equals
  // 48 x 40 is an area of 1920. The large page differs by 2304 - 1920 = 384, the small ones by
  // 1664 and the root by 8080.
  EXPECT_EQ(ChooseSizeVariant(root.get(), 48, 40), large);
}

// ---- Removal -----------------------------------------------------------------------------

TEST_F(ShellTest, Regsvr32UnregisteringPutsBackWhatItReplaced) {
  // A third class has taken one extension over since we registered.
  test::WriteValue(HKEY_CLASSES_ROOT, HandlerKey(".TGA"), nullptr, kThirdClass);
  // Three cases follow. .BMP is ours with no backup and is deleted, .PCX is ours with a backup and
  // gets it back, and .TGA now belongs to a third class and must be left alone.
  ASSERT_EQ(test::Regsvr32(library_, true), 0);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kApprovedKey, kShellExtensionClassText), std::nullopt);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kContextMenuHandlerKey));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".BMP"), nullptr), std::nullopt);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".PCX"), nullptr), kOtherClass);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".PCX"), kBackupValue), std::nullopt);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".TGA"), nullptr), kThirdClass);
  // The backup stays as well, since the value it would replace is no longer ours.
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, HandlerKey(".TGA"), kBackupValue), kOtherClass);
  EXPECT_FALSE(ContextMenuHandlerRegistered());
  EXPECT_FALSE(ThumbnailHandlersRegistered());

  // The tests share the registration, so it is made again, and the fixture's flag records whether
  // that worked.
  registered_ = test::Regsvr32(library_) == 0;
  EXPECT_TRUE(registered_);
}

// The launcher's uninstall switch removes the associations and the shell extension.
TEST_F(ShellTest, UninstallSwitchRemovesAssociationsAndTheExtension) {
  const FormatEntry* gif = FindFormatByName(&Registries().formats, "Graphics Interchange Format");
  AssociateFormat(gif, true, launcher_.string(), CurrentAssociationMode());
  ASSERT_TRUE(IsAssociated(gif));
  // CreateProcess may write into the command line, so it needs a modifiable string. The quotes
  // keep a path with spaces in one argument.
  std::string commandLine = "\"" + launcher_.string() + "\" -uninstall";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(launcher_.string().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  // The registry may be judged only after the launcher has finished, so the test waits up to 20
  // seconds for it to exit.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_FALSE(IsAssociated(gif));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, FileTypeName("GIF")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_FALSE(ContextMenuHandlerRegistered());
  // The switch also removed the shared registration, so it is put back for the tests that come
  // after.
  registered_ = test::Regsvr32(library_) == 0;
  EXPECT_TRUE(registered_);
}

}  // namespace
}  // namespace vistrel
