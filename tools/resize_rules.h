// The size rules of the resize dialog: what the width and height edits show
// and which new size they stand for, as each edit, unit change, button and
// standard dimension changes them. Portable, so they are tested everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

enum ResizeUnit : int32_t { kResizePixels = 0, kResizePercentage = 1 };

// The record the dialog works on.
struct ResizeRecord {
  int32_t currentWidth;
  int32_t currentHeight;
  int32_t newWidth;
  int32_t newHeight;
  int32_t unit;  // ResizeUnit
  int32_t preserveAspect;
  const char* filter;
};

// The record with the numbers the two edits show.
struct ResizeForm {
  ResizeRecord record;
  int64_t widthNumber;
  int64_t heightNumber;
};

// New size = current size, Pixels, preserving on.
ResizeForm StartResize(int32_t width, int32_t height);

// The user typed `number` into the width (or height) edit.
void EditWidth(ResizeForm& form, int64_t number);
void EditHeight(ResizeForm& form, int64_t number);
// The edits show the new size in the unit.
void ChangeUnit(ResizeForm& form, int32_t unit);
// Both edits at half (at least 1) or twice their numbers.
void HalveSize(ResizeForm& form);
void DoubleSize(ResizeForm& form);
// A standard dimension or the desktop size: the largest size of the image's
// aspect inside width x height when preserving, else exactly that.
void FitStandardSize(ResizeForm& form, int32_t width, int32_t height);
// A spin bar's step of +1 or -1 on one edit; numbers below 1 are not set.
void StepWidth(ResizeForm& form, int32_t delta);
void StepHeight(ResizeForm& form, int32_t delta);

// The page gets resized: a positive size that differs from the current one.
bool ResizeWanted(const ResizeRecord& record);

// "%d x %d " + "Pixels".
std::string PixelSizeText(int64_t width, int64_t height);

// The standard dimensions offered, in order.
struct StandardSize {
  int32_t width, height;
};
inline constexpr StandardSize kStandardSizes[] = {{320, 240},   {640, 480},   {800, 600},   {1024, 768},
                                                  {1152, 864},  {1280, 960},  {1280, 1024}, {1600, 1200}};

}  // namespace vistrel
