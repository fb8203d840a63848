// The palette editor and its commands driven as a person would: the swatch
// grid under the mouse and the arrow keys, choose mode, Edit through the
// colour dialog, Export, and the import, edit and transparency commands on
// the viewer's picture.
#include "viewer/palette_editor_win.h"

#include <windows.h>
#include <colordlg.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/viewer/viewer_dialog_fixture_win.h"
#include "viewer/commands.h"
#include "viewer/palette_grid.h"

namespace vistrel {
namespace {

using test::Click;
using test::DialogScript;
using test::ItemText;

// Control ids in the editor's dialog: the swatch area, the line describing the selected entry, and
// the Edit and Export buttons. They have to agree with the ids the dialog gives its controls.
constexpr int kArea = 1064, kLine = 1065, kEdit = 1066, kExport = 1067;

class PaletteEditorTest : public test::ViewerDialogTest {};

// The entries are not grey: red rises, green falls and blue rises at half the rate, so a wrong
// index or mixed-up channels change the text or bytes a test compares. Entry 26 is 26, 229, 13.
// The index is stored as red in one byte, so entries are distinct up to a count of 256.
ColorTable GreyTable(int32_t count) {
  ColorTable table{};
  table.count = count;
  for (int32_t i = 0; i < count; ++i) table.colors[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  return table;
}

// The coordinates are relative to the swatch area, not to the dialog. SendMessageA returns after
// the handling, so the line and the buttons can be read at once.
void ClickAt(HWND editor, int x, int y) {
  HWND area = GetDlgItem(editor, kArea);
  SendMessageA(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageA(area, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Three pixels in from the swatch's corner, to hit the swatch itself and not its rim or the gap
// beside it.
void ClickEntry(HWND editor, int32_t index) {
  const SwatchBox box = SwatchOf(index);
  ClickAt(editor, box.left + 3, box.top + 3);
}

// Sent straight to the area, so the key arrives whichever control has the focus and without the
// dialog's own arrow key handling coming first.
void Key(HWND editor, WPARAM key) { SendMessageA(GetDlgItem(editor, kArea), WM_KEYDOWN, key, 0); }

// The prefix "Index: " has 7 characters, the padded number 3, and the tab 1, together 11; what
// follows is the colour.
std::string IndexOfLine(HWND editor) { return ItemText(editor, kLine).substr(0, 11); }

int32_t RunEditor(ColorTable& table, const PaletteEditorRequest& request, std::vector<DialogScript::Step> steps) {
  // -2 is neither a palette index nor the -1 of a cancelled editor, so a call that never came back
  // with an answer shows up in the test's comparison.
  int32_t chosen = -2;
  EXPECT_TRUE(DialogScript::Run(std::move(steps), [&] { chosen = EditPalette(nullptr, &table, &request); }));
  return chosen;
}

// Rows hold 16 entries, so 250 lies in the last row, 240 to 255, and Down leaves it alone. From 10
// it leads to 10 + 16 = 26, which is also the index returned on OK.
TEST_F(PaletteEditorTest, DownStaysOnTheLastRowAndMovesSixteenElsewhere) {
  ColorTable table = GreyTable(256);
  std::vector<std::string> lines;
  const int32_t chosen = RunEditor(table, {250, nullptr, -1, &table, kPaletteInitialSelected},
                                   {[&](HWND editor) {
                                      lines.push_back(IndexOfLine(editor));
                                      Key(editor, VK_DOWN);
                                      lines.push_back(IndexOfLine(editor));
                                      ClickEntry(editor, 10);
                                      Key(editor, VK_DOWN);
                                      lines.push_back(ItemText(editor, kLine));
                                      Click(editor, IDOK);
                                    }});
  EXPECT_EQ(lines, (std::vector<std::string>{"Index: 250\t", "Index: 250\t", "Index:  26\tColor:  R:  26, G: 229, B:  13"}));
  EXPECT_EQ(chosen, 26);
}

TEST_F(PaletteEditorTest, ChooseModeWaitsForASelectionAndTheGapBelongsToTheCell) {
  ColorTable table = GreyTable(16);
  // Both start as true, so the EXPECT_FALSE checks fail if the step never runs.
  bool okAtFirst = true, editShown = true;
  std::string title, afterGap, afterNextCell;
  // The -1 opens the editor with nothing selected, so OK stays disabled until the first click on a
  // cell.
  const int32_t chosen = RunEditor(table, {-1, nullptr, -1, &table, kPaletteChoose},
                                   {[&](HWND editor) {
                                      title = test::WindowText(editor);
                                      okAtFirst = IsWindowEnabled(GetDlgItem(editor, IDOK));
                                      editShown = IsWindowVisible(GetDlgItem(editor, kEdit));
                                      ClickAt(editor, 19, 10);  // right of swatch 0, before cell 1
                                      afterGap = IndexOfLine(editor);
                                      // One pixel further than the click before: x = 19 still
                                      // counts for cell 0, x = 20 is the first column of cell 1.
                                      ClickAt(editor, 20, 10);
                                      afterNextCell = IndexOfLine(editor);
                                      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(editor, IDOK)));
                                      Click(editor, IDOK);
                                    }});
  EXPECT_EQ(title, "Choose palette");
  EXPECT_FALSE(okAtFirst);
  EXPECT_FALSE(editShown);
  EXPECT_EQ(afterGap, "Index:   0\t");
  EXPECT_EQ(afterNextCell, "Index:   1\t");
  EXPECT_EQ(chosen, 1);
}

TEST_F(PaletteEditorTest, LayoutIsFixedAndCancelAnswersMinusOne) {
  ColorTable table = GreyTable(4);
  RECT client{}, area{}, cancel{}, ok{};
  const int32_t chosen = RunEditor(table, {0, nullptr, -1, &table, 0}, {[&](HWND editor) {
                                     GetClientRect(editor, &client);
                                     // Turns a control's screen rectangle into the editor's client
                                     // coordinates; the count of 2 maps both corners. This has to
                                     // happen inside the step, as the windows are gone once
                                     // RunEditor returns.
                                     auto place = [&](int id, RECT& rect) {
                                       GetWindowRect(GetDlgItem(editor, id), &rect);
                                       MapWindowPoints(nullptr, editor, reinterpret_cast<POINT*>(&rect), 2);
                                     };
                                     place(kArea, area);
                                     place(IDCANCEL, cancel);
                                     place(IDOK, ok);
                                     Click(editor, IDCANCEL);
                                   }});
  EXPECT_EQ(chosen, -1);
  EXPECT_EQ(client.right, 317);
  EXPECT_EQ(client.bottom, 400);
  EXPECT_EQ(area.left, 10);
  EXPECT_EQ(area.right, 302);
  EXPECT_EQ(area.bottom, 302);
  EXPECT_EQ(cancel.right, 302);
  EXPECT_EQ(cancel.top, 340);
  // OK sits 10 pixels to the left of Cancel, whose right edge lines up with that of the swatch
  // area at 302.
  EXPECT_EQ(ok.right, cancel.left - 10);
}

TEST_F(PaletteEditorTest, MoreThan256EntriesAreRefused) {
  ColorTable table = GreyTable(256);
  // Raised only after GreyTable has filled 256 entries, so just the count is out of range.
  table.count = 257;
  PaletteEditorRequest request{0, nullptr, -1, &table, 0};
  // Called without a DialogScript, because the refusal must come before any dialog opens; nothing
  // here would close one. The answer is the same -1 as for Cancel.
  EXPECT_EQ(EditPalette(nullptr, &table, &request), -1);
}

TEST_F(PaletteEditorTest, RawExportWithoutExtensionGetsTheFormatsFirstExtension) {
  ColorTable table = GreyTable(16);
  const std::string chosen = files_.File("colours");
  // Three dialogs take their turn: the editor, the file dialog, and the editor again, which is
  // then cancelled. The exported file stays although the editor's answer is Cancel.
  RunEditor(table, {-1, nullptr, -1, &table, 0},
            {[&](HWND editor) { Click(editor, kExport); },
             [&](HWND fileDialog) {
               // The extension added to the bare name comes from the selected type, so the type is
               // chosen before the name is confirmed.
               ASSERT_TRUE(test::ChooseFileType(fileDialog, "Raw Palette"));
               test::ChooseInFileDialog(chosen)(fileDialog);
             },
             test::CancelDialog()});
  const test::Bytes written = test::ReadBytes(chosen + ".PAL");
  // The raw format has no header: 16 entries of 3 bytes, in the order red, green, blue, make 48.
  ASSERT_EQ(written.size(), 48u);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(written[3 * i], table.colors[i].red);
    EXPECT_EQ(written[3 * i + 1], table.colors[i].green);
    EXPECT_EQ(written[3 * i + 2], table.colors[i].blue);
  }
}

// ---- The commands on the viewer's picture ---------------------------------------------------

TEST_F(PaletteEditorTest, EditingAFourBitPaletteRecoloursWithoutTouchingPixels) {
  ViewerState& viewer = Show(test::PatternImage(9, 5, 4));
  // A copy of the raw bytes, not of the colours: the edit changes what index 3 looks like, while
  // the stored indices must stay as they are.
  const test::Bytes pixels(viewer.frame->bits, viewer.frame->bits + GetImageSize(viewer.frame));
  PaletteEntry before[256] = {};
  GetPalette(viewer.frame, before);
  int32_t result = 0;
  // The steps follow the windows: the editor, the colour dialog that Edit opens, then the editor
  // again, whose line must already show the new colour before OK applies it to the picture.
  ASSERT_TRUE(Run(kImagePaletteEdit,
                  {[&](HWND editor) {
                     ClickEntry(editor, 3);
                     Click(editor, kEdit);
                   },
                   [&](HWND colours) {
                     test::Type(colours, COLOR_RED, "10");
                     test::Type(colours, COLOR_GREEN, "20");
                     test::Type(colours, COLOR_BLUE, "30");
                     Click(colours, IDOK);
                   },
                   [&](HWND editor) {
                     EXPECT_EQ(ItemText(editor, kLine), "Index:   3\tColor:  R:  10, G:  20, B:  30");
                     Click(editor, IDOK);
                   }},
                  &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetBitCount(viewer.frame), 4);
  EXPECT_EQ(PaletteSizeOf(viewer.frame), 16u);
  PaletteEntry after[256] = {};
  GetPalette(viewer.frame, after);
  EXPECT_EQ(after[3].red, 10);
  EXPECT_EQ(after[3].green, 20);
  EXPECT_EQ(after[3].blue, 30);
  // The entries on both sides of 3 and the two ends of the palette stand for the untouched ones.
  // Only the first three bytes of each entry are compared.
  for (int i : {0, 2, 4, 15}) EXPECT_EQ(std::memcmp(&after[i], &before[i], 3), 0) << i;
  EXPECT_EQ(test::Bytes(viewer.frame->bits, viewer.frame->bits + GetImageSize(viewer.frame)), pixels);
}

TEST_F(PaletteEditorTest, ImportedPaletteRemapsEveryFrameToItsNearestEntries) {
  const std::string path = files_.File("two.pal");
  // A JASC palette is text: the signature, a version, the number of entries, then one line of red,
  // green and blue each. Here entry 0 is black and entry 1 white.
  const std::string jasc = "JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n";
  test::WriteBytes(path, test::Bytes(jasc.begin(), jasc.end()));
  ImagePtr source = test::PatternFrames(6, 4, 24, 2);
  std::vector<ImagePtr> originals;
  // Show takes the source over and the import changes the frames, so each is duplicated beforehand
  // to have the 24-bit colours for comparison.
  for (const Image* frame = source.get(); frame; frame = frame->nextFrame) originals.emplace_back(DuplicateImage(frame));
  Show(std::move(source));
  ASSERT_TRUE(Run(kImagePaletteImport, {test::ChooseInFileDialog(path)}));
  // Besides checking that no frame was lost, this keeps `index` below within the two originals.
  ASSERT_EQ(CountFrames(state().page), 2);
  EXPECT_EQ(GetDelay(state().page->nextFrame), 101);
  size_t index = 0;
  for (const Image* frame = state().page; frame; frame = frame->nextFrame) {
    const Image* original = originals[index++].get();
    // Two entries fit into one bit per pixel.
    ASSERT_EQ(GetBitCount(frame), 1);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        // `sum` is the squared distance to black and `toWhite` the one to white; on a tie entry 0
        // wins. Red 200, green 100, blue 50 gives 52500 against 69075, so the pixel becomes 0.
        const Color color = GetPixelColor(original, x, y);
        const int sum = int(color >> 16 & 255) * int(color >> 16 & 255) + int(color >> 8 & 255) * int(color >> 8 & 255) +
                        int(color & 255) * int(color & 255);
        const int toWhite = (255 - int(color >> 16 & 255)) * (255 - int(color >> 16 & 255)) +
                            (255 - int(color >> 8 & 255)) * (255 - int(color >> 8 & 255)) +
                            (255 - int(color & 255)) * (255 - int(color & 255));
        EXPECT_EQ(GetPixelValue(frame, x, y), toWhite < sum ? 1u : 0u) << x << "," << y;
      }
  }
}

// A palette file holds at most 256 entries (a longer one is read as its
// first 256), so an import never needs more than 8 bits; one without any
// entry has nothing to map to.
TEST_F(PaletteEditorTest, PaletteWithoutEntriesChangesNothingAndALongOneGivesEightBits) {
  const std::string empty = files_.File("empty.pal");
  test::WriteBytes(empty, {});
  const std::string longer = files_.File("long.pal");
  std::string jasc = "JASC-PAL\r\n0100\r\n300\r\n";
  // The modulo keeps red within a byte: the entries from 256 on repeat 0 to 43.
  for (int i = 0; i < 300; ++i) jasc += std::to_string(i % 256) + " 2 3\r\n";
  test::WriteBytes(longer, test::Bytes(jasc.begin(), jasc.end()));
  ViewerState& viewer = Show(test::PatternFrames(6, 4, 24, 2));
  const Image* before = viewer.page;
  // Starts at 1, so the 0 expected below must have been set by the command.
  int32_t result = 1;
  ASSERT_TRUE(Run(kImagePaletteImport, {test::ChooseInFileDialog(empty)}, &result));
  EXPECT_EQ(result, 0);
  // The same pointer means the page was not replaced, so a refused import leaves the picture as it
  // was.
  EXPECT_EQ(viewer.page, before);
  EXPECT_EQ(GetBitCount(viewer.page), 24);
  ASSERT_TRUE(Run(kImagePaletteImport, {test::ChooseInFileDialog(longer)}, &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetBitCount(viewer.page), 8);
  EXPECT_EQ(CountFrames(viewer.page), 2);
}

TEST_F(PaletteEditorTest, ChosenIndexBecomesTheColourKeyOfEveryFrame) {
  ImagePtr page = test::PatternFrames(6, 4, 8, 2);
  SetTransparency(page.get(), kTransparencyColorKey);
  // The picker opens on the key the picture already has, so it must show index 4 before entry 7 is
  // clicked.
  SetTransparentColor(page.get(), 4);
  ViewerState& viewer = Show(std::move(page));
  std::string title, line;
  ASSERT_TRUE(Run(kImageTransparencySet, {[&](HWND picker) {
                                            title = test::WindowText(picker);
                                            line = IndexOfLine(picker);
                                            ClickEntry(picker, 7);
                                            Click(picker, IDOK);
                                          }}));
  EXPECT_EQ(title, "Choose palette");
  EXPECT_EQ(line, "Index:   4\t");
  // The index is picked once but has to reach both frames of the page, not just the one on
  // display.
  for (const Image* frame = viewer.page; frame; frame = frame->nextFrame) {
    EXPECT_EQ(GetTransparency(frame), kTransparencyColorKey);
    EXPECT_EQ(GetTransparentColor(frame), 7u);
  }
}

}  // namespace
}  // namespace vistrel
