#include "short_run.h"

#include <absl/synchronization/mutex.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "common/escaping.h"
#include "thread_starts.h"

// Every thread start of the program, gRPC's included, is noted (see
// thread_starts.h): a static program has its calls of pthread_create
// wrapped by the linker, a dynamic one takes the place of the C library's
// for every library it loads. Sanitizers have their own in its place.
#if defined(PTZ_STATIC)
extern "C" int __real_pthread_create(pthread_t* thread,
                                     const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument);
extern "C" int __wrap_pthread_create(pthread_t* thread,
                                     const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) {
  const int result = __real_pthread_create(thread, attributes, start, argument);
  ptzctl::NoteThreadStart(result);
  return result;
}
#elif !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" int NotedPthreadCreate(pthread_t* thread,
                                  const pthread_attr_t* attributes,
                                  void* (*start)(void*), void* argument) {
  static const auto library_start = reinterpret_cast<decltype(&pthread_create)>(
      dlsym(RTLD_NEXT, "pthread_create"));
  const int result = library_start(thread, attributes, start, argument);
  ptzctl::NoteThreadStart(result);
  return result;
}
extern "C" int pthread_create(pthread_t*, const pthread_attr_t*,
                              void* (*)(void*), void*)
    __attribute__((alias("NotedPthreadCreate")));
#endif

namespace ptzctl {

namespace {

// An exception that nothing caught ends the process by SIGABRT, as it would
// anyway, but says what it was in one line, its text escaped.
[[noreturn]] void ReportUncaught() {
  const char* fixed = "ptzctl: std::terminate called\n";
  std::string told;
  try {
    if (const std::exception_ptr uncaught = std::current_exception()) {
      std::rethrow_exception(uncaught);
    }
  } catch (const std::bad_alloc&) {
    fixed = "ptzctl: out of memory\n";  // and nothing more to allocate
  } catch (const std::exception& exception) {
    told = "ptzctl: " + ptz_common::EscapeControlCharacters(exception.what()) +
           "\n";
  } catch (...) {
    fixed = "ptzctl: an exception of an unknown type\n";
  }
  const std::string_view line = told.empty() ? fixed : told;
  (void)!write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace

void PrepareShortRun() {
  std::set_terminate(ReportUncaught);
  // One arena serves a short run; gRPC's threads would each set up their
  // own (measured: -0.4 ms of wall time with no option, -0.6 ms with five).
  mallopt(M_ARENA_MAX, 1);
  // Debian builds Abseil with its debug checks, so every lock inside gRPC
  // would also feed the deadlock detector (-0.4 ms and -0.9 ms).
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
}

void EndShortRun(int status) {
  // gRPC's teardown would join its six threads first (-2.4 ms and -1.6 ms).
  std::cout.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace ptzctl
