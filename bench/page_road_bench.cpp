// The event loop while a page sends a blocking command with 30 MB of arguments (a client
// report PDF as an array of byte values): the loop's longest stall, measured as the
// longest wait of a heartbeat posted to it every millisecond, from the moment the message
// reaches the page road until the command's answer. Its baseline, measured the same way in
// the same iterations (alternately): the stall of the same loop while the same text is
// parsed bare on it (nlohmann::json::parse), the cost the road keeps off the loop. Target:
// the road's median stall at most 0.1x the bare parse's (at least nine tenths of that
// cost stays off the loop); the longest stall over the iterations is shown beside (once
// held to 20 ms). For comparison, the same message checked and parsed by the program's
// reader on the loop itself.
//
// And the reading of the largest report's message (64 MiB, 256 MiB of text) by the road's
// one reader of a binary argument: a single pass over the byte values and the ordinary
// parser for the small rest took 0.49 s and 64 MiB beside the text on the shared test
// machine, where nlohmann's SAX parser building the same binary value took 2.2 s for the
// same memory; the single pass is the reader kept.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/bridge.h"
#include "desktop/command_entry.h"
#include "projects/export.h"
#include "shell/page_road.h"
#include "targets.h"

namespace {

using namespace cutloom;
using namespace cutloom::commands;
using Clock = std::chrono::steady_clock;
using bench::upper_median;

// A loop thread that runs what is posted to it, one item at a time.
class Loop {
 public:
  Loop() : thread_([this] { run(); }) {}
  ~Loop() {
    post({});
    thread_.join();
  }
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    changed_.notify_one();
  }

 private:
  void run() {
    while (true) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty(); });
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      if (!fn) return;
      fn();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

// Posts a beat every millisecond and keeps the longest time one waited to run.
class Heartbeat {
 public:
  explicit Heartbeat(Loop& loop) : loop_(loop), thread_([this] { beat(); }) {}
  ~Heartbeat() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  double longest_ms() const { return longest_ns_.load() / 1e6; }

 private:
  void beat() {
    while (running_) {
      auto sent = Clock::now();
      loop_.post([this, sent] {
        auto waited = (Clock::now() - sent).count();
        auto longest = longest_ns_.load();
        while (waited > longest && !longest_ns_.compare_exchange_weak(longest, waited)) {
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Loop& loop_;
  std::atomic<bool> running_{true};
  std::atomic<std::int64_t> longest_ns_{0};
  std::thread thread_;
};

struct World {
  World() : authority(std::move(built_in_authority().value())) {
    table.add(blocking_command(
        "save_project_pdf",
        [](std::string path, std::vector<std::uint8_t> bytes) {
          return path.size() + bytes.size();
        },
        path_arg<json::kind::Text>("path"), large_bytes_arg("bytes", projects::kMaxPdfBytes)));
    std::string bytes = "[";
    while (bytes.size() < (30u << 20)) bytes += "255,";
    bytes.back() = ']';
    message =
        R"({"cmd":"save_project_pdf","args":{"path":"/tmp/report.pdf","bytes":)" + bytes + "}}";
  }
  CommandAuthority authority;
  CommandTable table;
  TaskRuntime runtime;
  shell::StateRegistry registry;
  CommandBridge bridge{authority, table, runtime, nullptr, registry};
  std::string message;

  shell::CommandEntry entry() {
    return [this](const std::string& window, const std::string& command,
                  std::shared_ptr<const nlohmann::json> arguments, shell::PageAnswerFn answer) {
      bridge.invoke_parsed(window, command, std::move(arguments),
                           Reply([answer = std::move(answer)](Answer made) {
                             answer(made.resolved, std::move(made.json));
                           }));
    };
  }
};

World& world() {
  static World instance;
  return instance;
}

// Delivers the message on the loop through `deliver`, waits for its answer and gives the
// loop's longest stall meanwhile, in ms.
template <class Deliver>
double stall_of(benchmark::State& state, Loop& loop, Deliver& deliver) {
  std::string text = world().message;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool resolved = false;
  Heartbeat heartbeat(loop);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  loop.post([&, text = std::move(text)]() mutable {
    deliver(loop, std::move(text), [&](bool ok, std::string) {
      std::lock_guard lock(mutex);
      resolved = ok;
      done = true;
      answered.notify_one();
    });
  });
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  heartbeat.stop();
  if (!resolved) state.SkipWithError("the command was refused");
  return heartbeat.longest_ms();
}

// The message's text parsed on the loop by the bare parser, then answered.
const auto parse_bare = [](Loop&, std::string text, shell::PageAnswerFn answer) {
  benchmark::DoNotOptimize(nlohmann::json::parse(text));
  answer(true, "");
};

// Each iteration measures the stall of `deliver` and, beside it (which goes first
// alternates), that of the bare parse. Counters: the longest stall of `deliver`, the
// medians of both, and their ratio.
template <class Deliver>
void measure(benchmark::State& state, Deliver deliver) {
  Loop loop;
  std::vector<double> stalls;
  std::vector<double> bare_stalls;
  bool bare_first = false;
  auto bare = parse_bare;
  for (auto _ : state) {
    if (bare_first) bare_stalls.push_back(stall_of(state, loop, bare));
    stalls.push_back(stall_of(state, loop, deliver));
    if (!bare_first) bare_stalls.push_back(stall_of(state, loop, bare));
    bare_first = !bare_first;
  }
  state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
  state.counters["median_stall_ms"] = upper_median(stalls);
  state.counters["bare_parse_stall_ms"] = upper_median(bare_stalls);
  state.counters["ratio"] = upper_median(stalls) / upper_median(bare_stalls);
}

void BM_BlockingArgumentsThroughThePageRoad(benchmark::State& state) {
  std::unique_ptr<shell::PageRoad> road;
  measure(state, [&](Loop& loop, std::string text, shell::PageAnswerFn answer) {
    if (!road) {
      road = std::make_unique<shell::PageRoad>(
          nullptr, [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
      road->set_entry(world().entry(), desktop::binary_rooms_of(world().table));
    }
    road->deliver("main", std::move(text), std::move(answer));
  });
}
BENCHMARK(BM_BlockingArgumentsThroughThePageRoad)
    ->Iterations(7)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The comparison: checked and parsed where the message arrives.
void BM_BlockingArgumentsParsedOnTheLoop(benchmark::State& state) {
  measure(state, [](Loop&, std::string text, shell::PageAnswerFn answer) {
    auto message = shell::parse_page_message(text, desktop::binary_rooms_of(world().table));
    if (!message) return answer(false, message.error());
    world().entry()("main", message->command, std::move(message->arguments), std::move(answer));
  });
}
BENCHMARK(BM_BlockingArgumentsParsedOnTheLoop)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The memory the process holds now (Linux).
double resident_MiB() {
  std::ifstream statm("/proc/self/statm");
  long total = 0;
  long resident = 0;
  statm >> total >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The page's message of the largest report, a 64 MiB PDF with every byte as wide as a byte
// gets (256 MiB of text), read into its arguments by the road's reader (off the loop):
// the time it takes and how far the process's peak memory rises above what it held
// before, text included (run it alone: --benchmark_filter=Largest).
void BM_ReadingTheLargestReportMessage(benchmark::State& state) {
  std::string text = R"({"cmd":"save_project_pdf","args":{"path":"/tmp/report.pdf","bytes":[)";
  text.reserve(text.size() + 4 * projects::kMaxPdfBytes + 8);
  for (std::size_t i = 0; i < projects::kMaxPdfBytes; ++i) text += "255,";
  text.back() = ']';
  text += "}}";
  const auto rooms = desktop::binary_rooms_of(world().table);
  const double resident_before_MiB = resident_MiB();
  for (auto _ : state) {
    auto message = shell::parse_page_message(text, rooms);
    if (!message || message->arguments->at("bytes").get_binary().size() != projects::kMaxPdfBytes) {
      state.SkipWithError("the message was not read into its bytes");
    }
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  state.counters["message_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["beside_text_MiB"] =
      static_cast<double>(after.ru_maxrss) / 1024 - resident_before_MiB;
}
BENCHMARK(BM_ReadingTheLargestReportMessage)->Iterations(3)->Unit(benchmark::kMillisecond);

void declare_targets() {
  using namespace cutloom::bench;
  counter_at_most("loop stall, 30 MB blocking arguments / the same text parsed bare on the loop",
                  "BM_BlockingArgumentsThroughThePageRoad", "ratio", 0.1, "x");
  counter_shown("loop stall, 30 MB blocking arguments (longest)",
                "BM_BlockingArgumentsThroughThePageRoad", "longest_stall_ms", "ms", "20 ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
