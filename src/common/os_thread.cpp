/*
 * Passes the work to pthread_create as a heap pointer that changes owner: the creator holds it
 * until the thread has started, then run frees it when the work ends. Destroying a joinable
 * OsThread waits for its work.
 */
#include "common/os_thread.h"

#include <cstring>
#include <memory>

namespace cutloom {

namespace {

void* run(void* data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return nullptr;
}

Result<pthread_t> create(std::function<void()> work, bool detached) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, run, owned.get());
  pthread_attr_destroy(&attributes);
  // On this path the work was not handed over, and `owned` frees it.
  if (error != 0)
    return fail(std::string("a thread could not be started: ") + std::strerror(error));
  (void)owned.release();  // the thread owns it now
  return thread;
}

}  // namespace

Result<OsThread> OsThread::start(std::function<void()> work) {
  auto thread = CUTLOOM_TRY(create(std::move(work), false));
  return OsThread(thread);
}

Status OsThread::start_detached(std::function<void()> work) {
  CUTLOOM_TRY(create(std::move(work), true));
  return ok();
}

void OsThread::join() {
  // The handle is cleared as it is joined, so a second join, or the destructor's, does nothing.
  if (thread_) pthread_join(*std::exchange(thread_, std::nullopt), nullptr);
}

}  // namespace cutloom
