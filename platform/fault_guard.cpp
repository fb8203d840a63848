/*
 * Runs a callback so that a processor fault inside it makes RunGuarded return false instead of
 * ending the process. Each call puts a frame with a jump target on a per-thread chain, and the
 * exception or signal handler jumps to the innermost one. The handler is installed by the first
 * guarded call and removed by StopFaultGuard. The jump runs no destructors, so whatever the
 * faulting code held stays held.
 */
#include "platform/platform.h"

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <csetjmp>
#include <csignal>
#endif

namespace vistrel::platform {

namespace {

std::atomic<bool> guardEnabled{true};

}  // namespace

// RunGuarded reads this once on entry, so a change affects later calls and not one already
// running.
void SetFaultGuardEnabled(bool enabled) { guardEnabled = enabled; }

#ifdef _WIN32

namespace {

// __builtin_setjmp keeps only the frame and stack pointers and the resume
// address, so jumping back needs no unwind information from the faulting code.
struct GuardFrame {
  // Five pointers is the buffer size __builtin_setjmp requires.
  void* jump[5];
  // The guard that was active when this one began, or null; it becomes current again when this one
  // ends.
  GuardFrame* outer;
};

// Per thread, so a fault can only land in a guard entered by the thread that faulted.
thread_local GuardFrame* currentFrame = nullptr;

// Needs a current frame, which OnException checks before sending a thread here. The builtin
// accepts only 1 as its second argument.
[[noreturn]] void LandAfterFault() { __builtin_longjmp(currentFrame->jump, 1); }

// Other codes, such as those of C++ exceptions and debugger breakpoints, are left to their usual
// handlers.
bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

// The faulting thread resumes in LandAfterFault, as if the faulting
// instruction had called it, and jumps from there to the guard's frame.
LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  if (!currentFrame || !IsProcessorFault(pointers->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* context = pointers->ContextRecord;
#ifdef _WIN64
  // On entry to a function the stack pointer is 8 below a multiple of 16, because the call has
  // pushed a return address. 0x1238 is rounded down to 0x1230 and becomes 0x1228.
  context->Rsp = (context->Rsp & ~static_cast<DWORD64>(15)) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&LandAfterFault);
#else
  // The same with a 4-byte return address: 0x1238 becomes 0x122C.
  context->Esp = (context->Esp & ~static_cast<DWORD>(15)) - 4;
  context->Eip = reinterpret_cast<DWORD>(&LandAfterFault);
#endif
  // The jump happens only after the system has finished dispatching and resumed the thread with
  // the edited registers, not from inside this handler.
  return EXCEPTION_CONTINUE_EXECUTION;
}

std::mutex handlerMutex;
std::atomic<void*> handler{nullptr};

void InstallHandler() {
  // A quick look without the lock for the usual case; the second look under it keeps two threads
  // from both installing.
  if (handler.load(std::memory_order_acquire)) return;
  std::lock_guard lock(handlerMutex);
  // The 1 places this handler ahead of the vectored handlers already registered.
  if (!handler.load(std::memory_order_relaxed)) handler.store(AddVectoredExceptionHandler(1, OnException));
}

}  // namespace

// Returns true when `body` ran to its end and false when a fault cut it short. Calls may nest: a
// fault ends only the innermost.
bool RunGuarded(void (*body)(void*), void* context) {
  if (!guardEnabled) {
    body(context);
    return true;
  }
  InstallHandler();
  GuardFrame frame{};
  frame.outer = currentFrame;
  // Gives 0 when first passed and 1 when LandAfterFault jumps back. The buffer is valid only while
  // this function is active, which is why `body` is called from here.
  if (__builtin_setjmp(frame.jump)) {
    currentFrame = frame.outer;
    return false;
  }
  currentFrame = &frame;
  body(context);
  currentFrame = frame.outer;
  return true;
}

void StopFaultGuard() {
  std::lock_guard lock(handlerMutex);
  // The exchange leaves null behind, so a second stop does nothing and a later RunGuarded installs
  // the handler afresh.
  if (void* installed = handler.exchange(nullptr)) RemoveVectoredExceptionHandler(installed);
}

#else

namespace {

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
};

thread_local GuardFrame* currentFrame = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Entry i belongs to kFaultSignals[i]; OnFault and StopFaultGuard restore from it.
struct sigaction previousActions[sizeof(kFaultSignals) / sizeof(kFaultSignals[0])];

// A stack overflow inside guarded code needs a stack to run the handler on.
struct AlternateStack {
  // Stays null unless this object's own stack is in use, so the destructor leaves a stack set by
  // others alone.
  void* memory = nullptr;
  AlternateStack() {
    stack_t existing{};
    // A thread that already has an alternate stack keeps it.
    if (sigaltstack(nullptr, &existing) == 0 && !(existing.ss_flags & SS_DISABLE)) return;
    constexpr size_t kSize = 64 * 1024;
    memory = HeapAllocate(kSize);
    if (!memory) return;
    stack_t mine{};
    mine.ss_sp = memory;
    mine.ss_size = kSize;
    if (sigaltstack(&mine, nullptr) != 0) {
      HeapRelease(memory);
      memory = nullptr;
    }
  }
  ~AlternateStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Has to come before the release, or the system could run a handler on freed memory.
    sigaltstack(&off, nullptr);
    HeapRelease(memory);
  }
};

void OnFault(int signal, siginfo_t*, void*) {
  // Does not return: control continues at the sigsetjmp in the innermost RunGuarded.
  if (GuardFrame* frame = currentFrame) siglongjmp(frame->jump, 1);
  // Not a guarded fault: hand the signal back to whoever had it before. The
  // faulting instruction runs again and meets that handler.
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i)
    if (kFaultSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
}

std::mutex handlerMutex;
std::atomic<bool> installed{false};

void InstallHandlers() {
  if (installed.load(std::memory_order_acquire)) return;
  std::lock_guard lock(handlerMutex);
  if (installed.load(std::memory_order_relaxed)) return;
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  // SA_ONSTACK runs the handler on the alternate stack, which a stack overflow needs, and
  // SA_NODEFER keeps the signal unblocked meanwhile.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i)
    sigaction(kFaultSignals[i], &action, &previousActions[i]);
  // Set last, so a thread that sees true without the lock also finds the handlers and saved
  // actions in place.
  installed.store(true, std::memory_order_release);
}

}  // namespace

bool RunGuarded(void (*body)(void*), void* context) {
  if (!guardEnabled) {
    body(context);
    return true;
  }
  InstallHandlers();
  // Built on a thread's first guarded call, before `body` can overflow the stack, and kept until
  // the thread ends.
  thread_local AlternateStack alternateStack;
  GuardFrame frame;
  frame.outer = currentFrame;
  // The 1 saves the signal mask as well, and the jump back restores it.
  if (sigsetjmp(frame.jump, 1)) {
    currentFrame = frame.outer;
    return false;
  }
  currentFrame = &frame;
  body(context);
  currentFrame = frame.outer;
  return true;
}

void StopFaultGuard() {
  std::lock_guard lock(handlerMutex);
  // Without an installation there are no saved actions to put back.
  if (!installed.exchange(false)) return;
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i)
    sigaction(kFaultSignals[i], &previousActions[i], nullptr);
}

#endif

}  // namespace vistrel::platform
