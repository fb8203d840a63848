// The record behind the shell extension's interfaces, shared by the COM
// plumbing, the context menu and its commands. Each interface pointer is the
// address of one of the table words at the record's start; the first one is
// also the object's identity. Windows only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdint>

#include "core/image.h"
#include "core/render_win.h"

namespace vistrel {

struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(void* self, REFIID interfaceId, void** result);
  ULONG(STDMETHODCALLTYPE* addRef)(void* self);
  ULONG(STDMETHODCALLTYPE* release)(void* self);
};

struct ShellExtInitTable {
  UnknownSlots unknown;
  HRESULT(STDMETHODCALLTYPE* initialize)(void* self, LPCITEMIDLIST folder, IDataObject* data, HKEY programKey);
};

struct ContextMenu3Table {
  UnknownSlots unknown;
  HRESULT(STDMETHODCALLTYPE* queryContextMenu)(void* self, HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                                               UINT flags);
  HRESULT(STDMETHODCALLTYPE* invokeCommand)(void* self, CMINVOKECOMMANDINFO* invocation);
  HRESULT(STDMETHODCALLTYPE* getCommandString)(void* self, UINT_PTR command, UINT type, UINT* reserved, LPSTR text,
                                               UINT size);
  HRESULT(STDMETHODCALLTYPE* handleMenuMsg)(void* self, UINT message, WPARAM wParam, LPARAM lParam);
  HRESULT(STDMETHODCALLTYPE* handleMenuMsg2)(void* self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct PersistFileTable {
  UnknownSlots unknown;
  HRESULT(STDMETHODCALLTYPE* getClassId)(void* self, CLSID* classId);
  HRESULT(STDMETHODCALLTYPE* isDirty)(void* self);
  HRESULT(STDMETHODCALLTYPE* load)(void* self, LPCOLESTR name, DWORD mode);
  HRESULT(STDMETHODCALLTYPE* save)(void* self, LPCOLESTR name, BOOL remember);
  HRESULT(STDMETHODCALLTYPE* saveCompleted)(void* self, LPCOLESTR name);
  HRESULT(STDMETHODCALLTYPE* getCurFile)(void* self, LPOLESTR* name);
};

struct ExtractImageTable {
  UnknownSlots unknown;
  HRESULT(STDMETHODCALLTYPE* getLocation)(void* self, LPWSTR path, DWORD length, DWORD* priority, const SIZE* size,
                                          DWORD colorDepth, DWORD* flags);
  HRESULT(STDMETHODCALLTYPE* extract)(void* self, HBITMAP* bitmap);
};

constexpr size_t kShellNameSize = 260;

// Allocated zero-filled from the core's heap; every field in this order.
struct ShellExtension {
  const ShellExtInitTable* shellExtInit;
  const ContextMenu3Table* contextMenu;
  const PersistFileTable* persistFile;
  const ExtractImageTable* extractImage;
  const UnknownSlots* inner;
  LONG references;
  UINT fileCount;
  char* fileNames;  // fileCount x 260 bytes: the names one after the other, each ended by a NUL
  Image* preview;   // all frames of the first page of the first file, owned
  Image* frame;     // of `preview`, shown in the preview window
  HWND previewWindow;
  DeviceBitmap* transparentFrame;  // the preview's drawing of a transparent frame, owned
  struct {
    int32_t left, top, width, height;  // width and height include the 1-pixel border
  } previewRect;
  RECT previewClient;
  HMENU menu;
  UINT firstCommand;
  char thumbnailPath[kShellNameSize];
  SIZE thumbnailSize;
};

// The first selected file; none when nothing is selected.
inline const char* FirstSelectedFile(const ShellExtension& object) {
  return object.fileCount ? object.fileNames : nullptr;
}

// ---- The context menu (shell_menu_win.cpp) ---------------------------------------------

HRESULT BuildShellMenu(ShellExtension& object, HMENU menu, UINT index, UINT firstCommand, UINT flags);
// True when the message was a measure or draw request of the preview item.
bool HandleShellMenuMessage(ShellExtension& object, UINT message, WPARAM wParam, LPARAM lParam);
// Destroys the preview window and the drawing of transparent frames.
void ClosePreview(ShellExtension& object);

// ---- Commands (shell_commands_win.cpp) ---------------------------------------------------

HRESULT InvokeShellCommand(ShellExtension& object, const CMINVOKECOMMANDINFO* invocation);

}  // namespace vistrel
