// The colour-depth dialog, the filter browser, the format and plug-in lists
// and the about box driven as a person would.
#include "viewer/viewer_dialogs_win.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/platform.h"
#include "plugin/external.h"
#include "processing/convolution.h"
#include "processing/depth.h"
#include "tests/viewer/viewer_dialog_fixture_win.h"
#include "viewer/commands.h"
#include "viewer/product_info.h"

namespace vistrel {
namespace {

using test::Choose;
using test::Click;
using test::DialogScript;
using test::ItemText;
using test::Press;

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class ViewerDialogsTest : public test::ViewerDialogTest {};

// Picks 24 bits for an 8-bit animation of three frames and checks that each frame is converted and
// keeps its delay. What the dialog shows at its start is copied out by the script and judged after
// Run returns, when the dialog is gone.
TEST_F(ViewerDialogsTest, DepthDialogConvertsEveryFrameOfTheAnimation) {
  Show(test::PatternFrames(7, 5, 8, 3));
  std::string title;
  // Both start as the opposite of what is expected, so the checks below cannot pass unless the
  // script has set them.
  bool okAtFirst = true, anySet = true;
  HWND focused = nullptr, currentButton = nullptr;
  bool active = false;
  ASSERT_TRUE(Run(kImageChangeColorDepth, {[&](HWND dialog) {
                                             title = test::WindowText(dialog);
                                             okAtFirst = IsWindowEnabled(GetDlgItem(dialog, IDOK));
                                             anySet = false;
                                             // The ids 1069 to 1075 are the depth buttons. None
                                             // may be checked at first, which is also why OK
                                             // starts disabled.
                                             for (int id = 1069; id <= 1075; ++id)
                                               anySet = anySet || IsDlgButtonChecked(dialog, id) == BST_CHECKED;
                                             // Only the active window has the focus; tests that run
                                             // beside this one may hold the display's activation.
                                             active = GetActiveWindow() == dialog;
                                             focused = GetFocus();
                                             // The button of the picture's present depth should
                                             // have the focus without being checked, so the user
                                             // sees the current depth but still has to choose.
                                             currentButton = GetDlgItem(dialog, 1071);  // 8 bits
                                             // Press leaves the step running, so the next line can
                                             // see that choosing a depth has enabled OK before the
                                             // dialog is closed.
                                             Press(dialog, 1074);
                                             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
                                             Click(dialog, IDOK);
                                           }}));
  EXPECT_EQ(title, "Change color depth");
  EXPECT_FALSE(okAtFirst);
  EXPECT_FALSE(anySet);
  // The focus is compared only when the dialog was the active window at the time it was read;
  // otherwise GetFocus says nothing about the dialog.
  if (active) EXPECT_EQ(focused, currentButton);
  ASSERT_EQ(CountFrames(state().page), 3);
  for (const Image* frame = state().page; frame; frame = frame->nextFrame) EXPECT_EQ(GetBitCount(frame), 24);
  // PatternFrames gives frame i a delay of 100 + i, so 102 at index 2 shows that the conversion
  // kept both the delays and the order of the frames.
  EXPECT_EQ(GetDelay(NthFrame(state().page, 2)), 102);
}

TEST_F(ViewerDialogsTest, CancelledDepthChangesNothing) {
  ViewerState& viewer = Show(test::PatternFrames(7, 5, 8, 2));
  // Kept only to compare addresses: a conversion that put a new page in place would show up as a
  // different pointer.
  const Image* before = viewer.page;
  ASSERT_TRUE(Run(kImageChangeColorDepth, {test::CancelDialog()}));
  EXPECT_EQ(viewer.page, before);
}

// Works out the expected frames by calling the conversion and the filter directly, then compares
// them with what the dialog's command leaves in the viewer.
TEST_F(ViewerDialogsTest, FilterBrowserAppliesTheChoiceToEveryFrame) {
  ImagePtr source = test::PatternFrames(7, 5, 8, 2);
  std::vector<ImagePtr> expected;
  const char* firstFilter = Registries().convolutionFilters.first->descriptor.name;
  // This has to run before Show, which takes ownership of the source and leaves the pointer here
  // empty.
  for (const Image* frame = source.get(); frame; frame = frame->nextFrame) {
    ConvertRequest convert{};
    // The 8-bit frames are brought to 24 bits before filtering, so the comparison at the end also
    // requires the command to filter at that depth.
    ImagePtr copy(ConvertDepth(&Registries().quantizers, frame, 24, &convert, kConvertFirstFrame));
    FilterRequest request{firstFilter, kErrorNone};
    expected.emplace_back(ApplyConvolutionFilter(&Registries().convolutionFilters, copy.get(), &request, 0));
  }
  Show(std::move(source));
  std::vector<std::string> names;
  bool okAtFirst = true;
  ASSERT_TRUE(Run(kImageFilterBrowse, {[&](HWND dialog) {
                                         HWND list = GetDlgItem(dialog, 1122);
                                         const auto count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
                                         for (int i = 0; i < count; ++i) {
                                           char name[64] = {};
                                           SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name));
                                           names.emplace_back(name);
                                         }
                                         okAtFirst = IsWindowEnabled(GetDlgItem(dialog, IDOK));
                                         // Item 0 is the filter used for the expected frames, as
                                         // the check of the first name confirms. Choose also sends
                                         // the selection notice, because LB_SETCURSEL alone does
                                         // not tell the dialog.
                                         Choose(dialog, 1122, 0, true);
                                         Click(dialog, IDOK);
                                       }}));
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(names.front(), firstFilter);
  // OK has to wait for a selection, so the browser must open with none that counts as a choice.
  EXPECT_FALSE(okAtFirst);
  ASSERT_EQ(CountFrames(state().page), 2);
  EXPECT_TRUE(test::SamePixels(expected[0].get(), state().page));
  EXPECT_TRUE(test::SamePixels(expected[1].get(), state().page->nextFrame));
}

// Compares the dialog's rows with the registry. The columns are the name, the read mark, the write
// mark and the extensions.
TEST_F(ViewerDialogsTest, FormatListShowsReadAndWriteSortedByExtension) {
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                   rows = test::ListRows(test::FindControl(dialog, 1104), 4);
                                   Click(dialog, IDOK);
                                 }},
                                [&] { ShowSupportedFormats(viewer_); }));
  // Counts what the list should hold: entries that have a name and can read or write. An entry
  // with neither ability, or without a name, gets no row.
  size_t listed = 0;
  for (const FormatEntry* entry = Registries().formats.first; entry; entry = entry->next)
    if (entry->descriptor.name && (entry->descriptor.read || entry->descriptor.write)) ++listed;
  ASSERT_EQ(rows.size(), listed);
  // Rows are ordered by the extensions column without regard to case. Rows that compare equal may
  // stand in either order.
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return lstrcmpiA(a[3].c_str(), b[3].c_str()) < 0;
  }));
  // An unknown name gives an empty row, which is why the JPEG row's size is asserted before its
  // columns are indexed.
  auto row = [&](const std::string& name) {
    for (const auto& each : rows)
      if (each[0] == name) return each;
    return std::vector<std::string>{};
  };
  EXPECT_EQ(row("Portable Network Graphics"), (std::vector<std::string>{"Portable Network Graphics", "O", "O", "PNG"}));
  const std::vector<std::string> jpeg = row("JPEG - JFIF Compliant");
  ASSERT_EQ(jpeg.size(), 4u);
  // Several extensions are shown separated by commas; a semicolon must not reach the list.
  EXPECT_EQ(jpeg[3].find(';'), std::string::npos);
  EXPECT_NE(jpeg[3].find(','), std::string::npos);
  // "O" marks an ability and "X" its absence, so this requires at least one listed format that can
  // be read but not written.
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& each) { return each[2] == "X"; }));
}

// The example plug-ins register a format and a filter at their start; this
// core keeps nothing of them.
FormatEntry* VT_CALL KeepNoFormat(const FormatDescriptor*) { return nullptr; }
ConvolutionFilterEntry* VT_CALL KeepNoFilter(const ConvolutionFilterDescriptor*) { return nullptr; }

// Loads two example plug-ins from a temporary folder and checks that the list shows them in the
// reverse of their loading order.
TEST_F(ViewerDialogsTest, PluginListShowsTheNewestFirst) {
  test::TempDir core;
  const std::filesystem::path folder = core.path() / "Plugin";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(VISTREL_EXAMPLE_FORMAT_PLUGIN, folder / "AFormat.dll");
  std::filesystem::copy_file(VISTREL_EXAMPLE_FILTER_PLUGIN, folder / "BFilter.dll");
  // A separate set of registries keeps this load away from the process's own, which the other
  // tests use.
  auto registries = std::make_unique<CoreRegistries>();
  PluginInterface table{};
  table.registerFormat = KeepNoFormat;
  table.registerConvolutionFilter = KeepNoFilter;
  // Only the folder of this path matters: no Vistrel.dll is created there, and the plug-ins are
  // found in the "Plugin" folder beside it.
  LoadPlugins(*registries, &table, (core.path() / "Vistrel.dll").string());
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                   rows = test::ListRows(test::FindControl(dialog, 1104), 3);
                                   Click(dialog, IDOK);
                                 }},
                                [&] { ShowInstalledPlugins(viewer_); }));
  // The rows are already copied, so the plug-ins can go now. They must go before the temporary
  // folder does, since Windows does not delete a DLL that is still loaded.
  UnloadPlugins();
  // The folder is read in its listing order and each plug-in goes to the front.
  std::vector<platform::DirectoryItem> listed;
  // The folder is listed again to learn the order instead of assuming one by name. With items 0
  // and 1 loaded in turn, item 1 ends up in front and is row 0.
  platform::ListDirectory(folder.string().c_str(), "*.dll", listed);
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], listed[1].name);
  EXPECT_EQ(rows[1][0], listed[0].name);
  for (const auto& row : rows) EXPECT_FALSE(row[2].empty());
}

// Opens the box once as the stand-alone viewer and once as the lister plug-in, gathering four
// lines each time. Of the four, only the second differs between the two.
TEST_F(ViewerDialogsTest, AboutBoxNamesThePlatformAndTheBuild) {
  std::vector<std::string> lines;
  for (bool lister : {false, true}) {
    ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                     for (int id : {1177, 1096, 1078, 1209}) lines.push_back(ItemText(dialog, id));
                                     Click(dialog, IDOK);
                                   }},
                                  [&] { ShowAbout(viewer_, lister); }));
  }
  const std::string version = std::string("Version ") + kProductVersion + " (" + kBuildDate + ")";
  EXPECT_EQ(lines, (std::vector<std::string>{"Vistrel - Image/Animation Viewer", "(Windows ANSI Version)", version,
                                             kNoticeLine, "Vistrel - Image/Animation Viewer",
                                             "(Total Commander Lister Plugin Version)", version, kNoticeLine}));
}

// Checks that the about command finds out by itself that its viewer sits in a lister: Dispatch is
// given no such flag, unlike the direct ShowAbout call.
TEST_F(ViewerDialogsTest, AboutCommandOfAViewerInTheListerNamesTheLister) {
  // A class name can be registered only once per process, so the static keeps the first result if
  // the test is repeated.
  static const ATOM listerClass = [] {
    WNDCLASSA lister{};
    lister.lpfnWndProc = DefWindowProcA;
    lister.hInstance = GetModuleHandleA(nullptr);
    // This is the class name of Total Commander's own Lister window, so the plain host made here
    // looks like one to the viewer.
    lister.lpszClassName = "TLister";
    return RegisterClassA(&lister);
  }();
  ASSERT_NE(listerClass, 0);
  HWND lister = CreateWindowExA(0, "TLister", "Lister", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  HWND viewer = CreateViewerWindow(lister, 0);
  ASSERT_NE(viewer, nullptr);
  std::string platform;
  ASSERT_TRUE(DialogScript::Run({[&](HWND about) {
                                   platform = ItemText(about, 1096);
                                   Click(about, IDOK);
                                 }},
                                [&] { Dispatch(*ViewerOf(viewer), kHelpAbout, nullptr, false); }));
  // Destroying the host also destroys the viewer inside it, so the viewer needs no call of its
  // own. The text was copied while the box was open.
  DestroyWindow(lister);
  EXPECT_EQ(platform, "(Total Commander Lister Plugin Version)");
}

}  // namespace
}  // namespace vistrel
