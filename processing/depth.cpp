/*
 * Converts images between bit depths, reducing colours through a registered quantiser where a
 * palette is too small, and answers questions about the colours in use. ConvertDepth walks the
 * frames and ConvertFrame picks the way for each: a duplicate, a pixel-by-pixel copy, or Quantize.
 * Quantize itself calls ConvertDepth for a 24-bit first frame, and that recursion ends because
 * depths above 8 bits never go to a quantiser. The depth-adapting writer sits on top:
 * SetupDepthAdaptingSave fills the request, then DepthAdaptingWrite tries depths until the
 * request's writer accepts one.
 */
#include "processing/depth.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/errors.h"
#include "core/memory.h"
#include "platform/platform.h"
#include "processing/frames.h"
#include "processing/pixel_rows.h"

namespace vistrel {

namespace {

using QuantizerEntry = RegistryEntry<QuantizerDescriptor>;

int32_t FailQuantize(QuantizeRequest* request, int32_t error) {
  request->error = error;
  return 0;
}

// Colours, or raw values when they are indices to compare, row by row.
bool CopyPixels(const Image* source, Image* target, bool rawValues) {
  HeapBuffer<uint32_t> row;
  if (!AllocateRow(row, source)) return false;
  for (int32_t y = 0; y < GetImageHeight(source); ++y) {
    LoadRow(source, y, row.span());
    if (!rawValues) {
      ValuesToColors(source, row.span());
      ColorsToValues(target, row.span());
    }
    StoreRow(target, y, row.span());
  }
  return true;
}

// Marks the pixels of row y that show nothing: alpha below one half, a set
// mask bit, or the colour key. `values` receives the row's raw values.
void LoadHiddenRow(const Image* frame, int32_t y, std::span<uint32_t> values, std::span<uint32_t> hidden) {
  LoadRow(frame, y, values);
  switch (frame->transparency) {
    case kTransparencyAlpha:
      // Alpha 127 hides a pixel and 128 shows it. Below 32 bits there is no alpha byte, so such a
      // frame hides nothing here.
      for (size_t x = 0; x < values.size(); ++x) hidden[x] = GetBitCount(frame) == 32 && values[x] >> 24 < 128;
      break;
    case kTransparencyMask:
      // Mask values go straight into `hidden`, nonzero meaning hidden; HasTransparency has already
      // made sure that the mask has pixels and the frame's size.
      LoadRow(frame->mask, y, hidden);
      break;
    case kTransparencyColorKey:
      for (size_t x = 0; x < values.size(); ++x) hidden[x] = values[x] == frame->transparentColor;
      break;
    default:
      std::fill(hidden.begin(), hidden.end(), 0u);
  }
}

bool HasTransparency(const Image* frame) {
  if (frame->transparency == kTransparencyMask)
    return frame->mask && frame->mask->bits && GetImageWidth(frame->mask) == GetImageWidth(frame) &&
           GetImageHeight(frame->mask) == GetImageHeight(frame);
  return frame->transparency == kTransparencyAlpha || frame->transparency == kTransparencyColorKey;
}

// Narrows a frame that hides some of its pixels to a palette whose last
// index is the frame's colour key: the quantiser sees only the shown pixels,
// gathered into rows of the frame's width (the last row padded with the last
// of them), and makes one colour fewer. None with `error` left 0 when every
// pixel is shown, so that the frame keeps its whole palette.
Image* QuantizeKeyed(QuantizerRegistry* quantizers, const Image* frame, int32_t bitCode, int32_t& error) {
  const int32_t width = GetImageWidth(frame), height = GetImageHeight(frame);
  HeapBuffer<uint32_t> values, hidden, colors;
  if (!AllocateRow(values, frame) || !AllocateRow(hidden, frame) || !AllocateRow(colors, frame)) {
    error = kErrorOutOfMemory;
    return nullptr;
  }
  int64_t shown = 0;
  for (int32_t y = 0; y < height; ++y) {
    LoadHiddenRow(frame, y, values.span(), hidden.span());
    for (uint32_t h : hidden.span()) shown += h ? 0 : 1;
  }
  if (shown == int64_t{width} * height) return nullptr;

  // At 4 bits the key is 15, so the quantiser is asked for 15 colours, indices 0 to 14, which
  // leaves 15 to the hidden pixels.
  const uint32_t key = (1u << bitCode) - 1;
  PaletteEntry palette[256] = {};
  ImagePtr mapped;
  // With nothing shown, `mapped` stays empty; the last loop then never reads it, because each
  // pixel takes the key.
  if (shown > 0) {
    // Rounds up: 23 shown pixels at width 10 give 3 rows, the last 7 cells of which are padding.
    const auto stripRows = static_cast<int32_t>((shown + width - 1) / width);
    ImagePtr strip(CreateImageToFill(width, stripRows, 24, &error));
    if (!strip) return nullptr;
    int64_t at = 0;
    uint32_t last = 0;
    for (int32_t y = 0; y < height; ++y) {
      LoadHiddenRow(frame, y, values.span(), hidden.span());
      std::memcpy(colors.data(), values.data(), values.size() * sizeof(uint32_t));
      ValuesToColors(frame, colors.span());
      for (size_t x = 0; x < colors.size(); ++x) {
        if (hidden[x]) continue;
        last = colors[x] & 0xFFFFFFu;
        SetPixelColor(strip.get(), static_cast<int32_t>(at % width), static_cast<int32_t>(at / width), last);
        ++at;
      }
    }
    // Repeating a colour that is already there adds none to the palette; leaving the cells unset
    // could cost one.
    for (; at < int64_t{stripRows} * width; ++at)
      SetPixelColor(strip.get(), static_cast<int32_t>(at % width), static_cast<int32_t>(at / width), last);
    QuantizeRequest quantize{};
    quantize.colors = static_cast<int32_t>(key);
    quantize.palette = palette;
    if (!Quantize(quantizers, strip.get(), &quantize, 0)) {
      error = quantize.error ? quantize.error : kErrorUnknown;
      return nullptr;
    }
    mapped.reset(quantize.result);
  }
  ImagePtr target(CreateImageToFill(width, height, bitCode, &error));
  if (!target || !SetPalette(target.get(), palette)) {
    if (!error) error = kErrorOutOfMemory;
    return nullptr;
  }
  // Counts the shown pixels again in the order they were gathered, so at width 10 the pixel with
  // `at` 23 finds its index in column 3, row 2. Both loops must skip the same pixels, or all later
  // indices shift.
  int64_t at = 0;
  for (int32_t y = 0; y < height; ++y) {
    LoadHiddenRow(frame, y, values.span(), hidden.span());
    for (size_t x = 0; x < values.size(); ++x) {
      if (hidden[x]) {
        values[x] = key;
        continue;
      }
      values[x] = GetPixelValue(mapped.get(), static_cast<int32_t>(at % width), static_cast<int32_t>(at / width));
      ++at;
    }
    StoreRow(target.get(), y, values.span());
  }
  target->transparency = kTransparencyColorKey;
  target->transparentColor = key;
  return target.release();
}

// One frame of ConvertDepth; none with `error` set.
Image* ConvertFrame(QuantizerRegistry* quantizers, const Image* frame, int32_t bitCode, uint32_t flags,
                    int32_t& error) {
  const int32_t sourceCode = GetBitCode(frame);
  const bool headerOnly = flags & kConvertHeaderOnly;
  ImagePtr target;
  if (sourceCode == bitCode) {
    target.reset(DuplicateImage(frame));
    if (!target) {
      error = kErrorOutOfMemory;
      return nullptr;
    }
  } else if (!headerOnly && !frame->bits) {
    error = kErrorInvalidData;
    return nullptr;
  } else if (headerOnly || bitCode >= sourceCode || bitCode > 8) {
    // Copying pixel by pixel does for deeper targets and for those above 8 bits: 4 to 8 and 32 to
    // 16 come here, while 24 to 8 goes to a quantiser unless only a header is wanted.
    const int32_t width = GetImageWidth(frame), height = GetImageHeight(frame);
    target.reset(headerOnly ? CreateImage(width, height, bitCode, &error, kCreateHeaderOnly)
                            : CreateImageToFill(width, height, bitCode, &error));
    if (!target) return nullptr;
    // With pixels to fill, a target of 8 bits or less has a source no deeper than itself, so the
    // indices fit and CopyDisplayPalette gives them their colours.
    bool filled = headerOnly || CopyPixels(frame, target.get(), bitCode <= 8 || (flags & kConvertRawValues));
    if (!filled || (bitCode <= 8 && !CopyDisplayPalette(frame, target.get()))) {
      error = kErrorOutOfMemory;
      return nullptr;
    }
    // Indices copied as they are still name the same key.
    if (bitCode <= 8 && sourceCode <= 8 && frame->transparency == kTransparencyColorKey) {
      target->transparency = kTransparencyColorKey;
      target->transparentColor = frame->transparentColor;
    }
  } else if (HasTransparency(frame)) {
    // A separate code is needed because `error` may still hold the failure of an earlier frame.
    // Null with no code means that every pixel is shown, and the general reduction below takes
    // over.
    int32_t keyedError = kErrorNone;
    target.reset(QuantizeKeyed(quantizers, frame, bitCode, keyedError));
    if (keyedError) {
      error = keyedError;
      return nullptr;
    }
  }
  // Reached when the colours must shrink to a palette and no pixel counts as hidden; all 1 <<
  // bitCode entries are then free for colours, 16 at 4 bits.
  if (!target) {
    PaletteEntry palette[256];
    QuantizeRequest quantize{};
    quantize.colors = 1 << bitCode;
    quantize.palette = palette;
    if (!Quantize(quantizers, frame, &quantize, 0)) {
      error = quantize.error ? quantize.error : kErrorUnknown;
      return nullptr;
    }
    target.reset(quantize.result);
  }
  target->hasHotSpot = frame->hasHotSpot;
  target->hotSpotX = frame->hotSpotX;
  target->hotSpotY = frame->hotSpotY;
  CopyFrameAttributes(frame, target.get());
  return target.release();
}

// The first frame at 32 bits, its pixels as one array of words (32-bit rows
// have no padding); none when it cannot be made.
ImagePtr FirstFrameAsWords(const Image* image, uint32_t flags) {
  // No quantisers are needed, since a 32-bit target is either duplicated or copied. Duplicating a
  // 32-bit header gives an image without pixels, hence the check.
  ImagePtr wide(ConvertDepth(nullptr, image, 32, nullptr, kConvertFirstFrame | flags));
  if (wide && !wide->bits) wide.reset();
  return wide;
}

std::span<int32_t> WordsOf(Image* wide) {
  return {reinterpret_cast<int32_t*>(wide->bits), GetImageSize(wide) / sizeof(int32_t)};
}

}  // namespace

// A frame that fails is left out and the others are kept: of three frames with a bad second one,
// the caller gets two and `error` stays 0. Only an empty result reports a frame's error. The
// caller owns the returned chain.
Image* ConvertDepth(QuantizerRegistry* quantizers, const Image* image, int32_t bitCode, ConvertRequest* request,
                    uint32_t flags) {
  int32_t unused = 0;
  int32_t& error = request ? request->error : unused;
  error = kErrorNone;
  if (!IsBitCode(bitCode)) {
    error = kErrorColorNotSupported;
    return nullptr;
  }
  const bool firstOnly = flags & kConvertFirstFrame;
  const int32_t lastIndex = firstOnly ? 0 : CountFrames(image) - 1;
  ChainBuilder chain;
  int32_t frameError = kErrorNone;
  int32_t index = 0;
  // `index` also advances past a skipped frame, so it counts source frames and agrees with
  // lastIndex.
  for (const Image* frame = image; frame; frame = firstOnly ? nullptr : frame->nextFrame, ++index) {
    Image* converted = ConvertFrame(quantizers, frame, bitCode, flags, frameError);
    if (!converted) continue;
    chain.Append(converted);
    if ((flags & kConvertProgress) && request && request->progress) {
      ProgressInfo info{converted, request->userData, index, lastIndex};
      if (!request->progress(&info)) {
        error = kErrorAborted;
        return nullptr;
      }
    }
  }
  if (chain.empty()) {
    error = frameError ? frameError : kErrorUnknown;
    return nullptr;
  }
  return chain.Release();
}

// Picks the quantiser named in the request, or the first registered one when no name is given, and
// runs it on a 24-bit copy of the first frame.
int32_t Quantize(QuantizerRegistry* quantizers, const Image* image, QuantizeRequest* request, uint32_t flags) {
  QuantizeRequest unused{};
  if (!request) request = &unused;
  // Below 1 nothing sensible can be made, and a request made up here for a
  // caller who passed none would leave its result image to nobody.
  if (request->colors < 1 || request->colors > 256) return FailQuantize(request, kErrorColorNotSupported);
  const QuantizerEntry* entry = nullptr;
  if (quantizers) entry = request->name ? FindEntryByName(quantizers, request->name) : quantizers->first;
  if (!entry || !entry->descriptor.quantize) return FailQuantize(request, kErrorUnsupportedType);

  ConvertRequest convert{};
  ImagePtr rgb(ConvertDepth(quantizers, image, 24, &convert, kConvertFirstFrame));
  if (!rgb) return FailQuantize(request, convert.error);
  request->error = kErrorNone;
  int32_t succeeded = 0;
  // If the routine does not come back normally, its outcome is dropped in favour of
  // kErrorInvalidData; a plain refusal keeps whatever error the quantiser stored.
  bool returned = platform::Guarded(
      [&] { succeeded = entry->descriptor.quantize(quantizers, rgb.get(), request, flags); });
  if (!returned) return FailQuantize(request, kErrorInvalidData);
  return succeeded ? 1 : 0;
}

// Sorting puts equal colours side by side, so counting the changes is enough: 5 5 7 9 gives 3. An
// image of 8 bits or less stops at its palette size, such as 256. An answer of 0 means that the
// image could not be converted.
int32_t CountColors(const Image* image) {
  ImagePtr wide = FirstFrameAsWords(image, 0);
  if (!wide) return 0;
  std::span<int32_t> words = WordsOf(wide.get());
  SortInts(words.data(), static_cast<int32_t>(words.size()));
  const int32_t bitCount = GetBitCount(image);
  const int32_t most = bitCount <= 8 ? 1 << bitCount : INT32_MAX;
  int32_t distinct = 1;
  for (size_t i = 1; i < words.size() && distinct < most; ++i)
    if (words[i] != words[i - 1]) ++distinct;
  return distinct;
}

// Finds the lowest raw value not in use: sorted values 0 0 1 3 stop at 3 and store 2, and an image
// without 0 stores 0. When a 4-bit image uses all of 0 to 15, the function returns 0 and leaves
// `index` alone.
int32_t FindFreeIndex(const Image* image, uint32_t* index) {
  ImagePtr wide = FirstFrameAsWords(image, kConvertRawValues);
  if (!wide) return 0;
  std::span<int32_t> words = WordsOf(wide.get());
  // SortInts orders signed words; with the top bit flipped that is the
  // order of the unsigned raw values.
  for (int32_t& word : words) word ^= INT32_MIN;
  SortInts(words.data(), static_cast<int32_t>(words.size()));
  int64_t previous = -1;
  for (int32_t word : words) {
    const int64_t value = static_cast<uint32_t>(word ^ INT32_MIN);
    if (value > previous + 1) break;
    previous = value;
  }
  const int64_t largest = (int64_t{1} << GetBitCount(image)) - 1;
  if (previous >= largest) return 0;
  *index = static_cast<uint32_t>(previous + 1);
  return 1;
}

int32_t MakeDisplayPalette(QuantizerRegistry* quantizers, Image* image, int32_t bits) {
  // A palettised image's colour table is its colours: replacing it would
  // repaint every pixel.
  if (!image || GetBitCount(image) <= 8 || bits < 1 || bits > 8) return 0;
  PaletteEntry palette[256] = {};
  QuantizeRequest request{};
  request.colors = 1 << bits;
  request.palette = palette;
  if (!Quantize(quantizers, image, &request, kQuantizePaletteOnly)) return 0;
  return SetPalette(image, palette);
}

int32_t BitCodeForColors(int32_t colors) {
  if (colors <= 2) return 1;
  if (colors <= 16) return 4;
  if (colors <= 256) return 8;
  if (colors <= 65536) return 16;
  if (colors <= 16777216) return 24;
  return 32;
}

// Spreads the levels evenly from 0 to 255, rounding down: 4 entries get 0, 85, 170, 255 and 3 get
// 0, 127, 255. One entry would divide by zero.
int32_t MakeGrayRamp(PaletteEntry* entries, int32_t count) {
  if (count < 2) return 0;
  for (int32_t i = 0; i < count; ++i) {
    auto level = static_cast<uint8_t>(int64_t{i} * 255 / (count - 1));
    entries[i] = {level, level, level, 0};
  }
  return 1;
}

// ---- Depth-adapting writer ----------------------------------------------------------

namespace {

// ConvertDepth of every page (only the first with `firstPageOnly`), linked
// as pages again so that a multi-page save keeps them.
Image* ConvertPages(QuantizerRegistry* quantizers, const Image* image, int32_t bitCode, uint32_t convertFlags,
                    bool firstPageOnly) {
  // `first` owns the chain while it grows; `last` only marks where the next page is linked and is
  // null for the first one.
  ImagePtr first;
  Image* last = nullptr;
  for (const Image* page = image; page; page = firstPageOnly ? nullptr : page->nextPage) {
    Image* converted = ConvertDepth(quantizers, page, bitCode, nullptr, convertFlags);
    if (!converted) return nullptr;
    InsertPageAfter(converted, last);
    if (!first) first.reset(converted);
    last = converted;
  }
  return first.release();
}

}  // namespace

int32_t VT_CALL DepthAdaptingWrite(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  constexpr int32_t kCodeCount = static_cast<int32_t>(std::size(kBitCodes));
  const int32_t own = GetBitCode(image);
  const int32_t ownAt = static_cast<int32_t>(std::find(kBitCodes, kBitCodes + kCodeCount, own) - kBitCodes);
  if (ownAt == kCodeCount || !request->writer) {
    request->error = kErrorColorNotSupported;
    return 0;
  }
  // The image's own depth, then each deeper one, then the shallower ones
  // nearest first.
  int32_t order[kCodeCount];
  // With six codes and ownAt 2 the order is 2 3 4 5 1 0; this relies on kBitCodes rising.
  int32_t visits = 0;
  for (int32_t at = ownAt; at < kCodeCount; ++at) order[visits++] = at;
  for (int32_t at = ownAt - 1; at >= 0; --at) order[visits++] = at;

  const bool firstPageOnly = flags & kSaveFirstPage;
  const uint32_t convertFlags = (flags & kSaveFirstFrame) ? uint32_t{kConvertFirstFrame} : 0u;
  for (int32_t at : order) {
    const int32_t code = kBitCodes[at];
    ImagePtr candidate;
    if (code != own) {
      // The writer is asked with headers alone, so no pixels are converted for a depth it refuses.
      candidate.reset(ConvertPages(request->quantizers, image, code, kConvertHeaderOnly, firstPageOnly));
      if (!candidate) continue;
    }
    Image* asked = candidate ? candidate.get() : image;
    if (!request->writer(registry, asked, request, flags | kSaveQueryOnly)) continue;
    // Only depths below the image's own ask for confirmation, as they can lose colours. A refusal
    // ends the save instead of trying the next depth.
    if (at < ownAt && request->confirmReduce) {
      ProgressInfo info{asked, request->confirmData, 0, 0};
      if (!request->confirmReduce(&info)) {
        request->error = kErrorAborted;
        return 0;
      }
    }
    ImagePtr converted;
    if (code != own) {
      converted.reset(ConvertPages(request->quantizers, image, code, convertFlags, firstPageOnly));
      if (!converted) continue;
    }
    // Refusals of shallower or deeper codes must not outlive a success.
    request->error = kErrorNone;
    // The first accepted depth is final: if writing fails now, no other is tried.
    return request->writer(registry, converted ? converted.get() : image, request, flags & ~kSaveQueryOnly);
  }
  return 0;
}

// The request's `writer` is not set here and must be filled in before DepthAdaptingWrite runs.
// Without `confirm`, a reduction goes ahead unasked.
void SetupDepthAdaptingSave(QuantizerRegistry* quantizers, SaveRequest* request, const ConfirmPair* confirm) {
  request->quantizers = quantizers;
  request->writerOverride = DepthAdaptingWrite;
  request->confirmReduce = confirm ? confirm->confirmReduce : nullptr;
  request->confirmData = confirm ? confirm->confirmData : nullptr;
}

}  // namespace vistrel
