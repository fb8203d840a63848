// The image dialogs driven as a person would: the information fields, the
// EXIF list with its sorting and clipboard text, resize, free rotation and
// rename, and the extension question after an open.
#include "tools/image_dialogs_win.h"

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "processing/depth.h"
#include "processing/geometry.h"
#include "tests/formats/exif_builder.h"
#include "tests/viewer/viewer_dialog_fixture_win.h"
#include "viewer/commands.h"

namespace vistrel {
namespace {

using test::Choose;
using test::Click;
using test::DialogScript;
using test::ItemText;
using test::Press;
using test::Type;

// Control ids of the resize dialog, shared by the resize tests below; ids used in a single place
// stay as numbers there.
constexpr int kWidthEdit = 1118, kHeightEdit = 1119, kUnitCombo = 1138, kStandardCombo = 1140;

class ImageDialogsTest : public test::ViewerDialogTest {};

// ---- Information ----------------------------------------------------------------------------

TEST_F(ImageDialogsTest, InformationOfAClipboardImageHasNoFileFacts) {
  ImagePtr image = test::PatternImage(5, 4, 8);
  // Counted before Show takes the image over by move; afterwards `image` is empty.
  const std::string uniqueColors = std::to_string(CountColors(image.get()));
  Show(std::move(image));
  std::vector<std::string> texts;
  // Both start as true, the opposite of what is expected, so a step that never ran would fail the
  // checks.
  bool exifShown = true, maskEnabled = true;
  ASSERT_TRUE(Run(kImageInformation, {[&](HWND dialog) {
                                        EXPECT_EQ(test::WindowText(dialog), "Image Information");
                                        // The order of the ids is the order of the expected texts.
                                        // Field 1029, the number of colours, comes last and is
                                        // still empty at this point.
                                        for (int field : {1024, 1025, 1026, 1027, 1028, 1187, 1030, 1029})
                                          texts.push_back(ItemText(dialog, field));
                                        exifShown = IsWindowVisible(GetDlgItem(dialog, 1032));
                                        maskEnabled = IsWindowEnabled(GetDlgItem(dialog, 1039));
                                        // The colours are counted on request: pressing 1035 fills
                                        // field 1029, which is read a second time as the ninth
                                        // text.
                                        Press(dialog, 1035);
                                        texts.push_back(ItemText(dialog, 1029));
                                        Click(dialog, IDOK);
                                      }}));
  const std::vector<std::string> expected{"Not a file",  "Not a file", "Clipboard",  "5 x 4 Pixels",
                                          "8 Bits Per Pixel", "Not a file", "Not a file", "", uniqueColors};
  EXPECT_EQ(texts, expected);
  EXPECT_FALSE(exifShown);
  EXPECT_FALSE(maskEnabled);
}

TEST_F(ImageDialogsTest, InformationOffersExifAndMaskWhenTheFileAndFrameHaveThem) {
  test::TiffBuilder tiff(false);
  // One entry is enough for the dialog to offer the EXIF button. The picture shown is a separate
  // pattern image, so the EXIF offer comes from the file at `path` and the mask from the
  // transparency of the frame.
  tiff.Directory({test::Ascii(271, "Camera")});
  const std::string path = files_.File("photo.jpg");
  test::WriteBytes(path, tiff.Jpeg());
  ImagePtr image = test::PatternImage(4, 4, 8);
  // The color key mode makes palette entry 0 transparent, which gives the frame a mask to show.
  SetTransparency(image.get(), kTransparencyColorKey);
  SetTransparentColor(image.get(), 0);
  Show(std::move(image), path);
  std::string fileName, directory, exifTitle, maskTitle;
  ASSERT_TRUE(Run(kImageInformation,
                  {[&](HWND dialog) {
                     fileName = ItemText(dialog, 1024);
                     directory = ItemText(dialog, 1025);
                     EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1032)));
                     EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1039)));
                     // Opens the EXIF dialog on top of this one. The script then alternates: the
                     // EXIF dialog, the information dialog again, the mask window, and the
                     // information dialog once more for OK.
                     Click(dialog, 1032);
                   },
                   [&](HWND exif) {
                     exifTitle = test::WindowText(exif);
                     Click(exif, IDOK);
                   },
                   [&](HWND dialog) { Click(dialog, 1039); },
                   [&](HWND) {
                     // The image window is no dialog: find it by its title.
                     HWND window = FindWindowA(nullptr, "Mask");
                     // If no such window exists the title stays empty, and the check after the run
                     // reports it.
                     maskTitle = window ? test::WindowText(window) : "";
                     if (window) PostMessageA(window, WM_CLOSE, 0, 0);
                   },
                   [&](HWND dialog) { Click(dialog, IDOK); }}));
  EXPECT_EQ(fileName, "photo.jpg");
  EXPECT_EQ(directory, files_.path().string());
  EXPECT_EQ(exifTitle, "EXIF Information");
  EXPECT_EQ(maskTitle, "Mask");
}

// ---- EXIF ------------------------------------------------------------------------------------

std::string WriteExifJpeg(const test::TempDir& files, uint32_t& exifOffset) {
  // Builds two directories, the second reached through entry 34665 of the first. Its offset is
  // unknown while the first is being written, so the entry starts as 0 and is patched afterwards.
  // The caller gets the offset back because the dialog shows it as the value of "Exif offset".
  test::TiffBuilder tiff(false);
  // Orientation 6 is shown as "Right-Top", and the resolution 16/2 as "8".
  const uint32_t first = tiff.Directory({test::Ascii(271, "Camera"), test::Short(274, {6}), test::Long(34665, 0),
                                         test::Rational(282, 16, 2)});
  // The shutter speed is stored as a base 2 logarithm: 7/1 stands for 1/2^7, shown as "1/128". The
  // exposure time 1/125 is stored directly as a fraction. The version is listed with an empty
  // value.
  const uint32_t exif = tiff.Directory({test::Rational(33434, 1, 125), test::Rational(37377, 7, 1, 10),
                                        test::Bytes8(36864, 7, "0230"), test::Short(40000, {1})});
  // Index 2 counts from zero: the third entry, after the camera name and the orientation.
  tiff.PointEntry(first, 2, exif);
  exifOffset = exif;
  const std::string path = files.File("exif.jpg");
  test::WriteBytes(path, tiff.Jpeg());
  return path;
}

// Answers "" when the clipboard cannot be opened or holds no text. The memory belongs to the
// clipboard, so it is unlocked but not freed, and the text is copied out before CloseClipboard,
// after which the handle may no longer be used.
std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Sends the dialog the notice that the list view gives its parent when a header is clicked. As in
// a real one, iItem is -1 and the column is in iSubItem.
void ClickHeader(HWND dialog, int column) {
  NMLISTVIEW click{};
  click.hdr.hwndFrom = GetDlgItem(dialog, 1104);
  click.hdr.idFrom = 1104;
  click.hdr.code = LVN_COLUMNCLICK;
  click.iItem = -1;
  click.iSubItem = column;
  SendMessageA(dialog, WM_NOTIFY, 1104, reinterpret_cast<LPARAM>(&click));
}

// Reads the rows from the top as they stand now, so calls before and after a header click show the
// effect of the sort.
std::vector<std::string> Column(HWND dialog, int column) {
  std::vector<std::string> texts;
  for (const auto& row : test::ListRows(GetDlgItem(dialog, 1104), 2)) texts.push_back(row[column]);
  return texts;
}

TEST_F(ImageDialogsTest, ExifListShowsNamedEntriesSortsByHeaderAndCopiesText) {
  uint32_t exifOffset = 0;
  const std::string path = WriteExifJpeg(files_, exifOffset);
  std::vector<std::string> names, values, byName, byNameDown, byValue;
  std::string copied;
  RECT list{}, client{};
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                   names = Column(dialog, 0);
                                   values = Column(dialog, 1);
                                   ClickHeader(dialog, 0);
                                   byName = Column(dialog, 0);
                                   // A second click on the same header reverses the order. The
                                   // click on the other header after it starts in ascending order
                                   // again.
                                   ClickHeader(dialog, 0);
                                   byNameDown = Column(dialog, 0);
                                   ClickHeader(dialog, 1);
                                   byValue = Column(dialog, 1);
                                   // Copied while the list is sorted by value. The expected text
                                   // is still in the order of the directories, so the sort affects
                                   // the view and not what is copied.
                                   Press(dialog, 1068);
                                   copied = ClipboardText();
                                   MoveWindow(dialog, 0, 0, 500, 400, TRUE);
                                   // Measured after the resize, so the margins checked at the end
                                   // are those of the new layout.
                                   GetClientRect(dialog, &client);
                                   GetWindowRect(GetDlgItem(dialog, 1104), &list);
                                   MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&list), 2);
                                   Click(dialog, IDOK);
                                 }},
                                [&] { EXPECT_TRUE(ShowExifInformation(viewer_, path.c_str())); }));
  // The Exif directory follows the entry that points to it; the unknown tag
  // 40000 has no name and no row.
  const std::vector<std::string> expectedNames{"Make",          "Orientation",         "Exif offset", "Exposure time",
                                               "Shutter speed value", "EXIF version", "X Resolution"};
  EXPECT_EQ(names, expectedNames);
  const std::vector<std::string> expectedValues{"Camera", "Right-Top", std::to_string(exifOffset), "1/125",
                                                "1/128",  "",          "8"};
  EXPECT_EQ(values, expectedValues);
  // The sort ignores case. By character code "EXIF version" would come before "Exif offset", since
  // a capital X precedes a small one; without case, "o" precedes "v".
  EXPECT_EQ(byName, (std::vector<std::string>{"Exif offset", "EXIF version", "Exposure time", "Make", "Orientation",
                                              "Shutter speed value", "X Resolution"}));
  EXPECT_EQ(byNameDown, (std::vector<std::string>(byName.rbegin(), byName.rend())));
  // Values are sorted as text, not as numbers: the offset is greater than 8, yet its row comes
  // before "8" because its first digit is smaller. The empty value sorts first.
  EXPECT_EQ(byValue, (std::vector<std::string>{"", "1/125", "1/128", std::to_string(exifOffset), "8", "Camera",
                                               "Right-Top"}));
  // Each line is the name, " - ", the value and a Windows line end. An empty value keeps its
  // separator, as the EXIF version shows.
  EXPECT_EQ(copied, "Make - Camera\r\nOrientation - Right-Top\r\nExif offset - " + std::to_string(exifOffset) +
                        "\r\nExposure time - 1/125\r\nShutter speed value - 1/128\r\nEXIF version - \r\n"
                        "X Resolution - 8\r\n");
  EXPECT_EQ(list.left, 10);
  EXPECT_EQ(list.top, 10);
  EXPECT_EQ(list.right, client.right - 10);
  EXPECT_EQ(list.bottom, client.bottom - 50);
}

TEST_F(ImageDialogsTest, ExifOpensNothingWithoutEntries) {
  const std::string path = files_.File("plain.bmp");
  // A bitmap of this kind carries no EXIF data. Both calls run without a script, because no dialog
  // is expected that would need one to close it.
  test::WriteBytes(path, test::EncodeImage(test::PatternImage(2, 2, 24).get(), "Windows or OS/2 Bitmap"));
  EXPECT_FALSE(ShowExifInformation(viewer_, path.c_str()));
  EXPECT_FALSE(ShowExifInformation(viewer_, ""));
}

// ---- Resize ----------------------------------------------------------------------------------

TEST_F(ImageDialogsTest, ResizeByPercentageWhilePreservingResizesEveryFrame) {
  Show(test::PatternFrames(640, 480, 24, 2));
  std::string height;
  int32_t result = 0;
  ASSERT_TRUE(Run(kImageResize,
                  {[&](HWND dialog) {
                     EXPECT_EQ(ItemText(dialog, kWidthEdit), "640");
                     // The unit changes before the width is typed, so "50" is read as a percentage
                     // and not as 50 pixels.
                     Choose(dialog, kUnitCombo, 1);
                     EXPECT_EQ(ItemText(dialog, 1136), "Percentage");
                     Type(dialog, kWidthEdit, "50");
                     // Only the width was typed; the height follows because the aspect is
                     // preserved when the dialog opens. The new size is 640 * 50 / 100 = 320 by
                     // 480 * 50 / 100 = 240.
                     height = ItemText(dialog, kHeightEdit);
                     EXPECT_EQ(ItemText(dialog, 1143), "320 x 240 Pixels");
                     Click(dialog, IDOK);
                   }},
                  &result));
  EXPECT_EQ(height, "50");
  EXPECT_EQ(result, 1);
  ASSERT_EQ(CountFrames(state().page), 2);
  for (const Image* frame = state().page; frame; frame = frame->nextFrame) {
    EXPECT_EQ(GetImageWidth(frame), 320);
    EXPECT_EQ(GetImageHeight(frame), 240);
  }
  // The frames are replaced by resized ones, so the second frame's delay has to be carried over.
  EXPECT_EQ(GetDelay(state().page->nextFrame), 101);
  // The viewer owns the image through `root` and shows `page`. After the replacement both must
  // refer to the new first frame, or the page would point at an image that is gone.
  EXPECT_EQ(state().root.get(), state().page);
}

TEST_F(ImageDialogsTest, StandardDimensionFitsTheAspectOnlyWhilePreserving) {
  // A square picture of 1000 pixels in a box of 800 x 600: the scales are 0.8 and 0.6, and while
  // preserving the smaller one counts for both sides, giving 600 x 600. Without preserving, the
  // box is taken as it is.
  for (bool preserve : {true, false}) {
    Show(test::PatternImage(1000, 1000, 24));
    ASSERT_TRUE(Run(kImageResize, {[&](HWND dialog) {
                                     // Preserving is on when the dialog opens, so one press turns
                                     // it off.
                                     if (!preserve) Press(dialog, 1133);
                                     Choose(dialog, kStandardCombo, 2);  // 800 x 600
                                     Click(dialog, IDOK);
                                   }}));
    EXPECT_EQ(GetImageWidth(state().page), preserve ? 600 : 800) << preserve;
    EXPECT_EQ(GetImageHeight(state().page), 600) << preserve;
  }
}

TEST_F(ImageDialogsTest, HalfOfOnePixelChangesNothing) {
  ViewerState& viewer = Show(test::PatternImage(1, 1, 24));
  // Kept for comparing addresses: the same pointer afterwards means that no new image was made,
  // not merely one of equal size.
  const Image* before = viewer.page;
  std::string width;
  ASSERT_TRUE(Run(kImageResize, {[&](HWND dialog) {
                                   // Half of 1 would round down to 0, which is no valid size; the
                                   // dialog keeps at least 1 pixel. OK then finds the size
                                   // unchanged.
                                   Press(dialog, 1134);
                                   width = ItemText(dialog, kWidthEdit);
                                   Click(dialog, IDOK);
                                 }}));
  EXPECT_EQ(width, "1");
  EXPECT_EQ(viewer.page, before);
}

TEST_F(ImageDialogsTest, PalettedFramesAreResizedThroughATrueColourCopy) {
  Show(test::PatternImage(8, 8, 8));
  ASSERT_TRUE(Run(kImageResize, {[&](HWND dialog) {
                                   Press(dialog, 1135);  // double
                                   Click(dialog, IDOK);
                                 }}));
  EXPECT_EQ(GetImageWidth(state().page), 16);
  // The 8 bit source comes out with 24 bits, since blended pixels need colours that a palette may
  // not have.
  EXPECT_EQ(GetBitCount(state().page), 24);
}

// ---- Rotate ----------------------------------------------------------------------------------

TEST_F(ImageDialogsTest, RightNinetyTurnsEveryFrameByMinusNinety) {
  // The expected frames are made before Show takes the source over. Each is turned by itself with
  // kRotateOneFrame, so the test checks that the dialog's command reaches the second frame too.
  ImagePtr source = test::PatternFrames(4, 2, 24, 2);
  std::vector<ImagePtr> expected;
  for (const Image* frame = source.get(); frame; frame = frame->nextFrame) {
    RotateRequest request{0, kErrorNone};
    expected.emplace_back(RotateFree(frame, -90, &request, kRotateOneFrame));
  }
  Show(std::move(source));
  std::string angle;
  ASSERT_TRUE(Run(kImageRotateFree, {[&](HWND dialog) {
                                       angle = ItemText(dialog, 1022);
                                       // The direction checked at the start turns by a positive
                                       // angle, as the next test shows with 30. Pressing 1016
                                       // changes the sign, and 1018 takes 90 in place of the 45 in
                                       // the edit, which together make -90.
                                       EXPECT_EQ(IsDlgButtonChecked(dialog, 1017), BST_CHECKED);
                                       Press(dialog, 1016);
                                       Press(dialog, 1018);
                                       Click(dialog, IDOK);
                                     }}));
  EXPECT_EQ(angle, "45");
  ASSERT_EQ(CountFrames(state().page), 2);
  // A quarter turn swaps the sides: 4 x 2 becomes 2 x 4.
  EXPECT_EQ(GetImageWidth(state().page), 2);
  EXPECT_TRUE(test::SamePixels(expected[0].get(), state().page));
  EXPECT_TRUE(test::SamePixels(expected[1].get(), state().page->nextFrame));
  EXPECT_EQ(GetDelay(state().page->nextFrame), 101);
}

TEST_F(ImageDialogsTest, FreeAngleUsesTheChosenPaletteBackground) {
  ImagePtr source = test::PatternImage(6, 6, 8);
  // The first member is the background for the corners a free angle uncovers, here palette entry
  // 5. The same entry is picked in the dialog below, so equal pixels prove that the choice was
  // passed on.
  RotateRequest request{5, kErrorNone};
  ImagePtr expected(RotateFree(source.get(), 30, &request, kRotateOneFrame));
  Show(std::move(source));
  int32_t pickedLine = 0;
  ASSERT_TRUE(Run(kImageRotateFree, {[&](HWND dialog) {
                                       Type(dialog, 1022, "30");
                                       // Opens the palette picker, which the next step operates;
                                       // the rotate dialog is back for the last step.
                                       Click(dialog, 1023);
                                     },
                                     [&](HWND picker) {
                                       pickedLine = !ItemText(picker, 1065).empty();
                                       // Entry 5: the sixth swatch of the first row.
                                       SendMessageA(GetDlgItem(picker, 1064), WM_LBUTTONDOWN, MK_LBUTTON,
                                                    MAKELPARAM(4 + 5 * 18, 4));
                                       // The swatches are 18 pixels apart, so x = 4 + 5 * 18 = 94
                                       // falls inside the sixth one. The button goes down and up
                                       // at the same point, as in a real click.
                                       SendMessageA(GetDlgItem(picker, 1064), WM_LBUTTONUP, 0, MAKELPARAM(4 + 5 * 18, 4));
                                       Click(picker, IDOK);
                                     },
                                     [&](HWND dialog) { Click(dialog, IDOK); }}));
  EXPECT_EQ(pickedLine, 1);  // the current index is selected when the picker opens
  EXPECT_TRUE(test::SamePixels(expected.get(), state().page));
}

// ---- Rename and the extension question ----------------------------------------------------------

TEST_F(ImageDialogsTest, RenameOffersTheFileNameAndMovesTheFile) {
  const std::string path = files_.File("old.bmp");
  test::WriteBytes(path, test::EncodeImage(test::PatternImage(2, 2, 24).get(), "Windows or OS/2 Bitmap"));
  // The picture comes from memory, but `path` ties it to the file on disk, and that file is what
  // the command renames.
  ViewerState& viewer = Show(test::PatternImage(2, 2, 24), path);
  const std::string renamed = files_.File("new.bmp");
  std::string offered;
  int32_t result = 0;
  ASSERT_TRUE(Run(kFileRename, {[&](HWND dialog) {
                                  offered = ItemText(dialog, 1148);
                                  // The dialog offers the bare name, while a full path is typed
                                  // here, so the edit has to accept both forms.
                                  Type(dialog, 1148, renamed.c_str());
                                  Click(dialog, IDOK);
                                }},
                  &result));
  EXPECT_EQ(offered, "old.bmp");
  EXPECT_EQ(result, 1);
  // The viewer must follow the file to its new name, or later commands would work on a path that
  // no longer exists.
  EXPECT_STREQ(viewer.path, renamed.c_str());
  EXPECT_TRUE(std::filesystem::exists(renamed));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ImageDialogsTest, CancelledOrEmptyRenameKeepsTheFile) {
  const std::string path = files_.File("keep.bmp");
  test::WriteBytes(path, test::EncodeImage(test::PatternImage(2, 2, 24).get(), "Windows or OS/2 Bitmap"));
  ViewerState& viewer = Show(test::PatternImage(2, 2, 24), path);
  // Two separate runs: the first leaves by Cancel, the second presses OK with an empty name.
  // Neither may touch the file or the viewer's path.
  ASSERT_TRUE(Run(kFileRename, {test::CancelDialog()}));
  ASSERT_TRUE(Run(kFileRename, {[&](HWND dialog) {
                                  Type(dialog, 1148, "");
                                  Click(dialog, IDOK);
                                }}));
  EXPECT_STREQ(viewer.path, path.c_str());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ImageDialogsTest, PngNamedFileHoldingAJpegIsOfferedTheJpegExtension) {
  SetSetting(Setting::kRenameIncorrectExtension, 1);
  // The reply the fixture gives to questions, set before OpenFile because the question comes up
  // during the open.
  answer_ = IDYES;
  const std::string path = files_.File("photo.png");
  // The name says PNG while the contents are JPEG, the mismatch that the setting above makes the
  // viewer ask about.
  test::WriteBytes(path, test::EncodeImage(test::PatternImage(8, 8, 24).get(), "JPEG - JFIF Compliant"));
  ViewerState& viewer = state();
  OpenFile(viewer, path.c_str(), false);
  // Exactly one question is expected; the assertion also guards the access to the first element
  // below.
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], "The file \"" + path + "\" is a JPG file with incorrect extension.\n\nRename the extension?");
  // The new extension is in capitals, and the viewer's path changes along with the file's name.
  EXPECT_STREQ(viewer.path, files_.File("photo.JPG").c_str());
}

}  // namespace
}  // namespace vistrel
