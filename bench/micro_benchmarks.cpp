// velk-bench-micro: the per-exchange building blocks of velk-update, timed
// with Google Benchmark, with the heap allocations of each counted.
//
// Besides Google Benchmark's own report (on standard error), prints one line
// per figure on standard output:
//   BENCH name=NAME unit=UNIT median=M min=A max=B n=REPETITIONS
// Times are CPU time per operation, which a busy machine disturbs less than
// wall time.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/log.hpp"
#include "bench/stats.hpp"
#include "byte_mode/frame.hpp"
#include "byte_mode/request.hpp"
#include "byte_mode/status.hpp"

namespace {

// Every allocation of the process goes through here, so a benchmark can tell
// how many its operation made.
std::uint64_t allocations = 0;

void* allocate(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

namespace log = velk_update::log;
using velk_update::Request;
using velk_update::WriteSwap;

const std::array<std::uint8_t, 32> kChunk = [] {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}();

void report_allocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations - before),
                                                benchmark::Counter::kAvgIterations);
}

void encode_write_swap(benchmark::State& state) {
  const Request request = Request::lpmcu(WriteSwap{4096, kChunk});
  const std::uint64_t before = allocations;
  for (auto _ : state) {
    auto frame = velk_update::encode_frame(request);
    benchmark::DoNotOptimize(frame);
  }
  report_allocations(state, before);
}
BENCHMARK(encode_write_swap);

// A logger that counts what reaches it; under the default filter (warn) the
// per-request debug records must never get this far.
class CountingLogger : public log::Logger {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(log::Level, std::string_view, std::string_view) override { ++written; }
  std::uint64_t written = 0;
};
CountingLogger* counting_logger = nullptr;

void filtered_debug_record(benchmark::State& state) {
  const Request request = Request::lpmcu(WriteSwap{4096, kChunk});
  const std::uint64_t before = allocations;
  const std::uint64_t written_before = counting_logger->written;
  for (auto _ : state) {
    log::debug(log::kTargetByteMode, "Sending command {}", request);
    benchmark::ClobberMemory();
  }
  report_allocations(state, before);
  state.counters["written"] = static_cast<double>(counting_logger->written - written_before);
}
BENCHMARK(filtered_debug_record);

// What velk-update does with the 8 header bytes of an answer to WriteSwap:
// take the header apart, accept it against the request, judge the status.
void accept_response(benchmark::State& state) {
  const Request request = Request::lpmcu(WriteSwap{4096, kChunk});
  std::array<std::uint8_t, velk_update::kHeaderSize> bytes = {0x01, 0x06, 0, 0, 0, 0, 0, 0};
  const std::uint64_t before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes);
    const auto header = velk_update::ResponseHeader::parse(bytes);
    auto plan = velk_update::accept_header(header, request);
    auto status = velk_update::decode_status(header.status);
    benchmark::DoNotOptimize(plan);
    benchmark::DoNotOptimize(status);
  }
  report_allocations(state, before);
}
BENCHMARK(accept_response);

// A run that did not measure: Google Benchmark before 1.8 flags it as an error,
// 1.8 and later as skipped (with or without an error).
template <typename Run>
bool did_not_measure(const Run& run) {
  if constexpr (requires { run.skipped; }) {
    return static_cast<bool>(run.skipped);
  } else {
    return run.error_occurred;
  }
}

struct Figure {
  std::vector<double> values;
};

// Google Benchmark's console report goes to standard error; the repetitions of
// each benchmark are gathered for the BENCH lines.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || did_not_measure(run)) continue;
      const std::string name = run.run_name.function_name;
      order_.push_back(name);
      figures_[name + ".time"].values.push_back(run.GetAdjustedCPUTime());
      for (const auto& [counter, value] : run.counters) {
        figures_[name + "." + counter].values.push_back(value.value);
      }
    }
  }

  void print_lines() const {
    std::vector<std::string> seen;
    for (const std::string& name : order_) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
      for (const auto& [key, figure] : figures_) {
        if (key.rfind(name + ".", 0) != 0) continue;
        const velk_bench::Summary s = velk_bench::summarize(figure.values);
        const std::string what = key.substr(name.size() + 1);
        const char* unit = what == "time" ? "ns" : what == "allocs" ? "allocs/op" : "records/op";
        std::printf("BENCH name=micro.%s.%s unit=%s median=%.4g min=%.4g max=%.4g n=%zu\n",
                    name.c_str(), what.c_str(), unit, s.median, s.min, s.max, s.n);
      }
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  auto logger = std::make_unique<CountingLogger>();
  counting_logger = logger.get();
  log::install(std::move(logger), log::LevelFilter::Warn);

  // Defaults first, so the command line overrides them.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string colour = "--benchmark_color=false";
  args.push_back(repetitions.data());
  args.push_back(colour.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  Collector collector;
  collector.SetOutputStream(&std::cerr);
  collector.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);
  collector.print_lines();
  benchmark::Shutdown();
  return 0;
}
