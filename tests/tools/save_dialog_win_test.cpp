// The save dialog, its options button and the options dialog, driven as a
// person would; the files written and the settings stored are read back.
#include "tools/save_dialog_win.h"

#include <windows.h>
#include <dlgs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/dialog_driver_win.h"
#include "tests/test_support.h"
#include "tests/viewer/viewer_test_support_win.h"
#include "viewer/settings.h"

namespace vistrel {
namespace {

using test::CancelDialog;
using test::ChooseFileType;
using test::ChooseInFileDialog;
using test::Click;
using test::ClickControl;
using test::CountControls;
using test::DialogScript;
using test::FindControl;
using test::ItemText;
using test::MessageText;
using test::WindowText;

constexpr const char* kJpeg = "JPEG - JFIF Compliant";
constexpr const char* kPng = "Portable Network Graphics";
constexpr const char* kGif = "Graphics Interchange Format";
constexpr const char* kBmp = "Windows or OS/2 Bitmap";
constexpr const char* kTiff = "Tagged Image File Format";

const FormatEntry* Format(const char* name) { return FindFormatByName(&Registries().formats, name); }

// The format that decodes the file, by probing.
std::string FormatOfFile(const std::string& path) {
  LoadRequest request{};
  ImagePtr image(LoadFile(&Registries().formats, path.c_str(), &request, 0));
  return image && image->format ? image->format->descriptor.name : "";
}

ImagePtr LoadImage(const std::string& path) {
  LoadRequest request{};
  return ImagePtr(LoadFile(&Registries().formats, path.c_str(), &request, 0));
}

class SaveDialogTest : public test::EmptySettingsTest {
 protected:
  // A 24-bit picture saved as photo.jpg in its own folder and loaded back from there.
  ImagePtr Photo() {
    ImagePtr picture = test::PatternImage(40, 30, 24);
    test::WriteBytes(sources_.File("photo.jpg"), test::EncodeImage(picture.get(), kJpeg));
    return LoadImage(sources_.File("photo.jpg"));
  }

  test::TempDir sources_;
  test::TempDir files_;
};

TEST_F(SaveDialogTest, SaveAsSuggestsTheNameAndAddsTheExtensionOfTheChosenType) {
  ImagePtr photo = Photo();
  ASSERT_TRUE(photo);
  const std::string source = sources_.File("photo.jpg");
  const std::string typed = files_.File("photo");
  std::string suggested;
  std::vector<std::string> types;
  bool ran = DialogScript::Run({[&](HWND fileDialog) {
                                  suggested = WindowText(GetDlgItem(fileDialog, cmb13));
                                  types = test::FileTypesOf(fileDialog);
                                  const LRESULT selected = SendDlgItemMessageA(fileDialog, cmb1, CB_GETCURSEL, 0, 0);
                                  EXPECT_EQ(types.at(static_cast<size_t>(selected)),
                                            "JPEG - JFIF Compliant (*.JPG;*.JPE;*.JPEG)");
                                  ChooseInFileDialog(typed)(fileDialog);
                                }},
                               [&] {
                                 EXPECT_TRUE(SaveAs({nullptr, nullptr, photo.get()}, source.c_str(), Format(kJpeg),
                                                    SaveMode::kImage));
                               });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(suggested.ends_with("photo")) << suggested;
  for (const std::string& type : types) EXPECT_NE(type.rfind("All ", 0), 0u) << type;  // a writing list
  EXPECT_EQ(FormatOfFile(files_.File("photo.JPG")), kJpeg);

  ran = DialogScript::Run({[&](HWND fileDialog) {
                             ASSERT_TRUE(ChooseFileType(fileDialog, kPng));
                             ChooseInFileDialog(typed)(fileDialog);
                           }},
                          [&] {
                            EXPECT_TRUE(SaveAs({nullptr, nullptr, photo.get()}, source.c_str(), Format(kJpeg),
                                               SaveMode::kImage));
                          });
  ASSERT_TRUE(ran);
  EXPECT_EQ(FormatOfFile(files_.File("photo.PNG")), kPng);
  ImagePtr saved = LoadImage(files_.File("photo.PNG"));
  EXPECT_TRUE(test::SamePixels(photo.get(), saved.get()));
}

TEST_F(SaveDialogTest, OptionsButtonFollowsTheTypeAndQualityChosenIsStoredAndUsed) {
  ImagePtr photo = Photo();
  ASSERT_TRUE(photo);
  const FormatEntry* withoutOptions = nullptr;
  for (const FormatEntry* entry = Registries().formats.first; entry && !withoutOptions; entry = entry->next)
    if (entry->descriptor.name && entry->descriptor.write && !entry->descriptor.options) withoutOptions = entry;
  ASSERT_NE(withoutOptions, nullptr);

  const std::string path = files_.File("quality.jpg");
  bool ran = DialogScript::Run(
      {[&](HWND fileDialog) {
         HWND button = FindControl(fileDialog, kOptionsButton);
         ASSERT_NE(button, nullptr);
         EXPECT_EQ(WindowText(button), "&Options...");
         EXPECT_TRUE(IsWindowEnabled(button));
         ASSERT_TRUE(ChooseFileType(fileDialog, withoutOptions->descriptor.name));
         EXPECT_FALSE(IsWindowEnabled(button));
         ASSERT_TRUE(ChooseFileType(fileDialog, kJpeg));
         EXPECT_TRUE(IsWindowEnabled(button));
         ClickControl(fileDialog, kOptionsButton);
       },
       [&](HWND options) {
         EXPECT_EQ(WindowText(options), kJpeg);
         EXPECT_EQ(ItemText(options, kFirstOptionNumber + 1), "75");
         HWND quality = GetDlgItem(options, kFirstOptionControl + 1);
         for (int code : {SB_PAGELEFT, SB_PAGELEFT, SB_PAGELEFT, SB_LINELEFT, SB_LINELEFT, SB_LINELEFT, SB_LINELEFT,
                          SB_LINELEFT})
           SendMessageA(options, WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(quality));
         EXPECT_EQ(ItemText(options, kFirstOptionNumber + 1), "40");
         Click(options, IDOK);
       },
       ChooseInFileDialog(path)},
      [&] { EXPECT_TRUE(SaveAs({nullptr, nullptr, photo.get()}, nullptr, Format(kJpeg), SaveMode::kImage)); });
  ASSERT_TRUE(ran);

  EXPECT_EQ(GetPrivateProfileIntA(kJpeg, "Quality", -1, SettingsPath()), 40);
  const std::vector<intptr_t> quality40{0, 40};
  const test::Bytes expected = test::EncodeImage(photo.get(), kJpeg, &quality40);
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_NE(test::EncodeImage(photo.get(), kJpeg), expected);

  // The next save of any path that passes options uses it too.
  const std::string again = files_.File("again.jpg");
  EXPECT_TRUE(SaveWithOptions({nullptr, nullptr, photo.get()}, again.c_str(), Format(kJpeg), SaveMode::kImage, 0));
  EXPECT_EQ(test::ReadBytes(again), expected);
}

TEST_F(SaveDialogTest, TiffOptionsShowADropDownAndTwoScrollBarsAndCancelStoresNothing) {
  bool ran = DialogScript::Run({[](HWND options) {
                                  EXPECT_EQ(WindowText(options), kTiff);
                                  EXPECT_EQ(CountControls(options, "ComboBox"), 1);
                                  EXPECT_EQ(CountControls(options, "ScrollBar"), 2);
                                  EXPECT_EQ(CountControls(options, "Button"), 2);  // OK and Cancel, no check box
                                  EXPECT_EQ(SendDlgItemMessageA(options, kFirstOptionControl, CB_GETCOUNT, 0, 0), 9);
                                  EXPECT_EQ(SendDlgItemMessageA(options, kFirstOptionControl, CB_GETCURSEL, 0, 0), 2);
                                  EXPECT_EQ(ItemText(options, kFirstOptionNumber + 1), "75");
                                  EXPECT_EQ(ItemText(options, kFirstOptionNumber + 2), "6");
                                  SendDlgItemMessageA(options, kFirstOptionControl, CB_SETCURSEL, 4, 0);
                                  Click(options, IDCANCEL);
                                }},
                               [] { EXPECT_FALSE(EditWriterOptions(nullptr, Format(kTiff))); });
  ASSERT_TRUE(ran);
  EXPECT_EQ(GetPrivateProfileIntA(kTiff, "Compression", -1, SettingsPath()), -1);

  ran = DialogScript::Run({[](HWND options) {
                             SendDlgItemMessageA(options, kFirstOptionControl, CB_SETCURSEL, 4, 0);
                             Click(options, IDOK);
                           }},
                          [] { EXPECT_TRUE(EditWriterOptions(nullptr, Format(kTiff))); });
  ASSERT_TRUE(ran);
  intptr_t values[kOptionSlots];
  ReadStoredOptions(Format(kTiff), values);
  EXPECT_EQ(values[0], 4);
  EXPECT_EQ(values[1], 75);
  EXPECT_EQ(values[2], 6);
}

TEST_F(SaveDialogTest, DeepImageAsGifAsksAboutEightBits) {
  ImagePtr deep = test::PatternImage(16, 16, 32);
  const std::string path = files_.File("deep.gif");
  std::string question;
  bool ran = DialogScript::Run({[&](HWND box) {
                                  question = MessageText(box);
                                  Click(box, IDNO);
                                }},
                               [&] {
                                 EXPECT_FALSE(SaveWithOptions({nullptr, nullptr, deep.get()}, path.c_str(),
                                                              Format(kGif), SaveMode::kImage, 0));
                               });
  ASSERT_TRUE(ran);  // and no error message after the answer
  EXPECT_EQ(question, "Output file will have 8 bit count.\n\nWould you like to continue?");
  EXPECT_FALSE(std::filesystem::exists(path));

  ran = DialogScript::Run({[](HWND box) { Click(box, IDYES); }}, [&] {
    EXPECT_TRUE(SaveWithOptions({nullptr, nullptr, deep.get()}, path.c_str(), Format(kGif), SaveMode::kImage, 0));
  });
  ASSERT_TRUE(ran);
  ImagePtr saved = LoadImage(path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(GetBitCount(saved.get()), 8);
}

TEST_F(SaveDialogTest, ExistingFileIsReplacedOnlyAfterYesWhenAskToOverwriteIsOn) {
  ImagePtr picture = test::PatternImage(8, 8, 24);
  const std::string path = files_.File("old.png");
  test::WriteBytes(path, {'o', 'l', 'd'});
  SetSetting(Setting::kAskToOverwrite, 1);
  std::string question;
  bool ran = DialogScript::Run({[&](HWND box) {
                                  question = MessageText(box);
                                  EXPECT_EQ(WindowText(box), "Warning");
                                  Click(box, IDNO);
                                }},
                               [&] {
                                 EXPECT_FALSE(SaveWithOptions({nullptr, nullptr, picture.get()}, path.c_str(),
                                                              Format(kPng), SaveMode::kImage, 0));
                               });
  ASSERT_TRUE(ran);
  EXPECT_EQ(question, "Overwrite current file:\n\n" + path);
  EXPECT_EQ(test::ReadBytes(path), (test::Bytes{'o', 'l', 'd'}));

  ran = DialogScript::Run({[](HWND box) { Click(box, IDYES); }}, [&] {
    EXPECT_TRUE(
        SaveWithOptions({nullptr, nullptr, picture.get()}, path.c_str(), Format(kPng), SaveMode::kImage, 0));
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ(FormatOfFile(path), kPng);

  // Off: no question at all.
  SetSetting(Setting::kAskToOverwrite, 0);
  EXPECT_TRUE(SaveWithOptions({nullptr, nullptr, picture.get()}, path.c_str(), Format(kBmp), SaveMode::kImage, 0));
  EXPECT_EQ(FormatOfFile(path), kBmp);
}

TEST_F(SaveDialogTest, FailedSaveShowsTheErrorText) {
  ImagePtr picture = test::PatternImage(8, 8, 24);
  const std::string path = files_.File("missing folder\\x.png");
  std::string message;
  bool ran = DialogScript::Run({[&](HWND box) {
                                  message = MessageText(box);
                                  Click(box, IDOK);
                                }},
                               [&] {
                                 EXPECT_FALSE(SaveWithOptions({nullptr, nullptr, picture.get()}, path.c_str(),
                                                              Format(kPng), SaveMode::kImage, 0));
                               });
  ASSERT_TRUE(ran);
  EXPECT_EQ(message, "Write error");
}

}  // namespace
}  // namespace vistrel
