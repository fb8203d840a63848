// Walking a folder the test makes with a viewer inside a host window: the
// list the directory thread delivers, next/previous/first/last with the wrap
// question, the change notification, and copying, moving and deleting.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/commands.h"
#include "viewer/file_list_win.h"
#include "viewer/settings.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {
namespace {

// The text of the selected item of a folder picker's tree.
std::string SelectedTreeText(HWND picker) {
  // An empty result covers a missing tree, a missing selection and a failed read alike, so a
  // caller can poll this while the picker is still filling.
  HWND tree = FindWindowExA(picker, nullptr, WC_TREEVIEWA, nullptr);
  char text[MAX_PATH] = {};
  TVITEMA item{};
  item.mask = TVIF_TEXT;
  item.hItem = tree ? TreeView_GetSelection(tree) : nullptr;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  if (!item.hItem || !TreeView_GetItem(tree, &item)) return "";
  return text;
}

using test::DialogScript;
using test::PumpPending;
using test::PumpUntil;

std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (const FileEntry& entry : list.entries) names.emplace_back(entry.name);
  return names;
}

std::string FileName(const char* path) {
  const std::string text = path;
  // Without a backslash rfind gives npos, and adding 1 wraps it to 0, so the whole text is
  // returned.
  return text.substr(text.rfind('\\') + 1);
}

using test::prompts;
using test::promptAnswer;

// Runs a viewer in a host window on a temporary folder. The wrap questions are recorded in prompts
// and answered with promptAnswer, so no message box holds up these tests.
class FileListWinTest : public test::HostedViewerTest {
 protected:
  void SetUp() override {
    // Fixes the settings that the tests rely on: sorting by name, asking before a wrap, and
    // deleting without the recycle bin. A test that needs another value sets it before it creates
    // its viewer.
    StartWith({{Setting::kToolbar, 0},
               {Setting::kStatusBar, 0},
               {Setting::kDisplayWhileLoading, 0},
               {Setting::kRotateAccordingToExif, 0},
               {Setting::kMrudUse, 0},
               {Setting::kSortFileListMethod, kSortName},
               {Setting::kSortFileListReverse, 0},
               {Setting::kNotNotifyLoopDir, 0},
               {Setting::kDeleteToRecycleBin, 0},
               {Setting::kRenameIncorrectExtension, 0}},
              IDYES);
  }

  // A small valid picture in the test's folder, in the format `format`.
  std::string Picture(const std::string& name, const char* format = "Windows or OS/2 Bitmap") {
    // GIF stores at most 256 colours, so its picture is made with 8 bits per pixel and the others
    // with 24.
    const bool indexed = std::string(format) == "Graphics Interchange Format";
    ImagePtr image = test::PatternImage(4, 3, indexed ? 8 : 24);
    const std::string path = dir_.File(name);
    const test::Bytes bytes = test::EncodeImage(image.get(), format);
    EXPECT_FALSE(bytes.empty()) << name;
    test::WriteBytes(path, bytes);
    return path;
  }
  std::string Garbage(const std::string& name) {
    const std::string path = dir_.File(name);
    // The extension gets such a file into the list, but its contents match no format. This is how
    // the tests produce an entry that a walk has to step over.
    test::WriteBytes(path, test::Bytes(64, 0x5A));
    return path;
  }

  // A viewer showing `path` once the directory thread delivered a list of `count` entries.
  ViewerState& ViewerListing(const std::string& path, size_t count) {
    ViewerState& state = NewViewer();
    OpenFile(state, path.c_str(), false);
    // The list arrives through messages from another thread, so the test has to pump them until
    // the expected count is reached. EXPECT is used because googletest's ASSERT macros cannot
    // stand in a function that returns a value; after a timeout the test goes on with whatever was
    // listed.
    EXPECT_TRUE(PumpUntil([&] { return state.files.entries.size() == count; }, 5000))
        << "listed " << state.files.entries.size();
    return state;
  }
};

TEST_F(FileListWinTest, NextWrapsToTheFirstFileOnYes) {
  Picture("a.jpg", "JPEG - JFIF Compliant");
  test::WriteBytes(dir_.File("b.txt"), {'t', 'e', 'x', 't'});
  const std::string start = Picture("c.png", "Portable Network Graphics");
  Picture("d.gif", "Graphics Interchange Format");
  Picture("photo");
  // Five files are in the folder but three are listed: b.txt has no readable extension, and photo
  // has none at all although it holds a valid picture.
  ViewerState& state = ViewerListing(start, 3);
  EXPECT_EQ(Names(state.files), (std::vector<std::string>{"a.jpg", "c.png", "d.gif"}));
  EXPECT_TRUE(CommandEnabled(state, kFileNext));

  Dispatch(state, kFileNext, nullptr, false);
  EXPECT_EQ(FileName(state.path), "d.gif");
  EXPECT_TRUE(prompts.empty());

  // The answer is read when the question comes up, so it can be changed between commands. With No
  // the shown file must stay.
  promptAnswer = IDNO;
  Dispatch(state, kFileNext, nullptr, false);
  EXPECT_EQ(FileName(state.path), "d.gif");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "No more files in directory.\n\nJump to the first file?");
  EXPECT_EQ(prompts[0].caption, "Vistrel");
  EXPECT_EQ(prompts[0].type, UINT{MB_YESNOCANCEL | MB_ICONQUESTION});

  promptAnswer = IDYES;
  Dispatch(state, kFileNext, nullptr, false);
  EXPECT_EQ(FileName(state.path), "a.jpg");
  ASSERT_NE(state.frame, nullptr);
  // Picture() makes images 4 pixels wide, so this shows that a.jpg was really decoded and not just
  // named.
  EXPECT_EQ(GetImageWidth(state.frame), 4);

  Dispatch(state, kFilePrevious, nullptr, false);
  // One refused wrap, one accepted wrap and this one backward make three questions.
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[2].text, "No more files in directory.\n\nJump to the last file?");
  EXPECT_EQ(FileName(state.path), "d.gif");

  Dispatch(state, kFileFirst, nullptr, false);
  EXPECT_EQ(FileName(state.path), "a.jpg");
  Dispatch(state, kFileLast, nullptr, false);
  EXPECT_EQ(FileName(state.path), "d.gif");
  // Going to the first and last file asked nothing, so the count is still three.
  EXPECT_EQ(prompts.size(), 3u);
  // Handles the messages left over from the last change of file before the index is read.
  PumpPending();
  const std::optional<ListPosition> index = CurrentIndex(state);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->position, 3);
  EXPECT_EQ(index->count, 3);
}

TEST_F(FileListWinTest, NameSortFollowsTheSystemsCaseInsensitiveOrder) {
  std::vector<std::string> names = {"b.bmp", "A-c.bmp", "ab.bmp", "a_b.bmp", "A.BMP", "a1.bmp", "a10.bmp", "a2.bmp"};
  for (const std::string& name : names) Picture(name);
  ViewerState& state = ViewerListing(dir_.File("b.bmp"), names.size());
  // The expected order is computed with lstrcmpiA instead of being written out, because it depends
  // on the locale of the system. Names with a hyphen, an underscore and digits are where that
  // order can differ from plain character codes.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
  EXPECT_EQ(Names(state.files), names);
}

std::string FirstPartText(HWND statusBar) {
  char text[256] = {};
  // SB_GETTEXT carries no buffer size, so the text of the part must fit into the 256 bytes.
  SendMessageA(statusBar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

TEST_F(FileListWinTest, StatusBarShowsTheCurrentDirectoryIndex) {
  // The setup turns the status bar off, so it has to be turned on before the viewer is created.
  SetSetting(Setting::kStatusBar, 1);
  Picture("a.bmp");
  const std::string middle = Picture("b.bmp");
  Picture("c.bmp");
  ViewerState& state = ViewerListing(middle, 3);
  EXPECT_EQ(FirstPartText(state.statusBar), "2/3");
  Dispatch(state, kFileNext, nullptr, false);
  PumpPending();
  EXPECT_EQ(FirstPartText(state.statusBar), "3/3");
  // A file outside the list counts as position 0.
  const std::string outside = dir_.File("outside.dat");
  // The copy is a valid picture, so it opens, but .dat is not a listed extension and the count
  // stays at three.
  test::WriteBytes(outside, test::ReadBytes(middle));
  OpenFile(state, outside.c_str(), false);
  PumpPending();
  EXPECT_EQ(FirstPartText(state.statusBar), "0/3");
}

TEST_F(FileListWinTest, WrapWithoutQuestionWhenNotNotifying) {
  SetSetting(Setting::kNotNotifyLoopDir, 1);
  Picture("a.bmp");
  const std::string last = Picture("b.bmp");
  ViewerState& state = ViewerListing(last, 2);
  // The shown file is the last one, so this step has to wrap. Only the question must be missing.
  Dispatch(state, kFileNext, nullptr, false);
  EXPECT_EQ(FileName(state.path), "a.bmp");
  EXPECT_TRUE(prompts.empty());
}

TEST_F(FileListWinTest, UnreadableFilesAreSteppedOverAndCasesSortByName) {
  SetSetting(Setting::kSortFileListMethod, kSortExtension);
  const std::string start = Picture("b.JPG", "JPEG - JFIF Compliant");
  Picture("a.jpg", "JPEG - JFIF Compliant");
  Garbage("c.jpg");
  Picture("z.gif", "Graphics Interchange Format");
  ViewerState& state = ViewerListing(start, 4);
  // JPG and jpg count as one extension, so a.jpg and b.JPG are ordered by name, and gif comes
  // before both.
  EXPECT_EQ(Names(state.files), (std::vector<std::string>{"z.gif", "a.jpg", "b.JPG", "c.jpg"}));
  // From b.JPG at index 2 the walk fails on c.jpg, asks at the end of the list, and opens z.gif at
  // index 0.
  Dispatch(state, kFileNext, nullptr, false);
  EXPECT_EQ(FileName(state.path), "z.gif");
  EXPECT_EQ(prompts.size(), 1u);  // the wrap, c.jpg stepped over
  EXPECT_NE(state.frame, nullptr);
}

TEST_F(FileListWinTest, NothingIdentifiableStopsAfterOnePass) {
  // The shown file's extension is not listed, and no listed file can be read.
  const std::string shown = dir_.File("shown.dat");
  // The bitmap is made only for its bytes. It is deleted before the viewer starts, so that the
  // list holds just the two unreadable files.
  test::WriteBytes(shown, test::ReadBytes(Picture("real.bmp")));
  DeleteFileA(dir_.File("real.bmp").c_str());
  Garbage("x.png");
  Garbage("y.gif");
  ViewerState& state = ViewerListing(shown, 2);
  ASSERT_NE(state.frame, nullptr);
  // The shown file is not in the list, so the walk forward starts at the first entry and fails on
  // both files without reaching a wrap.
  Dispatch(state, kFileNext, nullptr, false);
  EXPECT_EQ(FileName(state.path), "shown.dat");
  EXPECT_TRUE(prompts.empty());
  // Backward the walk begins with the wrap, so it asks once before failing on both files.
  Dispatch(state, kFilePrevious, nullptr, false);
  EXPECT_EQ(FileName(state.path), "shown.dat");
  EXPECT_EQ(prompts.size(), 1u);
  // Either no position at all or position 0 is accepted for a file outside the list.
  EXPECT_FALSE(CurrentIndex(state) && CurrentIndex(state)->position != 0);
}

TEST_F(FileListWinTest, AFileCreatedWhileShownJoinsTheList) {
  // Waiting for the list of one first matters: a second file created earlier could already be part
  // of the first listing, and the change notification would go untested.
  ViewerState& state = ViewerListing(Picture("first.bmp"), 1);
  Picture("second.bmp");
  EXPECT_TRUE(PumpUntil([&] { return state.files.entries.size() == 2; }, 5000));
  EXPECT_EQ(Names(state.files), (std::vector<std::string>{"first.bmp", "second.bmp"}));
}

TEST_F(FileListWinTest, DeletingTheLastShowsTheFirstAndTheOnlyOneCloses) {
  Picture("a.bmp");
  const std::string last = Picture("b.bmp");
  ViewerState& state = ViewerListing(last, 2);
  // The confirmation is a real dialog answered by the script; it does not pass through prompts.
  ASSERT_TRUE(DialogScript::Run({[](HWND confirm) { test::Click(confirm, IDYES); }},
                                [&] { Dispatch(state, kFileDeleteDirectly, nullptr, false); }));
  EXPECT_EQ(GetFileAttributesA(last.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FileName(state.path), "a.bmp");
  // The list shrinks only once the change notification has been handled. Without the wait, the
  // next deletion could still find a second entry and try to show it.
  ASSERT_TRUE(PumpUntil([&] { return state.files.entries.size() == 1; }, 5000));

  ASSERT_TRUE(DialogScript::Run({[](HWND confirm) { test::Click(confirm, IDYES); }},
                                [&] { Dispatch(state, kFileDelete, nullptr, false); }));
  EXPECT_EQ(GetFileAttributesA(dir_.File("a.bmp").c_str()), INVALID_FILE_ATTRIBUTES);
  // With nothing left to show, the viewer must drop both the path and the image.
  EXPECT_EQ(state.path[0], 0);
  EXPECT_EQ(state.frame, nullptr);
}

TEST_F(FileListWinTest, CopyAndMoveToTheDirectoryOfTheDialog) {
  test::TempDir target;
  const std::string original = Picture("a.bmp");
  ViewerState& state = ViewerListing(original, 1);
  const std::string directory = dir_.path().string();
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                  EXPECT_EQ(test::WindowText(dialog), "Copy");
                                  // The dialog starts with the folder of the shown file, which the
                                  // test then replaces.
                                  EXPECT_EQ(test::ItemText(dialog, kDestinationEdit), directory);
                                  SetDlgItemTextA(dialog, kDestinationEdit, target.path().string().c_str());
                                  test::Click(dialog, IDOK);
                                }},
                                [&] { EXPECT_EQ(Dispatch(state, kFileCopy, nullptr, false), 1); }));
  EXPECT_EQ(test::ReadBytes(target.File("a.bmp")), test::ReadBytes(original));
  // After a copy the viewer stays on the original. After the move below it has to follow the file
  // to its new path.
  EXPECT_EQ(std::string(state.path), original);

  test::TempDir moved;
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                  EXPECT_EQ(test::WindowText(dialog), "Move");
                                  // This destination ends in a backslash and the one for the copy
                                  // does not. Both forms must work, and the resulting path must
                                  // not contain a doubled separator.
                                  SetDlgItemTextA(dialog, kDestinationEdit, (moved.path().string() + "\\").c_str());
                                  test::Click(dialog, IDOK);
                                }},
                                [&] { EXPECT_EQ(Dispatch(state, kFileMove, nullptr, false), 1); }));
  EXPECT_EQ(GetFileAttributesA(original.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(std::string(state.path), moved.File("a.bmp"));
  EXPECT_NE(test::WindowText(host_).find(moved.File("a.bmp")), std::string::npos);

  // The folder picker starts at the edited directory and gives it back.
  std::string chosen;
  ASSERT_TRUE(DialogScript::Run({[&](HWND dialog) {
                                  SetDlgItemTextA(dialog, kDestinationEdit, target.path().string().c_str());
                                  test::Click(dialog, kDestinationBrowseButton);
                                },
                                [&](HWND picker) {
                                  // With no class given, the search finds any direct child that
                                  // has this text, which is the prompt of the picker.
                                  EXPECT_NE(FindWindowExA(picker, nullptr, nullptr, "Choose destination directory"),
                                            nullptr);
                                  // The picker's tree reaches its starting folder some messages after it shows.
                                  EXPECT_TRUE(test::PumpUntil([&] { return SelectedTreeText(picker) == target.path().filename().string(); }, 5000));
                                  test::Click(picker, IDOK);
                                },
                                [&](HWND dialog) {
                                  // Kept in a variable because the edit field is gone once the
                                  // dialog closes. Cancel then makes the command return 0, so
                                  // nothing is copied this time.
                                  chosen = test::ItemText(dialog, kDestinationEdit);
                                  test::Click(dialog, IDCANCEL);
                                }},
                                [&] { EXPECT_EQ(Dispatch(state, kFileCopy, nullptr, false), 0); }));
  EXPECT_EQ(chosen, target.path().string());
}

}  // namespace
}  // namespace vistrel
