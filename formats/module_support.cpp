/*
 * Holds the small steps that image readers and writers share: recording an error, sizing pixel
 * memory, reporting rows, building and recognising palettes, scaling samples and chaining pages.
 * The free functions keep no state between calls. The progress objects hold plain pointers to an
 * image and a request, so both must stay alive while rows are reported. A false answer from them
 * means the callback wants to stop, and the caller has to end its loop and set the error.
 */
#include "formats/module_support.h"

#include <algorithm>

#include "core/errors.h"

namespace vistrel {

Image* LoadFailure(LoadRequest* request, int32_t error) {
  request->error = error;
  return nullptr;
}

int32_t SaveFailure(SaveRequest* request, int32_t error) {
  request->error = error;
  return 0;
}

uint64_t PixelBufferBytes(int64_t width, int64_t height, uint32_t bitCount) {
  // Tested before the casts below, which would turn a negative size into a huge unsigned one.
  if (width <= 0 || height <= 0) return 0;
  return StrideFor(static_cast<uint64_t>(width), bitCount) * static_cast<uint64_t>(height);
}

bool ClaimsTooMuch(uint64_t pixelBytes, uint64_t inputBytes, uint64_t expansion) {
  constexpr uint64_t kSlack = 1u << 20;
  // Inputs are at most 4 GiB and expansions small, so this cannot wrap.
  return pixelBytes > expansion * inputBytes + kSlack;
}

LoadProgress::LoadProgress(Image* image, LoadRequest* request, uint32_t flags, bool bottomUp)
    : image_(image), request_(request), enabled_((flags & kLoadProgress) && request->progress), bottomUp_(bottomUp) {}

bool LoadProgress::FinishedBefore(int32_t end) {
  const int32_t height = GetImageHeight(image_);
  end = std::min(end, height);
  // A bottom-up file of 10 rows reports row 9 first, with row 0 as the last to come. A refusal
  // leaves next_ on the refused row.
  for (; next_ < end && enabled_; ++next_) {
    ProgressInfo info{image_, request_->userData, bottomUp_ ? height - 1 - next_ : next_, bottomUp_ ? 0 : height - 1};
    if (!request_->progress(&info)) return false;
  }
  // Moves the count on when reporting is off, and keeps a smaller `end` from moving it back.
  next_ = std::max(next_, end);
  return true;
}

SaveProgress::SaveProgress(Image* image, SaveRequest* request, uint32_t flags, int32_t lastRow)
    : image_(image), request_(request), enabled_((flags & kSaveProgress) && request->progress), lastRow_(lastRow) {}

bool SaveProgress::Wrote(int32_t row) {
  if (!enabled_) return true;
  ProgressInfo info{image_, request_->userData, row, lastRow_};
  return request_->progress(&info) != 0;
}

bool SetGreyPalette(Image* image, uint32_t maxValue) {
  PaletteEntry entries[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t grey = ScaleToByte(i, maxValue);
    entries[i] = {grey, grey, grey, 0};
  }
  return SetPalette(image, entries) != 0;
}

bool SetBlackWhitePalette(Image* image, bool whiteFirst) {
  const PaletteEntry black{0, 0, 0, 0};
  const PaletteEntry white{255, 255, 255, 0};
  const PaletteEntry entries[2] = {whiteFirst ? white : black, whiteFirst ? black : white};
  return SetPalette(image, entries) != 0;
}

bool HasGreyRamp(const Image* image) {
  // The depth is tested first because the loop reads 256 colour entries.
  if (GetBitCount(image) != 8) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    const RgbQuad& entry = image->info->colors[i];
    if (entry.red != i || entry.green != i || entry.blue != i) return false;
  }
  return true;
}

bool HasBlackWhitePalette(const Image* image) {
  if (GetBitCount(image) != 1) return false;
  const RgbQuad& black = image->info->colors[0];
  const RgbQuad& white = image->info->colors[1];
  return black.red == 0 && black.green == 0 && black.blue == 0 && white.red == 255 && white.green == 255 &&
         white.blue == 255;
}

uint8_t ScaleToByte(uint32_t sample, uint32_t maxValue) {
  if (maxValue == 0 || sample >= maxValue) return 255;
  // Adding half the divisor rounds to nearest: sample 50 of 100 gives (12750 + 50) / 100 = 128.
  // The test above also keeps a zero maximum from reaching the division.
  return static_cast<uint8_t>((uint64_t{sample} * 255 + maxValue / 2) / maxValue);
}

const ChannelPlacement& PlacementFor(uint32_t channels) {
  static constexpr ChannelPlacement kPlacements[] = {
      {1, {{0, -1, -1}}},
      {4, {{0, 1, 2}, {3, -1, -1}}},
      {3, {{2, -1, -1}, {1, -1, -1}, {0, -1, -1}}},
      {4, {{2, -1, -1}, {1, -1, -1}, {0, -1, -1}, {3, -1, -1}}},
  };
  // There is no range check, so 0 or more than 4 channels would index outside the table.
  return kPlacements[channels - 1];
}

void GatherChannel(const uint8_t* pixels, size_t count, size_t bytesPerPixel, size_t offset, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = pixels[i * bytesPerPixel + offset];
}

Image* PageChain::Add(Image* image) {
  if (last_) InsertPageAfter(image, last_);
  else first_.reset(image);
  last_ = image;
  return image;
}

MemoryStream* OutputStream(SaveRequest* request, uint64_t capacity, uint32_t growBy) {
  // A stream already in the request is used as it is, and `capacity` and `growBy` are then
  // ignored.
  if (!request->output) {
    // Beyond what a stream can hold it grows as it goes.
    request->output = CreateStream(static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX / 2)), growBy);
    if (!request->output) SaveFailure(request, kErrorOutOfMemory);
  }
  return request->output;
}

}  // namespace vistrel
