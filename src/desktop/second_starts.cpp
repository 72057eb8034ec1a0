#include "desktop/second_starts.h"

#include "desktop/window_rules.h"

namespace cutloom::desktop {

void SecondStarts::arrive(platform::SecondStart start) {
  std::lock_guard lock(mutex_);
  if (app_ == nullptr) {
    waiting_.push_back(std::move(start));
  } else {
    post(std::move(start));
  }
}

void SecondStarts::attach(shell::App& app) {
  std::lock_guard lock(mutex_);
  app_ = &app;
  for (auto& start : waiting_) post(std::move(start));
  waiting_.clear();
}

void SecondStarts::post(platform::SecondStart start) {
  shell::App* app = app_;
  app_->post_to_loop([app, start = std::move(start)] {
    on_second_instance(*app, start.arguments, start.working_directory);
  });
}

}  // namespace cutloom::desktop
