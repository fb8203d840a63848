/*
 * Builds a COM server by hand, without compiler-made virtual tables. An object is one zero-filled
 * record whose leading words point to function tables; an interface pointer is the address of one
 * of those words, and the methods subtract the word's offset to get back to the record.
 * GetShellClassObject hands out a factory, whose CreateInstance fills in the tables. From there a
 * selection goes through Initialize to the menu methods, while a thumbnail goes through
 * PersistLoad, GetLocation and Extract, in that order. One module-wide count, raised and lowered
 * with factories, objects and locks, decides whether the library may unload.
 */
#include "shell/shell_extension_win.h"

#include <shlobj.h>
#include <shellapi.h>

#include <cstring>

#include "core/memory.h"
#include "shell/shell_object_win.h"
#include "shell/thumbnail_win.h"

namespace vistrel {

const CLSID kShellExtensionClass = {0x9E4BC15D, 0x57A3, 0x4241, {0x91, 0xC3, 0xE8, 0x0F, 0xDC, 0x0C, 0xB8, 0xE5}};

namespace {

// Factories, objects and server locks alive. Explorer asks DllCanUnloadNow
// from any thread while objects live on several, so every change is interlocked.
LONG moduleCount = 0;

void ModuleAcquired() { InterlockedIncrement(&moduleCount); }
void ModuleReleased() { InterlockedDecrement(&moduleCount); }

// ---- The shell-extension object ---------------------------------------------------------

template <size_t Offset>
ShellExtension& ObjectAt(void* self) {
  // Offset must be that of the field whose address the caller holds. With 8-byte pointers
  // `contextMenu` lies at offset 8, so a `self` of 0x1008 leads back to the record at 0x1000.
  return *reinterpret_cast<ShellExtension*>(static_cast<char*>(self) - Offset);
}

ShellExtension& ObjectOfInner(void* self) { return ObjectAt<offsetof(ShellExtension, inner)>(self); }

// Runs when the last reference goes. The preview window is closed first because its painting and
// its timer read the frames freed next, and the module count drops last, once the record is gone.
void DestroyObject(ShellExtension* object) {
  ClosePreview(*object);
  DestroyImage(object->preview);
  Free(object->fileNames);
  Free(object);
  ModuleReleased();
}

HRESULT STDMETHODCALLTYPE InnerQueryInterface(void* self, REFIID interfaceId, void** result) {
  if (!result) return E_POINTER;
  ShellExtension& object = ObjectOfInner(self);
  void* answer = nullptr;
  // IUnknown gets the same address as IShellExtInit, so that comparing IUnknown pointers tells
  // whether two interfaces belong to one object.
  if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IShellExtInit)) answer = &object.shellExtInit;
  else if (IsEqualIID(interfaceId, IID_IContextMenu)) answer = &object.contextMenu;
  else if (IsEqualIID(interfaceId, IID_IPersistFile)) answer = &object.persistFile;
  else if (IsEqualIID(interfaceId, IID_IExtractImage)) answer = &object.extractImage;
  *result = answer;
  if (!answer) return E_NOINTERFACE;
  // An interface that is handed out carries a reference the caller must release; a refused request
  // leaves the count alone.
  object.inner->addRef(&object.inner);
  return S_OK;
}

ULONG STDMETHODCALLTYPE InnerAddRef(void* self) {
  return static_cast<ULONG>(InterlockedIncrement(&ObjectOfInner(self).references));
}

ULONG STDMETHODCALLTYPE InnerRelease(void* self) {
  ShellExtension& object = ObjectOfInner(self);
  // Only the value returned by the decrement is used. Reading the field again could see another
  // thread's change, or memory already freed.
  const LONG left = InterlockedDecrement(&object.references);
  if (left == 0) DestroyObject(&object);
  return static_cast<ULONG>(left);
}

// The one table that touches the reference count directly; the forwarding slots reach it through
// the record's `inner` word.
constexpr UnknownSlots kInnerTable = {InnerQueryInterface, InnerAddRef, InnerRelease};

// The public tables' IUnknown slots work on the whole object.
template <size_t Offset>
HRESULT STDMETHODCALLTYPE ForwardQueryInterface(void* self, REFIID interfaceId, void** result) {
  ShellExtension& object = ObjectAt<Offset>(self);
  return object.inner->queryInterface(&object.inner, interfaceId, result);
}
template <size_t Offset>
ULONG STDMETHODCALLTYPE ForwardAddRef(void* self) {
  ShellExtension& object = ObjectAt<Offset>(self);
  return object.inner->addRef(&object.inner);
}
template <size_t Offset>
ULONG STDMETHODCALLTYPE ForwardRelease(void* self) {
  ShellExtension& object = ObjectAt<Offset>(self);
  return object.inner->release(&object.inner);
}
// Each table needs its own instance of these three functions, because `self` lies at a different
// distance from the record's start for each interface.
template <size_t Offset>
constexpr UnknownSlots kForwardingSlots = {ForwardQueryInterface<Offset>, ForwardAddRef<Offset>, ForwardRelease<Offset>};

// ---- IShellExtInit ----------------------------------------------------------------------

constexpr size_t kInitOffset = offsetof(ShellExtension, shellExtInit);

HRESULT StoreDroppedNames(ShellExtension& object, HDROP drop) {
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  // The division keeps count x 260 from wrapping around where size_t is 32 bits wide.
  if (count == 0 || count > SIZE_MAX / kShellNameSize) return S_FALSE;
  auto* names = static_cast<char*>(AllocZeroed(size_t{count} * kShellNameSize));
  if (!names) return S_FALSE;
  char* next = names;
  // The call returns the length without the NUL, so the extra 1 steps over it: after "C:\a.png", 8
  // characters, the next name starts 9 bytes on. Names are therefore packed, not spaced 260 bytes
  // apart, and a reader has to walk them from the first.
  for (UINT i = 0; i < count; ++i) next += DragQueryFileA(drop, i, next, kShellNameSize) + 1;
  // The old names are given up only now that the new block is filled, so an early return leaves
  // the previous selection whole.
  Free(object.fileNames);
  object.fileNames = names;
  object.fileCount = count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Initialize(void* self, LPCITEMIDLIST, IDataObject* data, HKEY) {
  if (!data) return E_INVALIDARG;
  // Asks for the file list as a global memory block, the form in which the handle itself serves as
  // the HDROP.
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return E_INVALIDARG;
  const HRESULT result =
      medium.tymed == TYMED_HGLOBAL && medium.hGlobal
          ? StoreDroppedNames(ObjectAt<kInitOffset>(self), static_cast<HDROP>(medium.hGlobal))
          : S_FALSE;
  // Must come after the names are copied, since it releases the block they were read from.
  ReleaseStgMedium(&medium);
  return result;
}

constexpr ShellExtInitTable kShellExtInitTable = {kForwardingSlots<kInitOffset>, Initialize};

// ---- IContextMenu3: answers only IContextMenu2 and IContextMenu3 itself ----------------

constexpr size_t kMenuOffset = offsetof(ShellExtension, contextMenu);

// Can return `self` for both interfaces because IContextMenu3 extends IContextMenu2, which extends
// IContextMenu: one table serves all three, with the later methods at its end.
HRESULT STDMETHODCALLTYPE MenuQueryInterface(void* self, REFIID interfaceId, void** result) {
  if (!result) return E_POINTER;
  if (!IsEqualIID(interfaceId, IID_IContextMenu3) && !IsEqualIID(interfaceId, IID_IContextMenu2)) {
    *result = nullptr;
    return E_NOINTERFACE;
  }
  *result = self;
  ForwardAddRef<kMenuOffset>(self);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE QueryContextMenu(void* self, HMENU menu, UINT index, UINT firstCommand, UINT, UINT flags) {
  return BuildShellMenu(ObjectAt<kMenuOffset>(self), menu, index, firstCommand, flags);
}

HRESULT STDMETHODCALLTYPE InvokeCommand(void* self, CMINVOKECOMMANDINFO* invocation) {
  return InvokeShellCommand(ObjectAt<kMenuOffset>(self), invocation);
}

// No help texts or verbs are offered.
HRESULT STDMETHODCALLTYPE GetCommandString(void*, UINT_PTR, UINT, UINT*, LPSTR, UINT) { return S_FALSE; }

HRESULT STDMETHODCALLTYPE HandleMenuMsg(void* self, UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleShellMenuMessage(ObjectAt<kMenuOffset>(self), message, wParam, lParam) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE HandleMenuMsg2(void* self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const bool handled = HandleShellMenuMessage(ObjectAt<kMenuOffset>(self), message, wParam, lParam);
  // The message's own answer goes through `result`, which the caller may leave null; the return
  // value only says whether the message was handled.
  if (result) *result = handled ? 1 : 0;
  return handled ? S_OK : S_FALSE;
}

// Its slots must stay in the order IContextMenu3 declares its methods, since callers reach them by
// position.
constexpr ContextMenu3Table kContextMenuTable = {
    {MenuQueryInterface, ForwardAddRef<kMenuOffset>, ForwardRelease<kMenuOffset>},
    QueryContextMenu, InvokeCommand, GetCommandString, HandleMenuMsg, HandleMenuMsg2};

// ---- IPersistFile: only Load is offered -----------------------------------------------

constexpr size_t kPersistOffset = offsetof(ShellExtension, persistFile);

HRESULT STDMETHODCALLTYPE PersistGetClassId(void*, CLSID*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE PersistIsDirty(void*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE PersistSave(void*, LPCOLESTR, BOOL) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE PersistSaveCompleted(void*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE PersistGetCurFile(void*, LPOLESTR*) { return E_NOTIMPL; }

// A name that does not fit the 260 bytes is refused rather than cut into another file's name.
HRESULT STDMETHODCALLTYPE PersistLoad(void* self, LPCOLESTR name, DWORD) {
  ShellExtension& object = ObjectAt<kPersistOffset>(self);
  // Cleared before anything can fail, so a refused name cannot leave the path of an earlier file
  // for Extract to use.
  object.thumbnailPath[0] = '\0';
  if (!name) return E_INVALIDARG;
  if (!WideCharToMultiByte(CP_ACP, 0, name, -1, object.thumbnailPath, sizeof object.thumbnailPath, nullptr, nullptr)) {
    // A conversion that runs out of room may already have written part of the name.
    object.thumbnailPath[0] = '\0';
    return E_INVALIDARG;
  }
  return S_OK;
}

constexpr PersistFileTable kPersistFileTable = {kForwardingSlots<kPersistOffset>, PersistGetClassId, PersistIsDirty,
                                                PersistLoad, PersistSave, PersistSaveCompleted, PersistGetCurFile};

// ---- IExtractImage -----------------------------------------------------------------------

constexpr size_t kExtractOffset = offsetof(ShellExtension, extractImage);

HRESULT STDMETHODCALLTYPE GetLocation(void* self, LPWSTR path, DWORD length, DWORD*, const SIZE* size, DWORD, DWORD*) {
  ShellExtension& object = ObjectAt<kExtractOffset>(self);
  // Extract has no size parameter and uses the one kept here. Without this call it would see 0 x 0
  // from the zero-filled record.
  if (size) object.thumbnailSize = *size;
  if (path && length) {
    const int written = MultiByteToWideChar(CP_ACP, 0, object.thumbnailPath, -1, path, static_cast<int>(length));
    // Cut to the buffer when the name is longer.
    if (!written) path[length - 1] = L'\0';
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Extract(void* self, HBITMAP* bitmap) {
  if (!bitmap) return E_POINTER;
  ShellExtension& object = ObjectAt<kExtractOffset>(self);
  HBITMAP made = MakeThumbnail(object.thumbnailPath, object.thumbnailSize.cx, object.thumbnailSize.cy);
  // No thumbnail is reported as S_FALSE, and `*bitmap` is then left as the caller had it.
  if (!made) return S_FALSE;
  *bitmap = made;
  return S_OK;
}

constexpr ExtractImageTable kExtractImageTable = {kForwardingSlots<kExtractOffset>, GetLocation, Extract};

// ---- The class factory ---------------------------------------------------------------------

struct ClassFactoryTable {
  UnknownSlots unknown;
  HRESULT(STDMETHODCALLTYPE* createInstance)(void* self, IUnknown* outer, REFIID interfaceId, void** result);
  HRESULT(STDMETHODCALLTYPE* lockServer)(void* self, BOOL lock);
};

// Laid out like any COM object: the table pointer must stay first, since the factory's address is
// itself the interface pointer.
struct ShellExtensionFactory {
  const ClassFactoryTable* table;
  LONG references;
};

HRESULT STDMETHODCALLTYPE FactoryQueryInterface(void* self, REFIID interfaceId, void** result);

ULONG STDMETHODCALLTYPE FactoryAddRef(void* self) {
  return static_cast<ULONG>(InterlockedIncrement(&static_cast<ShellExtensionFactory*>(self)->references));
}

ULONG STDMETHODCALLTYPE FactoryRelease(void* self) {
  auto* factory = static_cast<ShellExtensionFactory*>(self);
  const LONG left = InterlockedDecrement(&factory->references);
  // The factory counts towards the module on its own; objects it made hold their own share and may
  // outlive it.
  if (left == 0) {
    Free(factory);
    ModuleReleased();
  }
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CreateInstance(void*, IUnknown* outer, REFIID interfaceId, void** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  // Aggregation is refused, so an object's identity is always its own.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = AllocZeroed<ShellExtension>();
  if (!object) return E_OUTOFMEMORY;
  object->shellExtInit = &kShellExtInitTable;
  object->contextMenu = &kContextMenuTable;
  object->persistFile = &kPersistFileTable;
  object->extractImage = &kExtractImageTable;
  object->inner = &kInnerTable;
  // This first reference belongs to CreateInstance. A successful query raises the count to 2 and
  // the release below brings it to 1, the caller's. A failed query leaves 1, and the release
  // destroys the object and takes back the module count.
  object->references = 1;
  ModuleAcquired();
  const HRESULT answer = object->inner->queryInterface(&object->inner, interfaceId, result);
  object->inner->release(&object->inner);
  return answer;
}

HRESULT STDMETHODCALLTYPE LockServer(void*, BOOL lock) {
  // Locks share the count with objects, so each lock needs one matching unlock.
  if (lock) ModuleAcquired();
  else ModuleReleased();
  return S_OK;
}

constexpr ClassFactoryTable kFactoryTable = {{FactoryQueryInterface, FactoryAddRef, FactoryRelease}, CreateInstance,
                                             LockServer};

HRESULT STDMETHODCALLTYPE FactoryQueryInterface(void* self, REFIID interfaceId, void** result) {
  if (!result) return E_POINTER;
  if (!IsEqualIID(interfaceId, IID_IUnknown) && !IsEqualIID(interfaceId, IID_IClassFactory)) {
    *result = nullptr;
    return E_NOINTERFACE;
  }
  *result = self;
  FactoryAddRef(self);
  return S_OK;
}

}  // namespace

HRESULT GetShellClassObject(REFCLSID classId, REFIID interfaceId, void** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (!IsEqualCLSID(classId, kShellExtensionClass)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = AllocZeroed<ShellExtensionFactory>();
  if (!factory) return E_OUTOFMEMORY;
  factory->table = &kFactoryTable;
  factory->references = 1;
  ModuleAcquired();
  // The same pattern as in CreateInstance: the query adds the caller's reference, and the release
  // drops the local one or frees the factory if the interface was refused.
  const HRESULT answer = FactoryQueryInterface(factory, interfaceId, result);
  FactoryRelease(factory);
  return answer;
}

// Exchanging 0 for 0 changes nothing and serves as an interlocked read.
HRESULT CanUnloadShellServer() { return InterlockedCompareExchange(&moduleCount, 0, 0) != 0 ? S_FALSE : S_OK; }

}  // namespace vistrel
