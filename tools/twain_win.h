// Taking one image from a scanner or camera through the system's TWAIN data
// source manager (TWAIN_32.DLL of the Windows directory). A connection lives for one command: the manager is
// loaded when it opens and unloaded when it closes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/image.h"

namespace vistrel {

// What the caller names itself to the manager, and the error the
// connection functions leave.
struct TwainRequest {
  char manufacturer[34];
  char productFamily[34];
  char productName[34];
  int32_t error;
};

// Which of the request's strings go into the application identity.
enum TwainRequestFlags : uint32_t {
  kTwainManufacturer = 1,
  kTwainProductFamily = 2,
  kTwainProductName = 4,
};

struct TwainConnection;

// The manager loaded and opened with `parent` as its window, the default
// source looked up (none: error 11, the connection is still made). None with
// the request's error set when the manager cannot be used.
TwainConnection* OpenTwain(HWND parent, TwainRequest& request, uint32_t flags);
// Disables and closes the source if open, closes the manager, frees the connection.
void CloseTwain(TwainConnection* connection);
// The manager's source dialog; non-zero when the user chose a source.
int32_t SelectTwainSource(TwainConnection& connection);
// Opens and enables the source with its own interface, runs the messages
// until it delivers an image or is closed, and takes one image natively.
// None with `status` = the error (0 when the user cancelled).
Image* AcquireTwainImage(TwainConnection& connection, int32_t& status);

}  // namespace vistrel
