/*
 * Drives a scanner session through one TwainConnection, which holds the loaded manager, the
 * application's identity and the chosen source. OpenTwain loads the manager, opens it and asks for
 * the default source; SelectTwainSource may replace that source; AcquireTwainImage opens and
 * enables it, then pumps messages until an image is ready or the source wants to close. CloseTwain
 * undoes these steps in reverse. Requests to the manager and the source go through Call, and the
 * flags in the connection tell which steps are still to be undone.
 */
#include "tools/twain_win.h"

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "core/packed_dib.h"
#include "tools/twain_protocol.h"

namespace vistrel {

// Allocated zeroed, so the three flags start false. Each one is set after its step is done, and
// the closing code relies on managerLoaded and sourceOpen to know what to undo.
struct TwainConnection {
  bool managerLoaded;
  bool sourceOpen;
  bool sourceKnown;
  HMODULE library;
  DSMENTRYPROC entry;
  HWND parent;
  TW_IDENTITY application;
  TW_IDENTITY source;
};

namespace {

// The application is the origin of each request. A null destination addresses the manager itself,
// &c.source the opened source.
TW_UINT16 Call(TwainConnection& c, TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 argumentType,
               TW_UINT16 message, TW_MEMREF data) {
  return c.entry(&c.application, destination, group, argumentType, message, data);
}

void CopyName(TW_STR32& target, const char (&name)[34]) {
  std::memcpy(target, name, sizeof target);
  // The caller's 34 bytes may be filled to the end, so the last one is forced to zero.
  target[sizeof target - 1] = 0;
}

void FillApplicationIdentity(TW_IDENTITY& identity, const TwainRequest& request, uint32_t flags) {
  identity = {};
  identity.Version.MajorNum = 1;
  identity.Version.MinorNum = 5;
  identity.Version.Language = TWLG_ENGLISH_USA;
  identity.Version.Country = TWCY_USA;
  identity.ProtocolMajor = 1;
  identity.ProtocolMinor = 8;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  if (flags & kTwainManufacturer) CopyName(identity.Manufacturer, request.manufacturer);
  if (flags & kTwainProductFamily) CopyName(identity.ProductFamily, request.productFamily);
  if (flags & kTwainProductName) CopyName(identity.ProductName, request.productName);
}

int32_t LoadManager(TwainConnection& c) {
  char directory[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  // A result as large as the buffer or larger is the size needed, not a length, and the buffer
  // then holds no usable path.
  if (length == 0 || length >= sizeof directory) return kErrorFileNotFound;
  const std::string path = std::string(directory) + "\\TWAIN_32.DLL";
  c.library = LoadLibraryA(path.c_str());
  if (!c.library) return kErrorFileNotFound;
  c.entry = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void*>(GetProcAddress(c.library, "DSM_Entry")));
  if (!c.entry) {
    FreeLibrary(c.library);
    return kErrorUnsupportedType;
  }
  if (Call(c, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &c.parent) != TWRC_SUCCESS) {
    FreeLibrary(c.library);
    return kErrorRead;
  }
  c.managerLoaded = true;
  return kErrorNone;
}

// Leaves the source's interface and closes it.
void CloseSource(TwainConnection& c) {
  // sourceOpen makes a second call harmless, as when CloseTwain follows an acquisition that has
  // already closed the source.
  if (!c.sourceOpen) return;
  TW_USERINTERFACE userInterface{};
  userInterface.hParent = c.parent;
  Call(c, &c.source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &userInterface);
  // Disabling is addressed to the source, closing to the manager with the source as data; the
  // interface has to be left before the source can be closed.
  Call(c, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &c.source);
  c.sourceOpen = false;
}

// Both exits of AcquireTwainImage after it disabled the parent come through here; without it the
// parent would stay closed to input.
void ReturnToParent(TwainConnection& c) {
  CloseSource(c);
  EnableWindow(c.parent, TRUE);
  SetFocus(c.parent);
}

// The native transfer: a global handle holding a packed DIB, or none. Only
// one image is taken whatever the source still has pending.
HGLOBAL TransferNatively(TwainConnection& c) {
  TW_MEMREF handle = nullptr;
  TW_PENDINGXFERS pending{};
  if (Call(c, &c.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle) != TWRC_XFERDONE) {
    Call(c, &c.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    return nullptr;
  }
  Call(c, &c.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  return static_cast<HGLOBAL>(handle);
}

// Takes over the handle and frees it on both paths, even when it cannot be locked. The image is
// built from the locked block before that, with GlobalSize as the limit for reading it.
Image* ImageFromGlobalDIB(HGLOBAL handle, int32_t& status) {
  Image* image = nullptr;
  if (const void* packed = GlobalLock(handle)) {
    image = ImageFromPackedDIB(static_cast<const uint8_t*>(packed), GlobalSize(handle));
    GlobalUnlock(handle);
  }
  GlobalFree(handle);
  if (!image) status = kErrorInvalidData;
  return image;
}

}  // namespace

// The HeapPtr frees the connection on the early returns. A missing default source sets
// request.error yet still returns the connection, and success leaves the field as it was, so the
// caller has to test the pointer and the error separately.
TwainConnection* OpenTwain(HWND parent, TwainRequest& request, uint32_t flags) {
  HeapPtr<TwainConnection> connection(AllocZeroed<TwainConnection>());
  if (!connection) {
    request.error = kErrorOutOfMemory;
    return nullptr;
  }
  TwainConnection& c = *connection;
  c.parent = parent;
  FillApplicationIdentity(c.application, request, flags);
  if (const int32_t error = LoadManager(c)) {
    request.error = error;
    return nullptr;
  }
  TW_IDENTITY identity{};
  if (Call(c, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity) != TWRC_SUCCESS)
    request.error = kErrorOtherComponentsRequired;
  c.source = identity;
  c.sourceKnown = true;
  return connection.release();
}

void CloseTwain(TwainConnection* connection) {
  if (!connection) return;
  HeapPtr<TwainConnection> owned(connection);
  TwainConnection& c = *connection;
  if (c.managerLoaded) {
    CloseSource(c);
    // The library is unloaded only after the manager agrees to close; otherwise it stays in the
    // process.
    if (Call(c, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &c.parent) == TWRC_SUCCESS) FreeLibrary(c.library);
  }
}

// Asking for the default first gives the dialog its starting source, and a failure there is
// ignored. c.source changes only on success, so a cancelled dialog keeps the earlier choice.
int32_t SelectTwainSource(TwainConnection& c) {
  TW_IDENTITY identity{};
  Call(c, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity);
  if (Call(c, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &identity) != TWRC_SUCCESS) return 0;
  c.source = identity;
  c.sourceKnown = true;
  return 1;
}

Image* AcquireTwainImage(TwainConnection& c, int32_t& status) {
  status = kErrorNone;
  if (!c.sourceKnown) {
    status = kErrorUnsupportedType;
    return nullptr;
  }
  if (c.managerLoaded && !c.sourceOpen) {
    if (Call(c, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &c.source) != TWRC_SUCCESS) {
      status = kErrorRead;
      return nullptr;
    }
    c.sourceOpen = true;
  }
  TW_USERINTERFACE userInterface{1, 1, c.parent};
  // On failure the source stays open: a further attempt skips the opening and goes straight to
  // enabling, and CloseTwain closes it otherwise.
  if (Call(c, &c.source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface) != TWRC_SUCCESS) {
    status = kErrorUnknown;
    return nullptr;
  }
  EnableWindow(c.parent, FALSE);
  MSG message;
  BOOL got;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
    TW_EVENT event{&message, MSG_NULL};
    // Each message is offered to the source before normal dispatch, since this call is also how
    // the source reports that an image is ready or that it wants to close.
    const TW_UINT16 code = Call(c, &c.source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (event.TWMessage == MSG_CLOSEDSREQ) break;
    if (event.TWMessage == MSG_XFERREADY) {
      HGLOBAL handle = TransferNatively(c);
      // The transferred handle no longer depends on the source, so the source is closed and the
      // parent usable again before the DIB is converted.
      ReturnToParent(c);
      return handle ? ImageFromGlobalDIB(handle, status) : nullptr;
    }
    if (code == TWRC_FAILURE) break;
    if (code != TWRC_DSEVENT) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // The application's own loop must still see a quit request.
  if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
  ReturnToParent(c);
  return nullptr;
}

}  // namespace vistrel
