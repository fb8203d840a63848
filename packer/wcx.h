// The records, codes and routine types of the file managers' packer plug-in
// interface (WCX), as the interface's public documentation describes them.
#pragma once

#include <cstdint>

#include "core/abi.h"

namespace vistrel::wcx {

// Filled by the host, except that OpenArchive answers through `openResult`. Member order and types
// are the binary interface with the host and must not change.
struct OpenArchiveData {
  char* arcName;
  int32_t openMode;
  int32_t openResult;
  char* cmtBuf;
  int32_t cmtBufSize;
  int32_t cmtSize;
  int32_t cmtState;
};

// Written by ReadHeader for one entry. Each name array holds 259 characters and a terminator.
struct HeaderData {
  char arcName[260];
  char fileName[260];
  int32_t flags;
  int32_t packSize;
  int32_t unpSize;
  int32_t hostOs;
  int32_t fileCrc;
  int32_t fileTime;
  int32_t unpVer;
  int32_t method;
  int32_t fileAttr;
  char* cmtBuf;
  int32_t cmtBufSize;
  int32_t cmtSize;
  int32_t cmtState;
};

struct PackDefaultParams {
  int32_t size;
  uint32_t interfaceVersionLow;
  uint32_t interfaceVersionHigh;
  char defaultIniName[260];
};

using ProcessDataProc = int32_t(VT_CALL*)(char* fileName, int32_t size);
using ChangeVolProc = int32_t(VT_CALL*)(char* arcName, int32_t mode);

enum OpenMode : int32_t { kOpenList = 0, kOpenExtract = 1 };

// ProcessFile writes a file only for kExtract; the other two merely move it to the next entry.
enum Operation : int32_t { kSkip = 0, kTest = 1, kExtract = 2 };

// Success is a plain 0 and has no name here.
enum Error : int32_t {
  kEndArchive = 10,
  kNoMemory = 11,
  kBadData = 12,
  kUnknownFormat = 14,
  kAborted = 21,
  kNoFiles = 22,
};

// Single bits, joined with | in GetPackerCaps.
enum Capabilities : int32_t {
  kCapsNew = 0x01,
  kCapsModify = 0x02,
  kCapsMultiple = 0x04,
  kCapsByContent = 0x40,
  kCapsHide = 0x100,
};

// The DOS "archive" attribute bit, set on every listed frame.
constexpr int32_t kAttributeArchive = 0x20;

}  // namespace vistrel::wcx
