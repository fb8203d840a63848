// The test data source manager (built as TWAIN_32.DLL): what a test tells it
// to play and what it recorded of the calls it received.
#pragma once

#include <windows.h>

#include "tools/twain_protocol.h"

namespace vistrel::test {

// How the manager's one source ("Test Scanner") behaves.
enum class ScannerScene : int {
  kDeliver,     // one native DIB
  kCancel,      // the user closes its interface
  kSeveral,     // one DIB with two more pending
  kNoDefault,   // as kDeliver, but no default source until the user selects one
  kUnreadable,  // a transfer whose block is no DIB
  kFailing,     // a transfer that fails
};

// What the manager saw besides the call sequence.
struct ScannerFacts {
  TW_IDENTITY application;     // as given to MSG_OPENDSM
  HWND openParent;             // the window of MSG_OPENDSM
  HWND closeParent;            // the window of MSG_CLOSEDSM
  TW_USERINTERFACE enabled;    // the record of MSG_ENABLEDS
  BOOL parentEnabledInEvent;   // the parent's state when the source's event arrived
  char openedSource[34];       // the ProductName given to MSG_OPENDS
};

// The DIB the source delivers: kScanWidth x kScanHeight, 24 bits.
constexpr int kScanWidth = 4;
constexpr int kScanHeight = 3;
inline COLORREF ScanColor(int x, int y) {
  return RGB(40 * x + 10, 70 * y + 20, 200 - 9 * x * y);
}

using PlayScannerProc = void (*)(ScannerScene scene);
// The calls so far, one line each ("DSM CONTROL/PARENT/OPENDSM"; "DS" when
// the destination is the source).
using ScannerCallsProc = const char* (*)();
using ScannerFactsProc = const ScannerFacts* (*)();

}  // namespace vistrel::test
