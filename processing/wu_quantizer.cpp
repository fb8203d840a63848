// Xiaolin Wu's variance-minimising colour quantiser: a histogram over
// 32 x 32 x 32 colour cells, cumulative moments, and greedy box cuts that
// maximise the between-box variance. No dithering: each pixel takes the mean
// colour of its cell's box.
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "processing/depth.h"
#include "processing/pixel_rows.h"

namespace vistrel {

namespace {

// Cells run 1..32 on each axis; index 0 stays empty so that cumulative sums
// need no edge cases.
constexpr int32_t kSide = 33;
constexpr int32_t kCells = kSide * kSide * kSide;
constexpr int32_t kRedStride = kSide * kSide;
constexpr int32_t kGreenStride = kSide;

enum Axis { kRed, kGreen, kBlue };
constexpr int32_t kAxisStride[3] = {kRedStride, kGreenStride, 1};

// Moments of a cell or a box. Squares are summed as integers: every partial
// sum stays far below 2^53, so they convert to the same doubles a running
// double sum would give.
struct Moments {
  int64_t weight, red, green, blue, squares;

  Moments& operator+=(const Moments& other) {
    weight += other.weight;
    red += other.red;
    green += other.green;
    blue += other.blue;
    squares += other.squares;
    return *this;
  }
  Moments& operator-=(const Moments& other) {
    weight -= other.weight;
    red -= other.red;
    green -= other.green;
    blue -= other.blue;
    squares -= other.squares;
    return *this;
  }
  // Squared colour sum over weight, the quantity the cuts maximise.
  double Spread() const {
    const double r = static_cast<double>(red), g = static_cast<double>(green), b = static_cast<double>(blue);
    return (r * r + g * g + b * b) / static_cast<double>(weight);
  }
};

// Bounds are exclusive below, inclusive above: cells low+1 .. high per axis.
struct Box {
  int32_t low[3];
  int32_t high[3];

  int32_t CellCount() const {
    return (high[kRed] - low[kRed]) * (high[kGreen] - low[kGreen]) * (high[kBlue] - low[kBlue]);
  }
};

int32_t CellIndex(int32_t r, int32_t g, int32_t b) { return r * kRedStride + g * kGreenStride + b; }

// Each channel value's share of its cell index: (c >> 3) + 1 on its axis.
struct CellTables {
  uint32_t red[256], green[256], blue[256];

  CellTables() {
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t cell = (c >> 3) + 1;
      red[c] = cell * kRedStride;
      green[c] = cell * kGreenStride;
      blue[c] = cell;
    }
  }
  // Of a 24-bit pixel stored blue, green, red.
  uint32_t CellOf(const uint8_t* pixel) const { return red[pixel[2]] + green[pixel[1]] + blue[pixel[0]]; }
};

class WuQuantizer {
 public:
  bool Allocate() { return moments_.Allocate(kCells, true); }

  // One pass over the pixels: count, colour sums and squared sums per cell.
  void BuildHistogram(const Image* source, const CellTables& tables) {
    uint32_t square[256];
    for (uint32_t c = 0; c < 256; ++c) square[c] = c * c;
    Moments* cells = moments_.data();
    const size_t width = static_cast<size_t>(GetImageWidth(source));
    for (int32_t y = 0; y < GetImageHeight(source); ++y) {
      const uint8_t* pixel = GetRowAddress(source, y);
      for (size_t x = 0; x < width; ++x, pixel += 3) {
        const uint32_t b = pixel[0], g = pixel[1], r = pixel[2];
        Moments& cell = cells[tables.CellOf(pixel)];
        cell.weight += 1;
        cell.red += r;
        cell.green += g;
        cell.blue += b;
        cell.squares += square[r] + square[g] + square[b];
      }
    }
  }

  // Prefix sums along blue, then green, then red: each entry becomes the sum
  // of every cell at or below it on all three axes.
  void Accumulate() {
    Moments* m = moments_.data();
    for (int32_t axis = kBlue; axis >= kRed; --axis) {
      const int32_t stride = kAxisStride[axis];
      for (int32_t r = 1; r < kSide; ++r)
        for (int32_t g = 1; g < kSide; ++g)
          for (int32_t b = 1; b < kSide; ++b) {
            const int32_t at = CellIndex(r, g, b);
            m[at] += m[at - stride];
          }
    }
  }

  Moments Volume(const Box& box) const {
    const Moments* m = moments_.data();
    const int32_t r0 = box.low[kRed], r1 = box.high[kRed], g0 = box.low[kGreen], g1 = box.high[kGreen],
                  b0 = box.low[kBlue], b1 = box.high[kBlue];
    Moments sum = m[CellIndex(r1, g1, b1)];
    sum -= m[CellIndex(r1, g1, b0)];
    sum -= m[CellIndex(r1, g0, b1)];
    sum += m[CellIndex(r1, g0, b0)];
    sum -= m[CellIndex(r0, g1, b1)];
    sum += m[CellIndex(r0, g1, b0)];
    sum += m[CellIndex(r0, g0, b1)];
    sum -= m[CellIndex(r0, g0, b0)];
    return sum;
  }

  double Variance(const Box& box) const {
    if (box.CellCount() <= 1) return 0.0;
    const Moments whole = Volume(box);
    return static_cast<double>(whole.squares) - whole.Spread();
  }

  // The best cut of `box` across `axis`: the first position with the largest
  // sum of both halves' spreads, skipping cuts that leave a half empty.
  // `cut` stays -1 when no position scores above 0.
  double BestCut(const Box& box, Axis axis, const Moments& whole, int32_t& cut) const {
    double best = 0.0;
    cut = -1;
    for (int32_t position = box.low[axis] + 1; position < box.high[axis]; ++position) {
      Box lower = box;
      lower.high[axis] = position;
      Moments half = Volume(lower);
      if (half.weight == 0) continue;
      double score = half.Spread();
      Moments rest = whole;
      rest -= half;
      if (rest.weight == 0) continue;
      score += rest.Spread();
      if (score > best) {
        best = score;
        cut = position;
      }
    }
    return best;
  }

  // Splits `box`, the upper part going to `upper`; false when it is left whole.
  bool Cut(Box& box, Box& upper) const {
    const Moments whole = Volume(box);
    int32_t cuts[3];
    double scores[3];
    for (int32_t axis = kRed; axis <= kBlue; ++axis)
      scores[axis] = BestCut(box, static_cast<Axis>(axis), whole, cuts[axis]);
    Axis axis;
    if (scores[kRed] >= scores[kGreen] && scores[kRed] >= scores[kBlue]) {
      if (cuts[kRed] < 0) return false;
      axis = kRed;
    } else if (scores[kGreen] >= scores[kRed] && scores[kGreen] >= scores[kBlue]) {
      axis = kGreen;
    } else {
      axis = kBlue;
    }
    upper = box;
    upper.low[axis] = cuts[axis];
    box.high[axis] = cuts[axis];
    return true;
  }

  // Cuts until `colors` boxes exist or no box has variance left; returns
  // the number of boxes made.
  int32_t Partition(int32_t colors, Box boxes[256]) const {
    double variance[256];
    boxes[0] = {{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}};
    int32_t count = colors;
    int32_t next = 0;
    for (int32_t i = 1; i < colors; ++i) {
      if (Cut(boxes[next], boxes[i])) {
        variance[next] = Variance(boxes[next]);
        variance[i] = Variance(boxes[i]);
      } else {
        variance[next] = 0.0;
        --i;
      }
      next = 0;
      double largest = variance[0];
      for (int32_t k = 1; k <= i; ++k) {
        if (variance[k] > largest) {
          largest = variance[k];
          next = k;
        }
      }
      if (largest <= 0.0) {
        count = i + 1;
        break;
      }
    }
    return count;
  }

  // Integer mean colour of each box; empty boxes are black.
  void MakePalette(const Box boxes[], int32_t count, PaletteEntry palette[256]) const {
    for (int32_t k = 0; k < count; ++k) {
      const Moments sum = Volume(boxes[k]);
      if (sum.weight == 0) continue;
      palette[k] = {static_cast<uint8_t>(sum.red / sum.weight), static_cast<uint8_t>(sum.green / sum.weight),
                    static_cast<uint8_t>(sum.blue / sum.weight), 0};
    }
  }

 private:
  HeapBuffer<Moments> moments_;
};

// Gives every pixel the number of its cell's box.
bool MapPixels(const Image* source, Image* target, const CellTables& tables, const Box boxes[], int32_t count) {
  HeapBuffer<uint8_t> boxOfCell;
  HeapBuffer<uint32_t> row;
  if (!boxOfCell.Allocate(kCells, true) || !AllocateRow(row, source)) return false;
  for (int32_t k = 0; k < count; ++k) {
    const Box& box = boxes[k];
    for (int32_t r = box.low[kRed] + 1; r <= box.high[kRed]; ++r)
      for (int32_t g = box.low[kGreen] + 1; g <= box.high[kGreen]; ++g)
        for (int32_t b = box.low[kBlue] + 1; b <= box.high[kBlue]; ++b)
          boxOfCell[static_cast<size_t>(CellIndex(r, g, b))] = static_cast<uint8_t>(k);
  }
  const size_t width = row.size();
  for (int32_t y = 0; y < GetImageHeight(source); ++y) {
    const uint8_t* pixel = GetRowAddress(source, y);
    for (size_t x = 0; x < width; ++x, pixel += 3) row[x] = boxOfCell[tables.CellOf(pixel)];
    StoreRow(target, y, row.span());
  }
  return true;
}

int32_t Refuse(QuantizeRequest* request, int32_t error) {
  request->error = error;
  return 0;
}

int32_t VT_CALL QuantizeWu(QuantizerRegistry*, Image* source, QuantizeRequest* request, uint32_t flags) {
  const int32_t colors = request->colors;
  if (colors < 1 || colors > 256 || GetBitCode(source) != 24 || !source->bits)
    return Refuse(request, kErrorColorNotSupported);
  WuQuantizer quantizer;
  if (!quantizer.Allocate()) return Refuse(request, kErrorOutOfMemory);
  const CellTables tables;
  quantizer.BuildHistogram(source, tables);
  quantizer.Accumulate();
  Box boxes[256];
  const int32_t count = quantizer.Partition(colors, boxes);
  PaletteEntry palette[256] = {};
  quantizer.MakePalette(boxes, count, palette);
  if (request->palette) std::memcpy(request->palette, palette, sizeof(PaletteEntry) * static_cast<size_t>(colors));
  if (flags & kQuantizePaletteOnly) return 1;

  int32_t error = kErrorOutOfMemory;
  ImagePtr result(
      CreateImageToFill(GetImageWidth(source), GetImageHeight(source), BitCodeForColors(colors), &error));
  if (!result) return Refuse(request, error);
  if (!SetPalette(result.get(), palette) || !MapPixels(source, result.get(), tables, boxes, count))
    return Refuse(request, kErrorOutOfMemory);
  request->result = result.release();
  return 1;
}

}  // namespace

void RegisterBuiltinQuantizers(QuantizerRegistry* quantizers) {
  RegisterEntry(quantizers, QuantizerDescriptor{QuantizeWu, "Xiaolin Wu"});
}

}  // namespace vistrel
