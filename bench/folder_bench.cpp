// Listing and sorting a large folder, and the natural name order.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "folder_scan.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;

// Names as cameras and people write them, in a shuffled order.
std::vector<std::string> make_names(std::size_t count) {
  static const char* const kPatterns[] = {"IMG_{:04}.JPG",        "DSC{:05}.jpg",         "holiday photo {}.png",
                                          "scan-{:03}-final.tif", "\xC3\x84pfel {}.jpeg", "clip{}.mp4"};
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t k = 0; k < count; ++k)
    names.push_back(fmt::format(fmt::runtime(kPatterns[k % std::size(kPatterns)]), k));
  std::shuffle(names.begin(), names.end(), std::mt19937(1));
  return names;
}

// A folder of 10,000 listed files (and a few others), made once per run and removed at its end.
struct BigFolder {
  fs::path path;
  BigFolder() {
    // mkdtemp fills in the six X's in place, which is why the pattern is a writable string; the
    // run cannot go on without the folder, so failure aborts.
    std::string pattern = (fs::temp_directory_path() / "kavlo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
    // Each file holds one byte; the temporary stream closes at the end of the statement, so 10,100
    // files are never open at once.
    for (const auto& name : make_names(10'000)) std::ofstream(path / name) << "x";
    for (int k = 0; k < 100; ++k) std::ofstream(path / fmt::format("notes{}.txt", k)) << "x";
  }
  ~BigFolder() { fs::remove_all(path); }
};

// The function-local static builds the folder on first call and removes it at process exit.
const fs::path& big_folder() {
  static const BigFolder folder;
  return folder.path;
}

void BM_ScanFolder(benchmark::State& state) {
  // The argument is cast straight to SortBy, so 0 and 1 must stay valid enumerators.
  const auto sort_by = static_cast<SortBy>(state.range(0));
  // The first call builds the folder here, before the timed loop starts.
  big_folder();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto files = scan_folder(big_folder(), sort_by, false);
    listed = files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(listed);
  // The item rate reads as files listed per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listed));
}
BENCHMARK(BM_ScanFolder)->ArgName("creation_date")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SortFiles(benchmark::State& state) {
  const auto sort_by = static_cast<SortBy>(state.range(0));
  // Listed once, outside timing; each iteration sorts a copy.
  const auto listed = scan_folder(big_folder(), SortBy::Filename, false);
  for (auto _ : state) {
    state.PauseTiming();
    auto files = listed;
    // Seed 2 gives every timed sort the same unsorted start, so no iteration meets an already
    // sorted list.
    std::shuffle(files.begin(), files.end(), std::mt19937(2));
    state.ResumeTiming();
    sort_files(files, sort_by, true);
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listed.size()));
}
BENCHMARK(BM_SortFiles)->ArgName("creation_date")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NaturalCmpPairs(benchmark::State& state) {
  const auto names = make_names(100'000);
  for (auto _ : state) {
    int less = 0;
    for (std::size_t k = 0; k + 1 < names.size(); ++k) less += std::is_lt(natural_cmp(names[k], names[k + 1]));
    benchmark::DoNotOptimize(less);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size() - 1));
}
BENCHMARK(BM_NaturalCmpPairs)->Unit(benchmark::kMillisecond);

void BM_NaturalSort100k(benchmark::State& state) {
  const auto names = make_names(100'000);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = names;
    state.ResumeTiming();
    // std::is_lt turns the three-way result into the strict less-than the sort needs; the stable
    // sort keeps equal names in their shuffled order.
    std::ranges::stable_sort(copy,
                             [](const std::string& a, const std::string& b) { return std::is_lt(natural_cmp(a, b)); });
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_NaturalSort100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo
