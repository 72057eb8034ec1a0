#include "shell/page_road.h"

#include <system_error>

namespace cutloom::shell {

PageRoad::PageRoad(CommandEntry entry, Poster post_to_loop)
    : loop_(std::make_shared<LoopSide>(LoopSide{std::move(entry), {}, 0})),
      post_to_loop_(std::move(post_to_loop)) {}

PageRoad::~PageRoad() {
  {
    // Set under the mutex, the flag cannot slip in between the reader's check and its sleep, which
    // would lose the wake-up and hang the join.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (reader_.joinable()) reader_.join();
  // Every call is answered once, also when the shell goes before its message was read.
  for (auto& job : jobs_) job.answer(false, nlohmann::json("the shell is ending").dump());
}

void PageRoad::LoopSide::hand_to_entry(const std::string& window, Result<PageMessage> message,
                                       PageAnswerFn answer) {
  if (!message) return answer(false, nlohmann::json(message.error()).dump());
  if (!entry) {
    return answer(false, nlohmann::json("Command " + message->command + " not found").dump());
  }
  entry(window, message->command, std::move(message->arguments), std::move(answer));
}

void PageRoad::deliver(const std::string& window, std::string text, PageAnswerFn answer) {
  if (text.size() > kLoopMessageBytes || loop_->in_reader > 0) {
    Job job{window, std::move(text), std::move(answer), loop_->rooms};
    if (queue_for_reader(job)) {
      ++loop_->in_reader;
      return;
    }
    // No reader thread to be had: the message is read here rather than lost.
    text = std::move(job.text);
    answer = std::move(job.answer);
  }
  loop_->hand_to_entry(window, parse_page_message(text, loop_->rooms), std::move(answer));
}

bool PageRoad::queue_for_reader(Job& job) {
  std::lock_guard lock(mutex_);
  if (!reader_.joinable()) {
    try {
      reader_ = std::thread([this] { read_messages(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  wake_.notify_one();
  return true;
}

void PageRoad::read_messages() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    auto message = std::make_shared<Result<PageMessage>>(parse_page_message(job.text, job.rooms));
    job.text = std::string();  // the raw text goes here, off the loop, as well
    post_to_loop_([loop = loop_, window = std::move(job.window), message,
                   answer = std::move(job.answer)]() mutable {
      --loop->in_reader;
      loop->hand_to_entry(window, std::move(*message), std::move(answer));
    });
    lock.lock();
  }
}

}  // namespace cutloom::shell
