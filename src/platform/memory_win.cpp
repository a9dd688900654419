#include <windows.h>

#include "platform/memory.h"

size_t large_page_minimum;

// Large pages are locked in memory, which needs this privilege enabled in
// the process token. The account may not hold it at all; then the
// adjustment "succeeds" without assigning it.
static bool enable_lock_memory_privilege() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
    return false;
  TOKEN_PRIVILEGES tp = {};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool ok = LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &tp.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

bool large_pages_supported() {
  typedef SIZE_T(WINAPI * GetLargePageMinimum_t)();
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  FARPROC p = k32 ? GetProcAddress(k32, "GetLargePageMinimum") : nullptr;
  auto get_minimum = reinterpret_cast<GetLargePageMinimum_t>(reinterpret_cast<void (*)()>(p));
  size_t minimum = get_minimum ? get_minimum() : 0;
  large_page_minimum = minimum && enable_lock_memory_privilege() ? minimum : 0;
  return large_page_minimum != 0;
}

void *mem_alloc(size_t size) {
  void *p = size ? VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) : nullptr;
  if (p)
    commit_pages(p, size);
  return p;
}

bool fits_in_memory(size_t size) {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  // What is free now: committing beyond it would page the table out.
  return !GlobalMemoryStatusEx(&status) || size <= status.ullAvailPhys;
}

void mem_free(void *p, size_t) {
  if (p)
    VirtualFree(p, 0, MEM_RELEASE);
}

void *large_page_alloc(size_t size, size_t *mapped) {
  if (!large_page_minimum || !size)
    return nullptr;
  size_t len = (size + large_page_minimum - 1) / large_page_minimum * large_page_minimum;
  void *p = VirtualAlloc(nullptr, len, MEM_LARGE_PAGES | MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p)
    *mapped = len;
  return p;
}
