/*
 * Keeps the numbers shown in two edits consistent with the pixel sizes they stand for, in pixels
 * or per cent. Every change of size goes through Edit, which derives the other side from the
 * current size while the aspect is preserved. Unit changes only rewrite the shown numbers.
 */
#include "tools/resize_rules.h"

#include <algorithm>
#include <cstdio>

#include "core/texts.h"

namespace vistrel {

namespace {

constexpr uint32_t kPixelsText = 50016;
// Sizes stay within what an image can have, whatever is typed.
constexpr int64_t kLargestSize = 0x7FFFFFFF;

int32_t Clamped(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, -kLargestSize, kLargestSize)); }

// Rounds toward zero. Factors within 31 bits keep the product inside 64 bits.
int64_t Scaled(int64_t number, int64_t by, int64_t divisor) { return divisor == 0 ? 0 : number * by / divisor; }

// The number an edit shows for `size` of `current` in the form's unit.
int64_t Shown(const ResizeForm& form, int32_t size, int32_t current) {
  return form.record.unit == kResizePercentage ? Scaled(size, 100, current) : size;
}

// One edit with the sizes it stands for.
struct Axis {
  int64_t ResizeForm::*number;
  int32_t ResizeRecord::*newSize;
  int32_t ResizeRecord::*current;
};
// Member pointers let one Edit serve both directions by swapping the two axes.
constexpr Axis kWidthAxis{&ResizeForm::widthNumber, &ResizeRecord::newWidth, &ResizeRecord::currentWidth};
constexpr Axis kHeightAxis{&ResizeForm::heightNumber, &ResizeRecord::newHeight, &ResizeRecord::currentHeight};

// Typing into the `edited` edit; while preserving, the other edit is
// written the way typing would, but with preserving off.
void Edit(ResizeForm& form, const Axis& edited, const Axis& other, int64_t number) {
  number = std::clamp<int64_t>(number, -kLargestSize, kLargestSize);
  ResizeRecord& r = form.record;
  form.*edited.number = number;
  const bool percent = r.unit == kResizePercentage;
  r.*edited.newSize = Clamped(percent ? Scaled(number, r.*edited.current, 100) : number);
  if (!r.preserveAspect) return;
  r.preserveAspect = 0;
  // Preserving is off for this call, so it goes one level deep and cannot write back. With 800 x
  // 600, a width of 400 gives 400 * 600 / 800 = 300; in per cent, 50 is copied and gives the same
  // sizes.
  Edit(form, other, edited, percent ? number : Scaled(r.*edited.newSize, r.*other.current, r.*edited.current));
  r.preserveAspect = 1;
}

// Writes both edits with preserving off.
void WriteBoth(ResizeForm& form, int64_t width, int64_t height) {
  const int32_t preserve = form.record.preserveAspect;
  // Both values are already chosen; with preserving on, the second edit would overwrite the first.
  form.record.preserveAspect = 0;
  EditWidth(form, width);
  EditHeight(form, height);
  form.record.preserveAspect = preserve;
}

}  // namespace

ResizeForm StartResize(int32_t width, int32_t height) {
  ResizeForm form{{width, height, width, height, kResizePixels, 1, nullptr}, width, height};
  return form;
}

void EditWidth(ResizeForm& form, int64_t number) { Edit(form, kWidthAxis, kHeightAxis, number); }

void EditHeight(ResizeForm& form, int64_t number) { Edit(form, kHeightAxis, kWidthAxis, number); }

void ChangeUnit(ResizeForm& form, int32_t unit) {
  form.record.unit = unit == kResizePercentage ? kResizePercentage : kResizePixels;
  // The new size itself stays: 333 of 1000 pixels shows as 33 per cent but remains 333 until the
  // next edit.
  form.widthNumber = Shown(form, form.record.newWidth, form.record.currentWidth);
  form.heightNumber = Shown(form, form.record.newHeight, form.record.currentHeight);
}

void HalveSize(ResizeForm& form) {
  // Halves the shown numbers, whatever the unit, and stops at 1: 5 x 1 becomes 2 x 1.
  WriteBoth(form, std::max<int64_t>(form.widthNumber / 2, 1), std::max<int64_t>(form.heightNumber / 2, 1));
}

void DoubleSize(ResizeForm& form) {
  WriteBoth(form, form.widthNumber * 2, form.heightNumber * 2);
}

void FitStandardSize(ResizeForm& form, int32_t width, int32_t height) {
  ChangeUnit(form, kResizePixels);
  EditHeight(form, height);
  EditWidth(form, width);
  // Width was set last and may have pushed the height out. For 4000 x 3000 into 1920 x 1080 it
  // gives 1920 x 1440, so setting the height last makes it 1440 x 1080. With preserving off the
  // target is met exactly and this is skipped.
  if (form.record.newWidth > width || form.record.newHeight > height) {
    EditWidth(form, width);
    EditHeight(form, height);
  }
}

void StepWidth(ResizeForm& form, int32_t delta) {
  // A step that would go below 1 is ignored.
  if (form.widthNumber + delta >= 1) EditWidth(form, form.widthNumber + delta);
}

void StepHeight(ResizeForm& form, int32_t delta) {
  if (form.heightNumber + delta >= 1) EditHeight(form, form.heightNumber + delta);
}

bool ResizeWanted(const ResizeRecord& record) {
  return record.newWidth > 0 && record.newHeight > 0 &&
         (record.newWidth != record.currentWidth || record.newHeight != record.currentHeight);
}

std::string PixelSizeText(int64_t width, int64_t height) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld x %lld ", static_cast<long long>(width), static_cast<long long>(height));
  return text + Text(kPixelsText);
}

}  // namespace vistrel
