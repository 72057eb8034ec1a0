// PageRoad: the road of one page message from the shell's script-message handler to the
// command entry, without stalling the event loop.
//
// The shell hands every message here on the event-loop thread. A small message is
// checked and parsed there at once (parse_page_message: size, UTF-8 and depth on the raw
// text first, then one parse) and goes to the entry. A large one (a PDF's bytes for a
// blocking command) is checked and parsed on a reader thread of the road's own; only
// the parsed envelope comes back to the loop, which hands it to the entry, so windows,
// tray and shortcuts keep running while tens of megabytes are read. Messages reach the
// entry in the order the page sent them: while a large one is being read, later small
// ones wait behind it.
//
// Made by the shell on the loop thread; deliver() is called only there. The poster
// queues work on the loop and returns at once. The reader's queue has a mutex of its
// own, never held while a message is parsed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/page_bridge.h"

namespace cutloom::shell {

// Messages up to this size are read on the loop: parsing them costs well under a
// millisecond, less than the two thread hops of the reader.
inline constexpr std::size_t kLoopMessageBytes = 64 * 1024;

class PageRoad {
 public:
  using Poster = std::function<void(std::function<void()>)>;

  PageRoad(CommandEntry entry, Poster post_to_loop);
  ~PageRoad();
  PageRoad(const PageRoad&) = delete;
  PageRoad& operator=(const PageRoad&) = delete;

  // Loop thread, before the first message: the entry, and the binary rooms of its commands.
  void set_entry(CommandEntry entry, BinaryRooms rooms = {}) {
    loop_->entry = std::move(entry);
    loop_->rooms = std::move(rooms);
  }

  // Loop thread. Answers a refused message at once (its check's text as a JSON string).
  void deliver(const std::string& window, std::string text, PageAnswerFn answer);

 private:
  struct Job {
    std::string window;
    std::string text;
    PageAnswerFn answer;
    BinaryRooms rooms;
  };

  // What the loop thread alone touches; shared with the work posted to the loop, which
  // may run after the road is gone.
  struct LoopSide {
    CommandEntry entry;
    BinaryRooms rooms;
    // Messages handed to the reader whose outcome has not come back.
    std::size_t in_reader = 0;
    void hand_to_entry(const std::string& window, Result<PageMessage> message, PageAnswerFn answer);
  };

  bool queue_for_reader(Job& job);
  void read_messages();

  std::shared_ptr<LoopSide> loop_;
  Poster post_to_loop_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace cutloom::shell
