/*
 * Loads metafiles by letting GDI play them onto a bitmap, and saves images by drawing them into a
 * recording device context. Both readers end in one renderer: the older kind is first converted to
 * an enhanced handle, which travels in the request's `param`, marked by kLoadParams, to the
 * enhanced reader found in the registry. That reader owns the handle from its first statement on,
 * so whoever passes one must not delete it. Both writers share one routine that fetches the
 * recorded bytes and puts them in a new output stream. Header-only loads are refused by both
 * readers.
 */
#include "formats/metafile.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/cursor.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/render_win.h"
#include "formats/module_support.h"

namespace vistrel {

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Key 4 bytes, handle 2, box 8, units 2, reserved 4 and checksum 2: what WmfKindOf reads and
// ReadWmf cuts off.
constexpr uint32_t kPlaceableHeaderSize = 22;
// 10 mm, the side of the square assumed for a metafile that carries no box.
constexpr int32_t kPlainPictureExtent = 1000;  // 0.01 mm
constexpr int64_t kHundredthsOfMmPerInch = 2540;
constexpr uint32_t kOutputSlack = 16384;
constexpr uint32_t kOutputGrowth = 32768;
// A vector picture costs the same few bytes at any size, so its rendering
// cannot be bounded by the file: a fixed cap (256 MB at 32 bits) keeps a tiny
// metafile from taking gigabytes.
constexpr int64_t kMaxRenderedPixels = int64_t{1} << 26;

// The handle types are pointers, so unique_ptr can hold them once the pointer is removed from the
// type. Enhanced and older handles are freed by different GDI functions, hence two deleters.
struct EnhMetafileDeleter {
  void operator()(HENHMETAFILE metafile) const { DeleteEnhMetaFile(metafile); }
};
using EnhMetafilePtr = std::unique_ptr<std::remove_pointer_t<HENHMETAFILE>, EnhMetafileDeleter>;

struct MetafileDeleter {
  void operator()(HMETAFILE metafile) const { DeleteMetaFile(metafile); }
};
using MetafilePtr = std::unique_ptr<std::remove_pointer_t<HMETAFILE>, MetafileDeleter>;

// ---- Enhanced metafiles -------------------------------------------------------------

int32_t VT_CALL ProbeEmf(FormatRegistry*, LoadRequest* request, uint32_t) {
  // Offsets 0, 40 and 58 are the record type, the signature and the reserved word of
  // ENHMETAHEADER. Running out of data is tested once, after all the reads.
  ByteCursor data(request->data, request->size);
  const uint32_t type = data.U32LE();
  data.Seek(40);
  const uint32_t signature = data.U32LE();
  data.Seek(58);
  const uint16_t reserved = data.U16LE();
  return data.ok() && type == EMR_HEADER && signature == kEmfSignature && reserved == 0 ? 1 : 0;
}

// A ratio, 1/1 unless the request asks for another. Apply multiplies before it divides, so the
// ratio's fraction is not lost, and the division cuts towards zero: 101 at 1/2 gives 50. The
// denominator must not be 0, which RenderEnhMetafile checks before its first use.
struct Scale {
  int64_t numerator = 1;
  int64_t denominator = 1;
  int64_t Apply(int64_t value) const { return value * numerator / denominator; }
};

// A frame coordinate (0.01 mm) in pixels of the device, scaled: resolution in
// pixels over size in millimetres. Rounded, not truncated, so that a picture
// played at its own size is not shrunk by a pixel.
int64_t FrameToPixels(int64_t coordinate, int32_t resolution, int32_t millimetres, const Scale& scale) {
  // On a device with 1920 pixels over 508 mm, coordinate 2540 (25.4 mm) gives 2540 * 1920 / 50800
  // = 96 pixels, or 48 at scale 1/2. The lower limit of 1 mm avoids a division by zero.
  const double pixels = static_cast<double>(coordinate) * resolution / (100.0 * std::max(millimetres, 1));
  return std::llround(pixels * static_cast<double>(scale.numerator) / static_cast<double>(scale.denominator));
}

// Where the frame is played so that the picture's bounds, not the origin of
// its device, land at the bitmap's top-left corner: a picture drawn away from
// the origin would otherwise be cut off.
RECT PlayRectangle(HDC dc, const ENHMETAHEADER& header, const Scale& scale) {
  const int32_t horizontalPixels = GetDeviceCaps(dc, HORZRES);
  const int32_t horizontalMm = GetDeviceCaps(dc, HORZSIZE);
  const int32_t verticalPixels = GetDeviceCaps(dc, VERTRES);
  const int32_t verticalMm = GetDeviceCaps(dc, VERTSIZE);
  const RECTL& frame = header.rclFrame;
  // Both edges of an axis lose the same shift, so the rectangle moves but keeps its size. A frame
  // from pixel 96 to 192 whose bounds start at 96 is played from 0 to 96.
  const int64_t shiftX = scale.Apply(header.rclBounds.left);
  const int64_t shiftY = scale.Apply(header.rclBounds.top);
  return {static_cast<LONG>(FrameToPixels(frame.left, horizontalPixels, horizontalMm, scale) - shiftX),
          static_cast<LONG>(FrameToPixels(frame.top, verticalPixels, verticalMm, scale) - shiftY),
          static_cast<LONG>(FrameToPixels(frame.right, horizontalPixels, horizontalMm, scale) - shiftX),
          static_cast<LONG>(FrameToPixels(frame.bottom, verticalPixels, verticalMm, scale) - shiftY)};
}

// The handle stays the caller's; it is only played here. Width and height come from the scaled
// bounds and are kept in 64 bits until the limit has been tested, after which the casts to 32 bits
// lose nothing.
Image* RenderEnhMetafile(HENHMETAFILE metafile, LoadRequest* request, uint32_t flags) {
  ENHMETAHEADER header{};
  if (!GetEnhMetaFileHeader(metafile, sizeof header, &header)) return LoadFailure(request, kErrorUnsupportedType);
  Scale scale;
  if (flags & kLoadScale) scale = {request->scaleNum, request->scaleDen};
  if (scale.denominator == 0) return LoadFailure(request, kErrorSizeNotSupported);
  // The bounds are inclusive: a picture from 0 to 9 is ten pixels wide.
  const int64_t width = scale.Apply(int64_t{header.rclBounds.right} - header.rclBounds.left + 1);
  const int64_t height = scale.Apply(int64_t{header.rclBounds.bottom} - header.rclBounds.top + 1);
  // Dividing the cap avoids a product that could overflow: at a height of 8192, the widest picture
  // allowed is 67108864 / 8192 = 8192 pixels. The tests for zero and below stand first, so the
  // divisor is positive.
  if (width <= 0 || height <= 0 || width > kMaxRenderedPixels / height)
    return LoadFailure(request, kErrorSizeNotSupported);

  DeviceBitmapPtr bitmap(CreateDeviceBitmap(static_cast<int32_t>(width), static_cast<int32_t>(height)));
  // Without a bitmap `dc` is null as well, so the one test below covers both failures.
  HDC dc = bitmap ? OpenDeviceBitmapDC(bitmap.get(), nullptr) : nullptr;
  if (!dc) return LoadFailure(request, kErrorOutOfMemory);
  const RECT all{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  // The records paint only the places they draw on; the rest of the picture shows this white.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const RECT play = PlayRectangle(dc, header, scale);
  PlayEnhMetaFile(dc, metafile, &play);
  CloseDeviceBitmapDC(bitmap.get());
  Image* image = ImageFromDeviceBitmap(bitmap.get());
  return image ? image : LoadFailure(request, kErrorOutOfMemory);
}

Image* VT_CALL ReadEmf(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  // Set ahead of every return, so even a refused header-only load reports a vector source.
  request->infoFlags |= kInfoVectorSource;
  // A handed-over handle is ours from here on, whatever happens next.
  EnhMetafilePtr metafile((flags & kLoadParams) ? reinterpret_cast<HENHMETAFILE>(request->param)
                                                 : nullptr);
  // Stands after the handle has been wrapped, so that a handle passed in is freed on this path
  // too.
  if (flags & kLoadHeaderOnly) return LoadFailure(request, kErrorCannotGetInformation);
  // Without a handle in `param`, the file's bytes are the metafile. GDI answers null for bytes it
  // cannot turn into one, and the next test reports that.
  if (!(flags & kLoadParams)) metafile.reset(SetEnhMetaFileBits(request->size, request->data));
  if (!metafile) return LoadFailure(request, kErrorUnsupportedType);
  return RenderEnhMetafile(metafile.get(), request, flags);
}

// ---- Windows metafiles --------------------------------------------------------------

enum WmfKind : int32_t { kNotWmf = 0, kPlainWmf = 1, kPlaceableWmf = 2 };

// The part of a placeable header that PictureExtent needs: the box, and how many of its units make
// an inch.
struct PlaceableHeader {
  int16_t left, top, right, bottom;
  uint16_t unitsPerInch;
};

// Tries the placeable header first, then a plain one from byte 0 again. `placeable` may be null,
// and is filled only when the answer is kPlaceableWmf.
WmfKind WmfKindOf(const LoadRequest* request, PlaceableHeader* placeable) {
  ByteCursor data(request->data, request->size);
  const uint32_t key = data.U32LE();
  const uint16_t handle = data.U16LE();
  // Initialisers in braces are evaluated from left to right, so these calls take the fields in
  // file order. As arguments in parentheses their order would not be fixed.
  PlaceableHeader header{data.S16LE(), data.S16LE(), data.S16LE(), data.S16LE(), data.U16LE()};
  const uint32_t reserved = data.U32LE();
  data.U16LE();  // checksum
  if (data.ok() && key == kPlaceableKey && handle == 0 && reserved == 0) {
    if (placeable) *placeable = header;
    return kPlaceableWmf;
  }
  // A new cursor goes back to the start and also drops a read failure from the first attempt: a
  // plain header takes 18 bytes, a placeable one 22.
  data = ByteCursor(request->data, request->size);
  const uint16_t type = data.U16LE();
  const uint16_t headerWords = data.U16LE();
  const uint16_t version = data.U16LE();
  data.Skip(10);  // size, object count, largest record
  const uint16_t parameters = data.U16LE();
  // The header gives its own length in 16-bit words, so 9 stands for those 18 bytes.
  const bool plain = data.ok() && type <= 1 && headerWords == 9 && version == 0x0300 && parameters == 0;
  return plain ? kPlainWmf : kNotWmf;
}

// The enumerators serve as the probe's answer: 2 for placeable, 1 for plain, 0 for no match.
int32_t VT_CALL ProbeWmf(FormatRegistry*, LoadRequest* request, uint32_t) { return WmfKindOf(request, nullptr); }

// Where and how large the picture is, for the conversion to an enhanced
// metafile: 0.01 mm from a placeable header's box, else a nominal square.
bool PictureExtent(WmfKind kind, const PlaceableHeader& placeable, METAFILEPICT& picture) {
  picture = {MM_ANISOTROPIC, kPlainPictureExtent, kPlainPictureExtent, nullptr};
  if (kind != kPlaceableWmf) return true;
  // Zero units to the inch would divide by zero below; ReadWmf reports the false as invalid data.
  if (placeable.unitsPerInch == 0) return false;
  // A box 720 units wide at 1440 units to the inch gives 720 * 2540 / 1440 = 1270, which is 12.7
  // mm.
  picture.xExt = static_cast<LONG>((int64_t{placeable.right} - placeable.left) * kHundredthsOfMmPerInch /
                                   placeable.unitsPerInch);
  picture.yExt = static_cast<LONG>((int64_t{placeable.bottom} - placeable.top) * kHundredthsOfMmPerInch /
                                   placeable.unitsPerInch);
  return true;
}

Image* VT_CALL ReadWmf(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  request->infoFlags |= kInfoVectorSource;
  if (flags & kLoadHeaderOnly) return LoadFailure(request, kErrorCannotGetInformation);
  // Looked up before any conversion, so that a registry without an enhanced reader fails with an
  // error of its own and no handle has been made yet.
  const FormatEntry* emf = FindFormatByName(registry, kEmfFormatName);
  if (!emf || !emf->descriptor.read) return LoadFailure(request, kErrorOtherComponentsRequired);
  PlaceableHeader placeable{};
  const WmfKind kind = WmfKindOf(request, &placeable);
  if (kind == kNotWmf) return LoadFailure(request, kErrorUnsupportedType);
  METAFILEPICT picture{};
  if (!PictureExtent(kind, placeable, picture)) return LoadFailure(request, kErrorInvalidData);

  // GDI expects the bits to begin at the plain header. The subtraction cannot wrap, because
  // kPlaceableWmf is answered only after all 22 bytes were read.
  const uint32_t skip = kind == kPlaceableWmf ? kPlaceableHeaderSize : 0;
  MetafilePtr metafile(SetMetaFileBitsEx(request->size - skip, request->data + skip));
  if (!metafile) return LoadFailure(request, kErrorUnsupportedType);
  // Called without a buffer, the function only tells the size; the second call has to deliver
  // exactly that many bytes.
  const UINT size = GetMetaFileBitsEx(metafile.get(), 0, nullptr);
  if (size == 0) return LoadFailure(request, kErrorUnsupportedType);
  HeapBuffer<uint8_t> bits;
  if (!bits.Allocate(size)) return LoadFailure(request, kErrorOutOfMemory);
  if (GetMetaFileBitsEx(metafile.get(), size, bits.data()) != size) return LoadFailure(request, kErrorUnsupportedType);
  metafile.reset();

  HENHMETAFILE converted = nullptr;
  {
    // The inner block gives the screen context back right after the conversion, before the picture
    // is rendered.
    ScreenDc screen;
    converted = SetWinMetaFileBits(size, bits.data(), screen.get(), &picture);
  }
  if (!converted) return LoadFailure(request, kErrorUnsupportedType);
  // ReadEmf frees the converted handle whatever the outcome, so it is not deleted here, and
  // `param` must get its old value back or it would keep a dead handle. The other flags are passed
  // on, which is how a requested scale reaches RenderEnhMetafile.
  const intptr_t callerParam = request->param;
  request->param = reinterpret_cast<intptr_t>(converted);
  Image* image = emf->descriptor.read(registry, request, flags | kLoadParams);
  request->param = callerParam;
  return image;
}

// ---- Writing --------------------------------------------------------------------------

// The recorded bits, `size` bytes that read(size, buffer) fetches, go to a
// new output stream; 1/0 with the error set.
template <class ReadBits>
int32_t PutBits(SaveRequest* request, const Image* image, uint32_t size, ReadBits read) {
  HeapBuffer<uint8_t> bits;
  // A size of 0 means that GDI could not supply the bits. The tests run in this order so that
  // `read` gets a buffer that exists.
  if (size == 0 || !bits.Allocate(size) || !read(size, bits.data()))
    return SaveFailure(request, kErrorOutOfMemory);
  StreamPtr output(CreateStream(GetImageSize(image) + kOutputSlack, kOutputGrowth));
  if (!output || !StreamWrite(output.get(), output->position, bits.data(), size))
    return SaveFailure(request, kErrorWrite);
  // The request becomes the owner only once everything is written; on the failures above, the
  // smart pointer disposes of the stream.
  request->output = output.release();
  return 1;
}

int32_t VT_CALL WriteEmf(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  // A query is answered with yes for any image, since no depth or palette is ruled out here.
  if (flags & kSaveQueryOnly) return 1;
  HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  if (!recorder) return SaveFailure(request, kErrorOutOfMemory);
  DrawImage(image, recorder, 0, 0, 0, 0, 0, 0);
  // Closing ends the recording and uses up the device context, so `recorder` needs no release of
  // its own.
  EnhMetafilePtr metafile(CloseEnhMetaFile(recorder));
  if (!metafile) return SaveFailure(request, kErrorOutOfMemory);
  return PutBits(request, image, GetEnhMetaFileBits(metafile.get(), 0, nullptr),
                 [&](uint32_t size, uint8_t* bits) { return GetEnhMetaFileBits(metafile.get(), size, bits) == size; });
}

// The same steps as WriteEmf with the functions for the older kind. No placeable header is put in
// front, so ReadWmf takes such a file for a plain one and gives it the nominal square.
int32_t VT_CALL WriteWmf(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (flags & kSaveQueryOnly) return 1;
  HDC recorder = CreateMetaFileA(nullptr);
  if (!recorder) return SaveFailure(request, kErrorOutOfMemory);
  DrawImage(image, recorder, 0, 0, 0, 0, 0, 0);
  MetafilePtr metafile(CloseMetaFile(recorder));
  if (!metafile) return SaveFailure(request, kErrorOutOfMemory);
  return PutBits(request, image, GetMetaFileBitsEx(metafile.get(), 0, nullptr),
                 [&](uint32_t size, uint8_t* bits) { return GetMetaFileBitsEx(metafile.get(), size, bits) == size; });
}

}  // namespace

const FormatDescriptor kWmfFormat = {ProbeWmf, ReadWmf, WriteWmf, kWmfFormatName, "WMF", nullptr, nullptr};
// ReadWmf finds this entry by kEmfFormatName, so the older format can be read only where this one
// is registered too.
const FormatDescriptor kEmfFormat = {ProbeEmf, ReadEmf, WriteEmf, kEmfFormatName, "EMF", nullptr, nullptr};

}  // namespace vistrel
