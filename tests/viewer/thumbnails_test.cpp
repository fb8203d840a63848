/*
 * Exercises the thumbnail path from a file name to a finished picture: which names count as
 * readable, how a size is fitted into an area, what a file's description holds, and the loading
 * and shrinking. The description's format and orientation are inputs of the loader, so the loading
 * test describes its file first, while MakeThumbnail starts from a path alone. Tests that need
 * files write them to a temporary folder of their own. The registries are shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "formats/formats.h"
#include "tests/test_support.h"
#include "viewer/thumbnails.h"

namespace vistrel::test {
namespace {

// The process's registries with everything built in, filled on first use.
CoreRegistries& AllRegistries() {
  // An empty format list means nothing has been registered yet; the check keeps a second call from
  // registering the built-ins again.
  if (!Registries().formats.first) RegisterBuiltins(&Registries());
  return Registries();
}

// A JPEG of the pattern carrying an EXIF orientation.
Bytes JpegWithOrientation(int32_t width, int32_t height, uint16_t orientation) {
  // The test:: qualifier is needed: an unqualified name would find this three-argument function
  // first and hide the two-argument helper of the enclosing namespace.
  return test::JpegWithOrientation(PatternImage(width, height, 24).get(), orientation);
}

TEST(HasReadableExtension, LooksAtTheLastExtensionInAnyCase) {
  const FormatRegistry* formats = &AllRegistries().formats;
  // The last two names hold an earlier dot, one in the file name and one in a folder name, which
  // must not be taken for the extension.
  for (const char* name : {"a.png", "A.PNG", "photo.JpG", "archive.tar.gif", "C:\\x.y\\pic.bmp"})
    EXPECT_TRUE(HasReadableExtension(formats, name)) << name;
  // A bare "png" has no dot, "trailing." has nothing after it, and in the last name the extension
  // belongs to a folder, not to the file.
  for (const char* name : {"notes.txt", "png", "a.png.txt", "noextension", "trailing.", "C:\\pic.bmp\\readme"})
    EXPECT_FALSE(HasReadableExtension(formats, name)) << name;
}

TEST(FitThumbnail, KeepsSmallPicturesAndShrinksLargeOnesByAspect) {
  // The limiting side takes the area's length and the other follows by proportion: 4000 x 3000 in
  // 76 x 76 gives 76 * 3000 / 4000 = 57 rows. For 10000 x 1 the same sum gives 0, which is raised
  // to 1, but a picture or area with an empty side gives 0 x 0.
  struct Case {
    Point picture, area, expected;
  } cases[] = {
      {{40, 30}, {76, 76}, {40, 30}},      // fits: drawn as it is, never enlarged
      {{76, 76}, {76, 76}, {76, 76}},      // exactly the area
      {{4000, 3000}, {76, 76}, {76, 57}},  // landscape: the width decides
      {{3000, 4000}, {76, 76}, {57, 76}},  // portrait: the height decides
      {{100, 100}, {76, 40}, {40, 40}},
      {{10000, 1}, {76, 76}, {76, 1}},     // a thin line keeps one row
      {{0, 30}, {76, 76}, {0, 0}},
      {{40, 30}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    const Point fitted = FitThumbnail(c.picture, c.area);
    EXPECT_EQ(fitted.x, c.expected.x) << c.picture.x << "x" << c.picture.y;
    EXPECT_EQ(fitted.y, c.expected.y) << c.picture.x << "x" << c.picture.y;
  }
}

TEST(DescribeForThumbnail, TurnsTheSizeByTheExifOrientationWhenAsked) {
  TempDir dir;
  WriteBytes(dir.File("photo.jpg"), JpegWithOrientation(64, 48, 6));
  const ThumbnailDescription turned = DescribeForThumbnail(&AllRegistries().formats, dir.File("photo.jpg").c_str(), true);
  // The format is dereferenced below, so a null one has to end the test here.
  ASSERT_NE(turned.format, nullptr);
  EXPECT_STREQ(turned.format->descriptor.name, "JPEG - JFIF Compliant");
  EXPECT_EQ(turned.width, 48);
  EXPECT_EQ(turned.height, 64);
  EXPECT_EQ(turned.bitCount, 24);
  EXPECT_EQ(turned.orientation, 6);
  EXPECT_TRUE(turned.hasExif);

  // Without turning, the size stays as stored and the orientation is reported as 1, so handing it
  // on to the loader asks for no turn. The EXIF data is still reported.
  const ThumbnailDescription plain = DescribeForThumbnail(&AllRegistries().formats, dir.File("photo.jpg").c_str(), false);
  EXPECT_EQ(plain.width, 64);
  EXPECT_EQ(plain.height, 48);
  EXPECT_EQ(plain.orientation, 1);
  EXPECT_TRUE(plain.hasExif);
}

TEST(DescribeForThumbnail, ReportsFilesNoFormatReads) {
  TempDir dir;
  WriteBytes(dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
  WriteBytes(dir.File("picture.png"), EncodeImage(PatternImage(5, 4, 8).get(), "Portable Network Graphics"));
  const ThumbnailDescription text = DescribeForThumbnail(&AllRegistries().formats, dir.File("notes.txt").c_str(), true);
  EXPECT_EQ(text.format, nullptr);
  EXPECT_EQ(text.error, kErrorUnsupportedType);
  // Both failures leave the format null; only the error tells a missing file from one that no
  // format reads.
  const ThumbnailDescription missing = DescribeForThumbnail(&AllRegistries().formats, dir.File("gone.png").c_str(), true);
  EXPECT_EQ(missing.format, nullptr);
  EXPECT_EQ(missing.error, kErrorFileNotFound);
  const ThumbnailDescription png = DescribeForThumbnail(&AllRegistries().formats, dir.File("picture.png").c_str(), true);
  ASSERT_NE(png.format, nullptr);
  EXPECT_EQ(png.width, 5);
  EXPECT_EQ(png.height, 4);
  EXPECT_EQ(png.bitCount, 8);
  EXPECT_FALSE(png.hasExif);
  EXPECT_EQ(png.orientation, 1);
}

TEST(LoadThumbnailPicture, DecodesReducedTowardTheTurnedAreaAndTurnsUpright) {
  TempDir dir;
  WriteBytes(dir.File("photo.jpg"), JpegWithOrientation(800, 200, 6));
  const std::string path = dir.File("photo.jpg");
  const ThumbnailDescription description = DescribeForThumbnail(&AllRegistries().formats, path.c_str(), true);
  ASSERT_NE(description.format, nullptr);
  int32_t error = -1;
  // Upright the picture is 200 x 800. Toward 50 x 200 the file's 800 x 200 is
  // asked for 200 x 50: a quarter reaches that, an eighth (100 x 25) does not.
  // Unturned the request would allow an eighth.
  ImagePtr picture = LoadThumbnailPicture(&AllRegistries().formats, path.c_str(), description.format, {50, 200},
                                          description.orientation, &error);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(error, kErrorNone);
  // The quarter-size decode is 200 x 50, so the swapped sides show that the decoded picture was
  // turned as well as reduced.
  EXPECT_EQ(GetImageWidth(picture.get()), 50);
  EXPECT_EQ(GetImageHeight(picture.get()), 200);
}

TEST(MakeThumbnail, LeavesFittingPicturesAloneAndShrinksTheRest) {
  TempDir dir;
  ImagePtr small = PatternImage(40, 30, 24);
  WriteBytes(dir.File("small.png"), EncodeImage(small.get(), "Portable Network Graphics"));
  // Orientation 8 is a quarter turn, so upright this is 300 x 400 and the height limits: 76 * 300
  // / 400 = 57 columns.
  WriteBytes(dir.File("large.jpg"), JpegWithOrientation(400, 300, 8));
  int32_t error = -1;
  ImagePtr kept = MakeThumbnail(AllRegistries(), dir.File("small.png").c_str(), {76, 76}, true, "Box", &error);
  ASSERT_NE(kept, nullptr);
  // PNG is lossless and 40 x 30 fits into 76 x 76, so the pixels must come back exactly, untouched
  // by the filter.
  EXPECT_TRUE(SamePixels(small.get(), kept.get()));
  ImagePtr shrunk = MakeThumbnail(AllRegistries(), dir.File("large.jpg").c_str(), {76, 76}, true, "Box", &error);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(error, kErrorNone);
  EXPECT_EQ(GetImageWidth(shrunk.get()), 57);  // turned to portrait, then fitted
  EXPECT_EQ(GetImageHeight(shrunk.get()), 76);
  EXPECT_EQ(MakeThumbnail(AllRegistries(), dir.File("none.png").c_str(), {76, 76}, true, "Box", &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
}

}  // namespace
}  // namespace vistrel::test
