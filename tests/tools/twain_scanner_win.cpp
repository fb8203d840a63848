// A data source manager with one scanner, for the scanning tests: it records
// every DSM_Entry call and answers as a manager and its source would. Of the
// messages given to the source only the source's own event is recorded.
#include "tests/tools/twain_scanner_win.h"

#include <cstdio>
#include <cstring>

using namespace vistrel;
using namespace vistrel::test;

namespace {

constexpr char kSourceName[] = "Test Scanner";

ScannerScene scene = ScannerScene::kDeliver;
bool defaultChosen = true;
char calls[8192];
ScannerFacts facts;

const char* GroupName(TW_UINT32 group) { return group == DG_IMAGE ? "IMAGE" : group == DG_CONTROL ? "CONTROL" : "?"; }

const char* ArgumentName(TW_UINT16 argument) {
  switch (argument) {
    case DAT_EVENT: return "EVENT";
    case DAT_IDENTITY: return "IDENTITY";
    case DAT_PARENT: return "PARENT";
    case DAT_PENDINGXFERS: return "PENDINGXFERS";
    case DAT_USERINTERFACE: return "USERINTERFACE";
    case DAT_IMAGENATIVEXFER: return "IMAGENATIVEXFER";
    default: return "?";
  }
}

const char* MessageName(TW_UINT16 message) {
  switch (message) {
    case MSG_GET: return "GET";
    case MSG_GETDEFAULT: return "GETDEFAULT";
    case MSG_RESET: return "RESET";
    case MSG_OPENDSM: return "OPENDSM";
    case MSG_CLOSEDSM: return "CLOSEDSM";
    case MSG_OPENDS: return "OPENDS";
    case MSG_CLOSEDS: return "CLOSEDS";
    case MSG_USERSELECT: return "USERSELECT";
    case MSG_DISABLEDS: return "DISABLEDS";
    case MSG_ENABLEDS: return "ENABLEDS";
    case MSG_PROCESSEVENT: return "PROCESSEVENT";
    case MSG_ENDXFER: return "ENDXFER";
    default: return "?";
  }
}

void Record(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message) {
  const size_t used = std::strlen(calls);
  std::snprintf(calls + used, sizeof calls - used, "%s %s/%s/%s\n", destination ? "DS" : "DSM", GroupName(group),
                ArgumentName(argument), MessageName(message));
}

UINT SourceEvent() { return RegisterWindowMessageA("VistrelTestScannerEvent"); }

void FillSource(TW_IDENTITY& identity) {
  identity = {};
  identity.Id = 2;
  identity.ProtocolMajor = 1;
  identity.ProtocolMinor = 8;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::strcpy(identity.ProductName, kSourceName);
}

HGLOBAL ScannedDib() {
  const int stride = (kScanWidth * 3 + 3) & ~3;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + stride * kScanHeight);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(handle));
  *header = {};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = kScanWidth;
  header->biHeight = kScanHeight;  // bottom-up
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biSizeImage = stride * kScanHeight;
  auto* pixels = reinterpret_cast<BYTE*>(header + 1);
  for (int y = 0; y < kScanHeight; ++y) {
    BYTE* row = pixels + (kScanHeight - 1 - y) * stride;
    for (int x = 0; x < kScanWidth; ++x) {
      const COLORREF color = ScanColor(x, y);
      row[3 * x] = GetBValue(color);
      row[3 * x + 1] = GetGValue(color);
      row[3 * x + 2] = GetRValue(color);
    }
  }
  GlobalUnlock(handle);
  return handle;
}

TW_UINT16 ManagerCall(TW_IDENTITY* origin, TW_UINT16 message, TW_MEMREF data) {
  auto* identity = static_cast<TW_IDENTITY*>(data);
  switch (message) {
    case MSG_OPENDSM:
      facts.application = *origin;
      facts.openParent = *static_cast<HWND*>(data);
      origin->Id = 1;
      return TWRC_SUCCESS;
    case MSG_CLOSEDSM:
      facts.closeParent = *static_cast<HWND*>(data);
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      if (!defaultChosen) return TWRC_FAILURE;
      FillSource(*identity);
      return TWRC_SUCCESS;
    case MSG_USERSELECT:
      FillSource(*identity);
      defaultChosen = true;
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      std::memcpy(facts.openedSource, identity->ProductName, sizeof facts.openedSource);
      // An empty name opens the first source, as managers do.
      if (identity->ProductName[0] && std::strcmp(identity->ProductName, kSourceName) != 0) return TWRC_FAILURE;
      FillSource(*identity);
      return TWRC_SUCCESS;
    case MSG_CLOSEDS: return TWRC_SUCCESS;
    default: return TWRC_FAILURE;
  }
}

TW_UINT16 SourceCall(TW_UINT16 message, TW_MEMREF data) {
  switch (message) {
    case MSG_ENABLEDS: {
      facts.enabled = *static_cast<TW_USERINTERFACE*>(data);
      PostMessageA(static_cast<HWND>(facts.enabled.hParent), SourceEvent(), 0, 0);
      return TWRC_SUCCESS;
    }
    case MSG_DISABLEDS: return TWRC_SUCCESS;
    case MSG_GET:
      if (scene == ScannerScene::kFailing) return TWRC_FAILURE;
      *static_cast<TW_MEMREF*>(data) = scene == ScannerScene::kUnreadable ? GlobalAlloc(GHND, 16) : ScannedDib();
      return TWRC_XFERDONE;
    case MSG_ENDXFER:
      static_cast<TW_PENDINGXFERS*>(data)->Count = scene == ScannerScene::kSeveral ? 2 : 0;
      return TWRC_SUCCESS;
    case MSG_RESET:
      static_cast<TW_PENDINGXFERS*>(data)->Count = 0;
      return TWRC_SUCCESS;
    default: return TWRC_FAILURE;
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) TW_UINT16 WINAPI DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 group,
                                                 TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data) {
  if (!origin) return TWRC_FAILURE;
  if (message == MSG_PROCESSEVENT) {
    auto* event = static_cast<TW_EVENT*>(data);
    const MSG* pending = static_cast<const MSG*>(event->pEvent);
    if (pending->message != SourceEvent()) return TWRC_NOTDSEVENT;
    Record(destination, group, argument, message);
    facts.parentEnabledInEvent = IsWindowEnabled(static_cast<HWND>(facts.enabled.hParent));
    event->TWMessage = scene == ScannerScene::kCancel ? MSG_CLOSEDSREQ : MSG_XFERREADY;
    return TWRC_DSEVENT;
  }
  Record(destination, group, argument, message);
  if (!destination) return ManagerCall(origin, message, data);
  if (std::strcmp(destination->ProductName, kSourceName) != 0) return TWRC_FAILURE;
  return SourceCall(message, data);
}

__declspec(dllexport) void PlayScanner(ScannerScene played) {
  scene = played;
  defaultChosen = played != ScannerScene::kNoDefault;
  calls[0] = 0;
  facts = {};
}

__declspec(dllexport) const char* ScannerCalls() { return calls; }

__declspec(dllexport) const ScannerFacts* ScannerFactsSeen() { return &facts; }

}
