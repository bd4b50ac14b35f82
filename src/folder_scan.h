#pragma once
// Folder listing: which files a folder shows, in which order, and the scanner threads.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "folder_config.h"
#include "platform/shell/context.h"
#include "thumb_cache.h"

namespace kavlo {

// The supported files of a folder (by extension), sorted with sort_files. A folder that cannot be
// listed gives the empty list, an entry that cannot be read is left out. Listed are regular files
// and symbolic links to regular files, under their own names; no directories, pipes, sockets,
// devices or dangling links.
std::vector<std::filesystem::path> scan_folder(const std::filesystem::path& folder, SortBy sort_by, bool descending);

// Stable sort by natural order of the file names, or by creation time (1970 when unknown) with
// equal times in natural order; descending reverses the whole comparison.
void sort_files(std::vector<std::filesystem::path>& files, SortBy sort_by, bool descending);

// Natural order of two names: runs of ASCII digits compare as numbers, other characters by
// their lower-case forms. Names differing only in case or leading zeros are equivalent.
std::weak_ordering natural_cmp(std::string_view a, std::string_view b);

// The position of the first entry with the path's file name in the path's folder (entries or a path
// without a usable name are matched with same_file instead).
std::optional<std::size_t> index_of_file(const std::vector<std::filesystem::path>& files,
                                         const std::filesystem::path& path);

// The one message of a folder scanner.
struct ScanResult {
  std::vector<std::filesystem::path> files;  // sorted; an opened file may be appended at the end
  std::filesystem::path folder;              // as the scanner received it
  std::optional<ThumbCache> db;              // pruned to `files`; none when it cannot be opened
  uint64_t generation = 0;
  std::size_t selected = 0;  // position in `files` to show; 0 when empty
};

// Thread bodies, run as "kavlo-folder-scanner": each lists the folder, opens and prunes its
// thumbnail database, sends one ScanResult (dropped when the receiver is gone) and asks for a
// frame. `last_index` and `last_opened_file` come from the folder's settings when they were read.
void scan_folder_worker(Sender<ScanResult> tx, std::filesystem::path folder, std::optional<uint64_t> last_index,
                        std::optional<std::string> last_opened_file, ContextHandle ctx, uint64_t generation,
                        SortBy sort_by, bool descending);
// For an opened file: the file is selected, and appended when the listing misses it.
void scan_folder_for_file_worker(Sender<ScanResult> tx, std::filesystem::path folder, std::filesystem::path file,
                                 ContextHandle ctx, uint64_t generation, SortBy sort_by, bool descending);

}  // namespace kavlo
