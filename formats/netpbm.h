// The portable bitmap, graymap and pixmap family (P1 to P6).
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace vistrel {

// "Portable Bitmap", "Portable Graymap", "Portable Pixelmap". Each reads any
// of P1 to P6. Samples up to a maximum of 65535 are read: graymaps with a
// maximum below 256 keep their values and get a palette that shows them
// scaled to the maximum (1 bit for maximum 1, 4 bits up to 15, else 8);
// larger graymaps and all pixmaps are scaled to 8 bits per sample.
//
// Writers: PBM takes 1-bit images with the palette black, white; PGM 8-bit
// images with the grey ramp; PPM 24-bit images.
// With save flag 0x01:
//   options[0] (slot 1, "ASCII"): non-zero writes P1/P2/P3 text.
//   options[1] (slot 2, not in the option list): a comment, written after the
//     magic line. The slot holds the address of a zero-terminated text,
//     `reinterpret_cast<intptr_t>(text)`, or 0 for none; the text must outlive
//     the save call. Each line of a comment with line breaks becomes a comment
//     line of its own, so the text cannot end the comment early.
extern const FormatDescriptor kPbmFormat;
extern const FormatDescriptor kPgmFormat;
extern const FormatDescriptor kPpmFormat;

// The comment slot's value for a text.
inline intptr_t NetpbmCommentOption(const char* text) { return reinterpret_cast<intptr_t>(text); }

}  // namespace vistrel
