/* Preloaded into the program by the desktop suite: the system refuses one thread. The
 * Nth thread (counted from 0) that the C++ library's std::thread starts gets EAGAIN, as
 * when the process has hit its limit; every other thread starts as usual. N comes from
 * CUTLOOM_REFUSE_STD_THREAD. Threads of GLib, WebKit and the rest start through their
 * own routines and are never refused. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int std_threads = 0;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static create_fn real = NULL;
  if (real == NULL) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char* refused = getenv("CUTLOOM_REFUSE_STD_THREAD");
  Dl_info info;
  if (refused != NULL && dladdr((void*)start, &info) && info.dli_fname != NULL &&
      strstr(info.dli_fname, "libstdc++") != NULL) {
    if (__atomic_fetch_add(&std_threads, 1, __ATOMIC_SEQ_CST) == atoi(refused)) return EAGAIN;
  }
  return real(thread, attributes, start, argument);
}
