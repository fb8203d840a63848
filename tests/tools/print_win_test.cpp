// Printing: the page drawn on an enhanced-metafile context standing in for
// the printer and read back record by record, and the "Print" dialog driven
// as a person would, its settings checked as it goes and after Cancel.
#include "tools/print_win.h"

#include <windows.h>

#include <string>

#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

using test::Click;
using test::DialogScript;

constexpr Color kRed = 0xFF0000;

ImagePtr Solid(int32_t width, int32_t height, Color color, int32_t dpi) {
  ImagePtr image = test::SolidImage(width, height, color);
  if (dpi) {
    const Point resolution{dpi, dpi};
    SetResolution(image.get(), &resolution);
  }
  return image;
}

// What the page's records say: the mapping, the stretch mode and where the
// picture went.
struct PageRecords {
  int mapMode = 0;
  SIZE windowExtent{}, viewportExtent{};
  int stretchMode = 0;
  RECT picture{};
  int pictures = 0;
};

int CALLBACK ReadRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data) {
  auto& page = *reinterpret_cast<PageRecords*>(data);
  switch (record->iType) {
    case EMR_SETMAPMODE: page.mapMode = static_cast<int>(reinterpret_cast<const EMRSETMAPMODE*>(record)->iMode); break;
    case EMR_SETWINDOWEXTEX: page.windowExtent = reinterpret_cast<const EMRSETWINDOWEXTEX*>(record)->szlExtent; break;
    case EMR_SETVIEWPORTEXTEX:
      page.viewportExtent = reinterpret_cast<const EMRSETVIEWPORTEXTEX*>(record)->szlExtent;
      break;
    case EMR_SETSTRETCHBLTMODE:
      page.stretchMode = static_cast<int>(reinterpret_cast<const EMRSETSTRETCHBLTMODE*>(record)->iMode);
      break;
    case EMR_STRETCHDIBITS: {
      const auto& stretch = *reinterpret_cast<const EMRSTRETCHDIBITS*>(record);
      page.picture = {stretch.xDest, stretch.yDest, stretch.xDest + stretch.cxDest, stretch.yDest + stretch.cyDest};
      ++page.pictures;
      break;
    }
    default:
      break;
  }
  return 1;
}

class PrintTest : public test::EmptySettingsTest {
 protected:
  void SetUp() override {
    EmptySettingsTest::SetUp();
    screen_ = GetDC(nullptr);
    printer_ = CreateEnhMetaFileA(screen_, nullptr, nullptr, nullptr);
    ASSERT_NE(printer_, nullptr);
    page_ = {GetDeviceCaps(printer_, HORZRES), GetDeviceCaps(printer_, VERTRES)};
    dpi_ = GetDeviceCaps(printer_, LOGPIXELSX);
  }
  void TearDown() override {
    if (printer_) DeleteEnhMetaFile(CloseEnhMetaFile(printer_));
    ReleaseDC(nullptr, screen_);
    EmptySettingsTest::TearDown();
  }

  PageRecords Printed(const Image* image) {
    DrawPrintPage(printer_, printer_, image, nullptr);
    HENHMETAFILE records = CloseEnhMetaFile(printer_);
    printer_ = nullptr;
    PageRecords page;
    EnumEnhMetaFile(nullptr, records, ReadRecord, &page, nullptr);
    DeleteEnhMetaFile(records);
    return page;
  }

  HDC screen_ = nullptr;
  HDC printer_ = nullptr;
  SIZE page_{};
  int dpi_ = 0;
};

TEST_F(PrintTest, TheOriginalSizeComesFromTheResolutionAndIsCentredOnThePage) {
  SetSetting(Setting::kPrintMethod, 0);
  SetSetting(Setting::kPrintCenterImage, 1);
  ImagePtr picture = Solid(300, 150, kRed, 72);
  const PageRecords page = Printed(picture.get());
  EXPECT_EQ(page.mapMode, MM_ANISOTROPIC);
  EXPECT_EQ(page.windowExtent.cx, page_.cx);
  EXPECT_EQ(page.viewportExtent.cy, page_.cy);
  EXPECT_EQ(page.stretchMode, HALFTONE);
  ASSERT_EQ(page.pictures, 1);
  const LONG width = dpi_ * 300 / 72, height = dpi_ * 150 / 72;
  EXPECT_EQ(page.picture.right - page.picture.left, width);
  EXPECT_EQ(page.picture.bottom - page.picture.top, height);
  EXPECT_EQ(page.picture.left, (page_.cx - width) / 2);
  EXPECT_EQ(page.picture.top, (page_.cy - height) / 2);
}

TEST_F(PrintTest, StretchTakesTheWholePage) {
  SetSetting(Setting::kPrintMethod, 2);
  ImagePtr picture = Solid(30, 70, kRed, 0);
  const PageRecords page = Printed(picture.get());
  EXPECT_EQ(page.picture.left, 0);
  EXPECT_EQ(page.picture.top, 0);
  EXPECT_EQ(page.picture.right, page_.cx);
  EXPECT_EQ(page.picture.bottom, page_.cy);
}

TEST_F(PrintTest, TheDialogChangesTheLayoutAtOnceAndCancelPutsItBack) {
  SetSetting(Setting::kPrintMethod, 0);
  SetSetting(Setting::kPrintCenterImage, 1);
  ImagePtr picture = Solid(20, 10, kRed, 72);
  std::vector<std::string> methods;
  int32_t chosenMethod = -1, chosenCenter = -1, storedMethod = -1;
  double previewAspect = 0;
  COLORREF centre = 0, corner = 0;
  ASSERT_TRUE(DialogScript::Run(
      {[&](HWND dialog) {
        EXPECT_EQ(test::WindowText(dialog), "Print");
        HWND list = GetDlgItem(dialog, kPrintMethodList);
        methods = test::ComboItems(list);
        EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(IsDlgButtonChecked(dialog, kPrintCenterCheck), BST_CHECKED);
        HWND preview = GetDlgItem(dialog, kPrintPreview);
        RECT client{};
        GetClientRect(preview, &client);
        previewAspect = static_cast<double>(client.right) / client.bottom;
        UpdateWindow(preview);
        HDC dc = GetDC(preview);
        centre = GetPixel(dc, client.right / 2, client.bottom / 2);
        corner = GetPixel(dc, 1, 1);
        ReleaseDC(preview, dc);

        SendMessageA(list, CB_SETCURSEL, 2, 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kPrintMethodList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        SendDlgItemMessageA(dialog, kPrintCenterCheck, BM_CLICK, 0, 0);
        chosenMethod = GetSetting(Setting::kPrintMethod);
        chosenCenter = GetSetting(Setting::kPrintCenterImage);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kPrintSaveOptions, BN_CLICKED), 0);
        storedMethod = static_cast<int32_t>(GetPrivateProfileIntA("Option", "PrintMethod", -1, SettingsPath()));
        Click(dialog, IDCANCEL);
      }},
      [&] { EXPECT_EQ(PrintOnPrinter(nullptr, picture.get(), "picture.bmp", printer_), 0); }));
  EXPECT_EQ(methods, (std::vector<std::string>{"Original size from DPI", "Best fit to page", "Stretch to page",
                                               "Custom"}));
  EXPECT_NEAR(previewAspect, static_cast<double>(page_.cx) / page_.cy, 0.05);
  EXPECT_EQ(centre, RGB(255, 0, 0));  // a small picture in the middle of a white page
  EXPECT_EQ(corner, RGB(255, 255, 255));
  EXPECT_EQ(chosenMethod, 2);
  EXPECT_EQ(chosenCenter, 0);
  EXPECT_EQ(storedMethod, 2);  // "&Save options" wrote the group
  EXPECT_EQ(GetSetting(Setting::kPrintMethod), 0);
  EXPECT_EQ(GetSetting(Setting::kPrintCenterImage), 1);
}

TEST_F(PrintTest, CancellingThePrinterChoicePrintsNothing) {
  ImagePtr picture = Solid(20, 10, kRed, 72);
  bool asked = false;
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                  asked = true;
                                  test::CancelDialog()(dialog);
                                }},
                                [&] { EXPECT_EQ(PrintImage(nullptr, picture.get(), "picture.bmp"), 0); }));
  EXPECT_TRUE(asked);
  EXPECT_EQ(PrintImage(nullptr, nullptr, nullptr), 0);  // nothing to print without a viewer
}

// As the table's print slot calls it for a lister window: no image given.
TEST_F(PrintTest, WithoutAnImageTheViewersPictureIsPrinted) {
  test::LoadViewerSettings(settings_, "", {{Setting::kDisplayWhileLoading, 0}, {Setting::kRotateAccordingToExif, 0}});
  test::TempDir files;
  const std::string path = files.File("red.bmp");
  ImagePtr red = Solid(9, 9, kRed, 0);
  test::WriteBytes(path, test::EncodeImage(red.get(), "Windows or OS/2 Bitmap"));
  {  // the viewer goes before the settings resources it draws with
    test::ViewerShowing shown(path);
    ASSERT_TRUE(shown.loaded());
    HWND viewer = shown.viewer();
    bool asked = false;
    EXPECT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                    asked = true;
                                    test::CancelDialog()(dialog);
                                  }},
                                  [&] { EXPECT_EQ(PrintImage(viewer, nullptr, nullptr), 0); }));
    EXPECT_TRUE(asked);
  }
  FreeSettingsResources();
}

}  // namespace
}  // namespace vistrel
