// Conventions of the records and routines that cross module boundaries:
// plug-ins, the lister and packer, external format modules.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define VT_CALL __stdcall
#else
#define VT_CALL
#endif

#ifdef _WIN32
#define VT_EXPORT extern "C" __declspec(dllexport)
#else
#define VT_EXPORT extern "C" __attribute__((visibility("default")))
#endif
