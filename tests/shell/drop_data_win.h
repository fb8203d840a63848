// A data object that offers files as Explorer hands a selection to a shell
// extension: CF_HDROP in global memory. Shared by tests and benchmarks.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vistrel::test {

// What Explorer hands Initialize: the selection as CF_HDROP in global memory.
class DropData final : public IDataObject {
 public:
  // With `offersNames` false the object refuses each request for data, like a selection that has
  // no file names.
  explicit DropData(std::vector<std::string> files, bool offersNames = true)
      : files_(std::move(files)), offersNames_(offersNames) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** result) override {
    // Both accepted interfaces share one pointer, since IDataObject derives from IUnknown. Any
    // other request has to null the result as well as fail.
    if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, IID_IDataObject)) {
      *result = nullptr;
      return E_NOINTERFACE;
    }
    *result = this;
    return S_OK;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // The counts are constants and nothing is ever deleted, so the owner must keep the object alive
  // as long as somebody uses it.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // `tymed` is a set of flags: a caller may accept several media, and global memory only has to
    // be among them.
    if (!offersNames_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    // Each name takes its length plus a null, and one more null ends the list. For "C:\\a.bmp"
    // that is 20 + 1 + 9 = 30 bytes.
    size_t bytes = sizeof(DROPFILES) + 1;
    for (const std::string& file : files_) bytes += file.size() + 1;
    // The zero fill supplies the final null and leaves fWide at 0, which marks the names as ANSI
    // text.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    char* names = reinterpret_cast<char*>(drop + 1);
    for (const std::string& file : files_) {
      std::memcpy(names, file.c_str(), file.size() + 1);
      names += file.size() + 1;
    }
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // Without a release object the receiver owns the memory and frees it, as ReleaseStgMedium
    // does.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::vector<std::string> files_;
  bool offersNames_;
};

}  // namespace vistrel::test
