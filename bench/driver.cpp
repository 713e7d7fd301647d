// velk-bench: runs velk-update and the minimal client (velk-bench-client)
// against the simulated device (velk-sim), side by side in one run, and the
// micro-benchmarks (velk-bench-micro); prints one table and one line per
// figure:
//   BENCH name=NAME unit=UNIT median=M min=A max=B n=REPETITIONS
//
// 1. Wire efficiency: a 64 KiB image over a simulated 115200-baud 8N1 line
//    (1/11520 s per byte, both directions), answer latency 0 and 1 ms, against
//    the wire minimum: every request and answer byte at 11520 B/s, plus the
//    latencies, plus the console command and the 100 ms drain.
// 2. Host cost per exchange: a 4 MiB image at full pseudo-terminal speed; CPU
//    (user + sys, from wait4) per exchange of each client.
// 3. Memory: peak resident size (ru_maxrss) of velk-update minus the image
//    size, for a 1 MiB and a 256 MiB image.
// 4. Micro-benchmarks.
// 5. Many devices: N simulated devices at wire speed and N velk-update runs
//    started together, each on its own port with its own 64 KiB image, for
//    N = 1, 4, 16, 32: byte-exact regions, the slowest run's wall time over a
//    single run's, velk-update's CPU per device, peak memory per process. The
//    simulators run under SCHED_FIFO above everything else, the clients at
//    normal priority (see many_devices); the table says which was used.
//
// The programs are taken from the driver's own directory. Each figure is
// repeated; the two clients alternate within a repetition so that both meet
// the same machine load. Where permitted, the simulator and the clients of
// figures 1-3 run under SCHED_FIFO, so that other work on a shared machine
// delays them less (the pseudo-terminal's own kernel workers still run at
// normal priority).

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/child_process.hpp"
#include "bench/many_devices.hpp"
#include "bench/stats.hpp"

namespace fs = std::filesystem;
using velk_bench::Measured;
using velk_bench::Simulator;

namespace {

constexpr double kWireBytesPerSecond = 11'520;
constexpr double kDrainSeconds = 0.100;
constexpr std::uint64_t kChunk = 32;
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

struct Settings {
  int wire_reps = 5;  // figure 1 takes about 10 s per run
  int reps = 5;
  int many_reps = 5;          // figure 5: a repetition takes about a minute
  bool many_spin = false;     // figure 5: simulators spin like figure 1's
  bool many_minimal = false;  // figure 5 with the minimal client in velk-update's place
  std::vector<std::size_t> many_counts = {4, 16, 32};
  // Figure 5's simulators: SCHED_FIFO priority, 0 for normal scheduling.
  int many_sim_priority = velk_bench::kSimulatorPriority;
  // Figure 5's clients run as velk-update runs for its users (see many_devices).
  int many_client_priority = 0;
  bool full_memory = false;  // figure 3: run the 256 MiB update to its end
  bool realtime = true;      // simulator and client under SCHED_FIFO, where permitted
  std::vector<std::string> only;
  std::vector<std::string> micro_args;
};

struct Result {
  std::string name;
  std::string label;
  std::string unit;
  velk_bench::Summary summary;
  std::string text;  // shown in place of the summary when set
};

fs::path bin_dir;
bool realtime = false;
fs::path work_dir;
std::vector<Result> results;

std::string load_average() {
  char text[64] = "?";
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(text, sizeof text, f) == nullptr) std::snprintf(text, sizeof text, "?");
    std::fclose(f);
  }
  std::string load = text;
  // The 1, 5 and 15 minute averages.
  std::size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = load.find(' ', end + 1);
  return load.substr(0, end);
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velk-bench: %s\n", message.c_str());
  if (!work_dir.empty()) {
    std::error_code ignored;
    fs::remove_all(work_dir, ignored);
  }
  std::exit(1);
}

void add(std::string name, std::string label, std::string unit, std::vector<double> values) {
  const velk_bench::Summary s = velk_bench::summarize(std::move(values));
  std::printf("BENCH name=%s unit=%s median=%.6g min=%.6g max=%.6g n=%zu\n", name.c_str(),
              unit.c_str(), s.median, s.min, s.max, s.n);
  std::fflush(stdout);
  results.push_back({std::move(name), std::move(label), std::move(unit), s, {}});
}

// A row that states how a figure was taken rather than a number.
void add_text(std::string name, std::string label, std::string text) {
  std::printf("BENCH name=%s text=\"%s\"\n", name.c_str(), text.c_str());
  std::fflush(stdout);
  results.push_back({std::move(name), std::move(label), "", {}, std::move(text)});
}

std::string scheduling(int priority) {
  return priority > 0 ? "SCHED_FIFO " + std::to_string(priority) : std::string("normal");
}

// Bytes of the whole conversation: the console command, EraseSwap, one
// WriteSwap per chunk, RequestReset and Disable, each with its 8-byte answer.
struct Conversation {
  std::uint64_t exchanges = 0;
  std::uint64_t bytes = 0;
};

Conversation conversation_for(std::uint64_t image_size) {
  Conversation c;
  c.bytes = 11;      // 03 "byte_mode" 0D
  c.bytes += 9 + 8;  // EraseSwap
  c.bytes += 9 + 8;  // RequestReset
  c.bytes += 8 + 8;  // Disable
  c.exchanges = 3;
  for (std::uint64_t offset = 0; offset < image_size; offset += kChunk) {
    const std::uint64_t data = std::min(kChunk, image_size - offset);
    c.bytes += 8 + 5 + data + 8;
    ++c.exchanges;
  }
  return c;
}

double wire_minimum_s(std::uint64_t image_size, double latency_s) {
  const Conversation c = conversation_for(image_size);
  return static_cast<double>(c.bytes) / kWireBytesPerSecond +
         latency_s * static_cast<double>(c.exchanges) + kDrainSeconds;
}

// A file of `size` bytes of fixed pseudo-random content, different for each
// `variant`.
fs::path make_image(std::uint64_t size, std::uint64_t variant = 0) {
  const fs::path path = work_dir / ("image-" + std::to_string(size) +
                                    (variant == 0 ? "" : "-" + std::to_string(variant)) + ".bin");
  if (fs::exists(path)) return path;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) die("cannot create " + path.string());
  std::vector<std::uint64_t> block(kMiB / 8);
  std::uint64_t x = 0x9E3779B97F4A7C15ull + variant * 0xBF58476D1CE4E5B9ull;
  for (std::uint64_t left = size; left > 0;) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const std::uint64_t n = std::min<std::uint64_t>(left, kMiB);
    if (std::fwrite(block.data(), 1, n, f) != n) die("cannot write " + path.string());
    left -= n;
  }
  if (std::fclose(f) != 0) die("cannot write " + path.string());
  return path;
}

enum class Client { Update, Minimal };

const char* client_name(Client c) {
  return c == Client::Update ? "velk-update" : "minimal client";
}

const char* program(Client c) {
  return c == Client::Update ? "velk-update" : "velk-bench-client";
}

// One run of a client against a fresh simulator.
Measured run_once(Client client, const fs::path& image, const std::vector<std::string>& sim_args,
                  int expected_status = 0) {
  std::vector<std::string> sim_argv = {(bin_dir / "velk-sim").string()};
  sim_argv.insert(sim_argv.end(), sim_args.begin(), sim_args.end());
  auto sim = Simulator::start(sim_argv, realtime ? velk_bench::kRealtimePriority : 0);
  if (!sim) die("velk-sim did not start");
  const std::string program = ::program(client);
  // The default filter, whatever this shell has set; off where a failure is expected.
  const std::string log = expected_status == 0 ? "LOG=warn" : "LOG=off";
  auto m =
      velk_bench::run_measured({(bin_dir / program).string(), sim->port(), image.string()},
                               {log, "VELK_LOG"}, realtime ? velk_bench::kRealtimePriority : 0);
  sim->stop();
  if (!m) die(std::string("cannot run ") + program);
  if (m->exit_status != expected_status) {
    die(std::string(program) + " exited with status " + std::to_string(m->exit_status) +
        " (expected " + std::to_string(expected_status) + ")");
  }
  return *m;
}

// Runs both clients `reps` times, alternating which goes first.
void run_pairs(int reps, const std::function<void(Client, int)>& one) {
  for (int rep = 0; rep < reps; ++rep) {
    if (rep % 2 == 0) {
      one(Client::Update, rep);
      one(Client::Minimal, rep);
    } else {
      one(Client::Minimal, rep);
      one(Client::Update, rep);
    }
  }
}

void progress(const char* what, Client c, int rep, const Measured& m) {
  std::fprintf(stderr, "  %-22s %-15s #%d: %.3f s wall, %.3f s cpu, %ld KiB peak\n", what,
               client_name(c), rep + 1, m.wall_s, m.user_s + m.sys_s, m.max_rss_kib);
}

void wire_efficiency(const Settings& settings) {
  const std::uint64_t size = 64 * kKiB;
  const fs::path image = make_image(size);
  for (const int latency_us : {0, 1000}) {
    const double minimum = wire_minimum_s(size, latency_us * 1e-6);
    std::fprintf(stderr, "figure 1: 64 KiB at 115200 baud, latency %d us, wire minimum %.4f s\n",
                 latency_us, minimum);
    std::vector<double> update_ratio, client_ratio, update_rate, client_rate, pair_ratio;
    std::vector<double> update_wall;
    run_pairs(settings.wire_reps, [&](Client c, int rep) {
      const Measured m =
          run_once(c, image, {"--wire-speed", "--latency-us", std::to_string(latency_us)});
      progress("wire", c, rep, m);
      const double ratio = m.wall_s / minimum;
      const double rate = static_cast<double>(size) / m.wall_s;
      if (c == Client::Update) {
        update_ratio.push_back(ratio);
        update_rate.push_back(rate);
        update_wall.push_back(m.wall_s);
      } else {
        client_ratio.push_back(ratio);
        client_rate.push_back(rate);
        pair_ratio.push_back(update_wall.back() / m.wall_s);
      }
    });
    const std::string tag = "wire.lat" + std::to_string(latency_us / 1000) + "ms";
    const std::string where =
        "1. 115200 Bd, 64 KiB, latency " + std::to_string(latency_us / 1000) + " ms: ";
    add(tag + ".minimum", where + "wire minimum", "s", {minimum});
    add(tag + ".update_over_minimum", where + "velk-update / wire minimum", "x", update_ratio);
    add(tag + ".client_over_minimum", where + "minimal client / wire minimum", "x", client_ratio);
    add(tag + ".update_over_client", where + "velk-update / minimal client", "x", pair_ratio);
    add(tag + ".update_rate", where + "velk-update firmware rate", "B/s", update_rate);
    add(tag + ".client_rate", where + "minimal client firmware rate", "B/s", client_rate);
  }
}

void host_cost(const Settings& settings) {
  const std::uint64_t size = 4 * kMiB;
  const fs::path image = make_image(size);
  const double exchanges = static_cast<double>(conversation_for(size).exchanges);
  std::fprintf(stderr, "figure 2: 4 MiB at full pty speed, %.0f exchanges\n", exchanges);
  std::vector<double> update_rate, client_rate, update_cpu, client_cpu, cpu_ratio;
  std::vector<double> update_wall_us, client_wall_us;
  run_pairs(settings.reps, [&](Client c, int rep) {
    const Measured m = run_once(c, image, {});
    progress("host cost", c, rep, m);
    const double cpu_us = (m.user_s + m.sys_s) / exchanges * 1e6;
    // The 100 ms console drain is a wait, not exchange time.
    const double exchange_wall = m.wall_s - kDrainSeconds;
    if (c == Client::Update) {
      update_rate.push_back(exchanges / exchange_wall);
      update_wall_us.push_back(exchange_wall / exchanges * 1e6);
      update_cpu.push_back(cpu_us);
    } else {
      client_rate.push_back(exchanges / exchange_wall);
      client_wall_us.push_back(exchange_wall / exchanges * 1e6);
      client_cpu.push_back(cpu_us);
      cpu_ratio.push_back(update_cpu.back() / cpu_us);
    }
  });
  const std::string where = "2. full pty speed, 4 MiB: ";
  add("host.update_exchanges_per_s", where + "velk-update exchanges/s", "1/s", update_rate);
  add("host.client_exchanges_per_s", where + "minimal client exchanges/s", "1/s", client_rate);
  add("host.update_wall_per_exchange", where + "velk-update wall per exchange", "us",
      update_wall_us);
  add("host.client_wall_per_exchange", where + "minimal client wall per exchange", "us",
      client_wall_us);
  add("host.update_cpu_per_exchange", where + "velk-update CPU per exchange", "us", update_cpu);
  add("host.client_cpu_per_exchange", where + "minimal client CPU per exchange", "us", client_cpu);
  add("host.cpu_update_over_client", where + "CPU velk-update / minimal client", "x", cpu_ratio);
}

void memory(const Settings& settings) {
  struct Case {
    std::uint64_t size;
    std::string tag;
    std::string shown;
  };
  for (const Case& c : {Case{1 * kMiB, "1MiB", "1 MiB"}, Case{256 * kMiB, "256MiB", "256 MiB"}}) {
    const fs::path image = make_image(c.size);
    std::vector<std::string> sim_args;
    int expected = 0;
    std::string how = "whole update";
    if (c.size > kMiB) {
      if (settings.full_memory) {
        sim_args = {"--region-size", std::to_string(c.size)};
      } else {
        // The device refuses the write at offset 1 MiB: the same 32 768 writes
        // as the 1 MiB update, after the whole image has been read.
        const std::uint64_t refused = 1 + kMiB / kChunk + 1;
        sim_args = {"--fail-request", std::to_string(refused) + ":7"};
        expected = 1;
        how = "first 1 MiB written";
      }
    }
    std::fprintf(stderr, "figure 3: %s image (%s)\n", c.tag.c_str(), how.c_str());
    std::vector<double> over, peak;
    const int reps = c.size > kMiB ? std::max(1, settings.reps / 2 + 1) : settings.reps;
    for (int rep = 0; rep < reps; ++rep) {
      const Measured m = run_once(Client::Update, image, sim_args, expected);
      progress("memory", Client::Update, rep, m);
      const double peak_mib = static_cast<double>(m.max_rss_kib) / 1024.0;
      peak.push_back(peak_mib);
      over.push_back(peak_mib - static_cast<double>(c.size) / static_cast<double>(kMiB));
    }
    const std::string where = "3. velk-update, " + c.shown + " image (" + how + "): ";
    add("mem." + c.tag + ".peak", where + "peak RSS", "MiB", peak);
    add("mem." + c.tag + ".peak_over_image", where + "peak RSS - image", "MiB", over);
  }
}

// Each count runs right after a single run of its own, and the slowest of its
// runs is taken over that single run's wall time: the pair meets the same
// machine load, which on a shared machine drifts within minutes.
void many_devices(const Settings& settings) {
  const std::uint64_t size = 64 * kKiB;
  const std::vector<std::size_t>& counts = settings.many_counts;
  std::vector<fs::path> images;
  const std::size_t most = *std::max_element(counts.begin(), counts.end());
  for (std::size_t i = 0; i < most; ++i) images.push_back(make_image(size, i + 1));
  const Client client = settings.many_minimal ? Client::Minimal : Client::Update;
  // The simulators run above everything else they meet, so that a device
  // answers on its own clock however busy the machine is. The clients run at
  // normal priority: every byte between a client and its device passes
  // through the pseudo-terminal's kernel worker, a normal-priority thread,
  // and 32 clients under SCHED_FIFO kept those workers waiting behind them.
  // A spinning simulator keeps its core for the last 100 us of every wait:
  // dozens of them under SCHED_FIFO would hold every core, so they run at
  // normal priority. One that sleeps through its waits takes some tens of
  // microseconds per exchange and cannot starve the machine.
  const int sim_priority = realtime && !settings.many_spin ? settings.many_sim_priority : 0;
  const int client_priority = realtime ? settings.many_client_priority : 0;
  const velk_bench::ManyDevices setup{bin_dir,      program(client), work_dir,
                                      sim_priority, client_priority, settings.many_spin};
  const double minimum = wire_minimum_s(size, 0);
  std::fprintf(stderr,
               "figure 5: up to %zu devices at 115200 baud, 64 KiB each, simulators %s, "
               "velk-sim %s, %s %s, wire minimum %.4f s\n",
               most, settings.many_spin ? "spinning" : "sleeping only",
               scheduling(sim_priority).c_str(), client_name(client),
               scheduling(client_priority).c_str(), minimum);

  // The driver stamps each run's end when it reaps it: ahead of its
  // children, so that the stamp is not late behind them.
  const int policy = sched_getscheduler(0);
  sched_param saved{};
  sched_getparam(0, &saved);
  if (realtime) {
    const sched_param above{std::max(sim_priority, client_priority) + 1};
    sched_setscheduler(0, SCHED_FIFO, &above);
  }

  struct Figures {
    std::vector<double> exact, slowest, over_single, update_cpu_ms, update_rss, sim_cpu_ms, sim_rss;
  };
  std::map<std::size_t, Figures> by_count;
  auto round = [&](std::size_t n, int rep) {
    const std::vector<fs::path> mine(images.begin(), images.begin() + static_cast<long>(n));
    const auto runs = velk_bench::run_many_devices(setup, mine);
    if (!runs) die("cannot start " + std::to_string(n) + " devices");
    double update_cpu = 0, update_rss = 0, sim_cpu = 0, sim_rss = 0;
    double exact = 0;
    std::vector<double> walls;
    for (const velk_bench::DeviceRun& r : *runs) {
      if (r.exact && r.update.exit_status == 0) ++exact;
      walls.push_back(r.update.wall_s);
      update_cpu += r.update.user_s + r.update.sys_s;
      update_rss = std::max(update_rss, static_cast<double>(r.update.max_rss_kib) / 1024.0);
      sim_cpu += r.simulator.user_s + r.simulator.sys_s;
      sim_rss = std::max(sim_rss, static_cast<double>(r.simulator.max_rss_kib) / 1024.0);
    }
    const velk_bench::Summary wall = velk_bench::summarize(walls);
    const double slowest = wall.max;
    const double count = static_cast<double>(n);
    Figures& f = by_count[n];
    f.exact.push_back(exact);
    f.slowest.push_back(slowest);
    f.update_cpu_ms.push_back(update_cpu / count * 1e3);
    f.update_rss.push_back(update_rss);
    f.sim_cpu_ms.push_back(sim_cpu / count * 1e3);
    f.sim_rss.push_back(sim_rss);
    std::fprintf(stderr,
                 "  many devices %2zu #%d: %2.0f exact, wall %.3f s (fastest %.3f, median %.3f), "
                 "cpu %.1f ms per update, %.1f ms per simulator, load %s\n",
                 n, rep + 1, exact, slowest, wall.min, wall.median, update_cpu / count * 1e3,
                 sim_cpu / count * 1e3, load_average().c_str());
    return slowest;
  };

  for (int rep = 0; rep < settings.many_reps; ++rep) {
    for (std::size_t k = 0; k < counts.size(); ++k) {
      // Alternate the order, so that no count always follows the same one.
      const std::size_t n = counts[rep % 2 == 0 ? k : counts.size() - 1 - k];
      const double single = round(1, rep);
      by_count[n].over_single.push_back(round(n, rep) / single);
    }
  }
  if (realtime) sched_setscheduler(0, policy, &saved);

  const std::string who = client_name(client);
  add_text(client == Client::Update ? "many.scheduling" : "many_minimal.scheduling",
           std::string("5. scheduling: velk-sim / ") + who,
           scheduling(sim_priority) + " / " + scheduling(client_priority));
  for (const auto& [n, f] : by_count) {
    const std::string tag =
        (client == Client::Update ? "many." : "many_minimal.") + std::to_string(n) + ".";
    const std::string where = n == 1
                                  ? std::string("5. 1 device alone, 64 KiB: ")
                                  : "5. " + std::to_string(n) + " devices at once, 64 KiB each: ";
    add(tag + "exact", where + "updates byte-exact (of " + std::to_string(n) + ")", "runs",
        f.exact);
    if (n == 1) {
      std::vector<double> over_minimum;
      for (const double wall : f.slowest) over_minimum.push_back(wall / minimum);
      add(tag + "wall", where + "wall time", "s", f.slowest);
      add(tag + "wall_over_minimum", where + "wall time / wire minimum", "x", over_minimum);
    } else {
      add(tag + "slowest", where + "slowest run's wall time", "s", f.slowest);
      add(tag + "slowest_over_single", where + "slowest run / single run", "x", f.over_single);
    }
    add(tag + "update_cpu", where + who + " CPU per device", "ms", f.update_cpu_ms);
    add(tag + "update_peak_rss", where + who + " peak RSS (largest)", "MiB", f.update_rss);
    add(tag + "sim_cpu", where + "velk-sim CPU per device", "ms", f.sim_cpu_ms);
    add(tag + "sim_peak_rss", where + "velk-sim peak RSS (largest)", "MiB", f.sim_rss);
  }
}

const std::map<std::string, std::string> kMicroLabels = {
    {"micro.encode_write_swap.time", "4. encode_frame, 32-byte WriteSwap (CPU)"},
    {"micro.encode_write_swap.allocs", "4. encode_frame, 32-byte WriteSwap: allocations"},
    {"micro.filtered_debug_record.time", "4. filtered-out debug record (CPU)"},
    {"micro.filtered_debug_record.allocs", "4. filtered-out debug record: allocations"},
    {"micro.filtered_debug_record.written", "4. filtered-out debug record: reaching the logger"},
    {"micro.accept_response.time", "4. response acceptance: parse, accept, status (CPU)"},
    {"micro.accept_response.allocs", "4. response acceptance: allocations"},
};

void micro(const Settings& settings) {
  std::fprintf(stderr, "figure 4: micro-benchmarks\n");
  std::string command = (bin_dir / "velk-bench-micro").string();
  for (const std::string& a : settings.micro_args) command += " '" + a + "'";
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) die("cannot run velk-bench-micro");
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    char name[128], unit[32];
    velk_bench::Summary s;
    if (std::sscanf(line, "BENCH name=%127s unit=%31s median=%lf min=%lf max=%lf n=%zu", name, unit,
                    &s.median, &s.min, &s.max, &s.n) != 6) {
      continue;
    }
    std::fputs(line, stdout);
    const auto label = kMicroLabels.find(name);
    results.push_back({name, label != kMicroLabels.end() ? label->second : name, unit, s, {}});
  }
  std::fflush(stdout);
  if (pclose(out) != 0) die("velk-bench-micro failed");
}

std::string number(double v) {
  char text[64];
  if (v == static_cast<double>(static_cast<long long>(v)) && std::abs(v) < 1e6) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  } else if (std::abs(v) >= 1000 && std::abs(v) < 1e9) {
    std::snprintf(text, sizeof text, "%.0f", v);
  } else {
    std::snprintf(text, sizeof text, "%.4g", v);
  }
  return text;
}

void print_table() {
  std::printf("\n| Figure | Median | Min - max | Unit |\n|---|---:|---:|---|\n");
  for (const Result& r : results) {
    if (!r.text.empty()) {
      std::printf("| %s | %s | | |\n", r.label.c_str(), r.text.c_str());
      continue;
    }
    const std::string range =
        r.summary.n > 1 ? number(r.summary.min) + " - " + number(r.summary.max) : std::string("");
    std::printf("| %s | %s | %s | %s |\n", r.label.c_str(), number(r.summary.median).c_str(),
                range.c_str(), r.unit.c_str());
  }
}

bool wanted(const Settings& s, const std::string& figure) {
  if (s.only.empty()) return true;
  for (const std::string& o : s.only) {
    if (o == figure) return true;
  }
  return false;
}

[[noreturn]] void usage(std::FILE* to = stderr, int status = 2) {
  std::fprintf(to,
               "usage: velk-bench [--reps N] [--wire-reps N] [--many-reps N]\n"
               "                  [--only wire|host|memory|micro|many]... [--full-memory]\n"
               "                  [--many-spin] [--many-minimal] [--many-counts N,N...]\n"
               "                  [--many-sim-priority P] [--many-client-priority P]\n"
               "                  [--no-realtime]\n"
               "                  [-- MICRO-BENCHMARK-ARGS...]\n");
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      usage(stdout, 0);
    } else if (arg == "--reps") {
      settings.reps = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--wire-reps") {
      settings.wire_reps = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--many-reps") {
      settings.many_reps = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--many-minimal") {
      settings.many_minimal = true;
    } else if (arg == "--many-counts") {
      settings.many_counts.clear();
      const std::string list = value();
      for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const int n = std::atoi(list.substr(at, end - at).c_str());
        if (n < 2 || n > 256) usage();
        settings.many_counts.push_back(static_cast<std::size_t>(n));
        at = end + 1;
      }
      if (settings.many_counts.empty()) usage();
    } else if (arg == "--many-sim-priority") {
      settings.many_sim_priority = std::atoi(value().c_str());
      if (settings.many_sim_priority < 0 || settings.many_sim_priority > 98) usage();
    } else if (arg == "--many-client-priority") {
      settings.many_client_priority = std::atoi(value().c_str());
      if (settings.many_client_priority < 0 || settings.many_client_priority > 98) usage();
    } else if (arg == "--many-spin") {
      settings.many_spin = true;
    } else if (arg == "--only") {
      settings.only.push_back(value());
    } else if (arg == "--no-realtime") {
      settings.realtime = false;
    } else if (arg == "--full-memory") {
      settings.full_memory = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) settings.micro_args.emplace_back(argv[i]);
    } else {
      usage();
    }
  }

  bin_dir = fs::read_symlink("/proc/self/exe").parent_path();
  char pattern[] = "/tmp/velk-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) die(std::string("mkdtemp: ") + std::strerror(errno));
  work_dir = pattern;
  realtime = settings.realtime && velk_bench::realtime_permitted();
  std::printf("# simulator and clients run %s\n",
              realtime ? "under SCHED_FIFO (priority 10; figure 5: see its scheduling row)"
                       : "at normal priority");

  if (wanted(settings, "wire")) wire_efficiency(settings);
  if (wanted(settings, "host")) host_cost(settings);
  if (wanted(settings, "memory")) memory(settings);
  if (wanted(settings, "micro")) micro(settings);
  if (wanted(settings, "many")) many_devices(settings);
  print_table();

  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
  return 0;
}
