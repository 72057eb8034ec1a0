#include "shell/page_road.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace cutloom::shell {
namespace {

using namespace std::chrono_literals;

// The test thread plays the event loop: posted work waits here until it is run.
class FakeLoop {
 public:
  PageRoad::Poster poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(fn));
      changed_.notify_all();
    };
  }
  // Runs posted work until `done` holds or two seconds have passed.
  bool run_until(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, give_up, [&] { return !queued_.empty(); })) return false;
      auto fn = std::move(queued_.front());
      queued_.pop_front();
      lock.unlock();
      fn();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queued_;
};

struct Seen {
  std::string command;
  nlohmann::json arguments;
};

struct Fixture {
  FakeLoop loop;
  std::vector<Seen> seen;
  std::vector<std::string> answers;
  CommandEntry entry() {
    return [this](const std::string&, const std::string& command,
                  std::shared_ptr<const nlohmann::json> arguments, PageAnswerFn answer) {
      seen.push_back({command, *arguments});
      answer(true, "null");
    };
  }
  PageRoad road{entry(), loop.poster()};
  PageAnswerFn answer() {
    return [this](bool, std::string json) { answers.push_back(std::move(json)); };
  }
};

std::string message(const std::string& command, const std::string& payload) {
  return nlohmann::json{{"cmd", command}, {"args", {{"bytes", payload}}}}.dump();
}

TEST(PageRoad, ASmallMessageReachesTheEntryAtOnce) {
  Fixture f;
  f.road.deliver("main", message("overview", "x"), f.answer());
  ASSERT_EQ(f.seen.size(), 1u);
  EXPECT_EQ(f.seen[0].command, "overview");
  EXPECT_EQ(f.seen[0].arguments["bytes"], "x");
}

// A large message is read off the loop; later small ones wait behind it, so the entry
// sees them in the order the page sent them.
TEST(PageRoad, ALargeMessageIsReadOffTheLoopAndKeepsItsPlace) {
  Fixture f;
  const std::string large(kLoopMessageBytes * 4, 'p');
  f.road.deliver("main", message("save_project_pdf", large), f.answer());
  f.road.deliver("main", message("overview", "after"), f.answer());
  EXPECT_TRUE(f.seen.empty()) << "nothing was parsed on the loop";
  ASSERT_TRUE(f.loop.run_until([&] { return f.seen.size() == 2; }));
  EXPECT_EQ(f.seen[0].command, "save_project_pdf");
  EXPECT_EQ(f.seen[0].arguments["bytes"].get_ref<const std::string&>().size(), large.size());
  EXPECT_EQ(f.seen[1].command, "overview");

  // Once the reader is done, small messages take the short road again.
  f.road.deliver("main", message("categories", ""), f.answer());
  EXPECT_EQ(f.seen.size(), 3u);
}

TEST(PageRoad, ARefusedLargeMessageIsAnsweredWithItsText) {
  Fixture f;
  std::string invalid = message("save_project_pdf", std::string(kLoopMessageBytes * 2, 'p'));
  invalid[invalid.size() / 2] = '\xff';
  f.road.deliver("main", invalid, f.answer());
  ASSERT_TRUE(f.loop.run_until([&] { return !f.answers.empty(); }));
  EXPECT_EQ(f.answers[0], "\"the message is not valid UTF-8\"");
  EXPECT_TRUE(f.seen.empty());
}

// The rooms the entry came with hold on the loop and on the reader alike: a command's
// binary argument arrives as bytes, in a small message and in a large one.
TEST(PageRoad, BinaryRoomsHoldOnBothRoads) {
  Fixture f;
  f.road.set_entry(f.entry(), [](std::string_view command) -> std::optional<BinaryRoom> {
    if (command == "attach") return BinaryRoom{"data", 1u << 20};
    return std::nullopt;
  });
  std::string large = R"({"cmd":"attach","args":{"data":[)";
  for (std::size_t i = 0; i < kLoopMessageBytes; ++i) large += "7,";
  large.back() = ']';
  large += "}}";
  f.road.deliver("main", R"({"cmd":"attach","args":{"data":[7]}})", f.answer());
  f.road.deliver("main", large, f.answer());
  ASSERT_TRUE(f.loop.run_until([&] { return f.seen.size() == 2; }));
  for (const auto& [seen, size] :
       {std::pair{&f.seen[0], std::size_t{1}}, std::pair{&f.seen[1], kLoopMessageBytes}}) {
    const auto& data = seen->arguments["data"];
    ASSERT_TRUE(data.is_binary()) << data.type_name();
    EXPECT_EQ(data.get_binary().size(), size);
  }
}

}  // namespace
}  // namespace cutloom::shell
