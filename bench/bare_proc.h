// The bare walk of /proc that the benchmarks time a host reading against: the folder
// listed and every process's exe link read, nothing else (no names parsed, no sessions,
// no rules). Used by the host benchmark, and by the library one for the host reading a
// palette's answer makes. Aborts when /proc cannot be listed (a fixture fault, not a
// measurement).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace cutloom::bench {

// Answers how many links could be read.
inline std::size_t bare_proc_walk() {
  char target[4096];
  DIR* dir = opendir("/proc");
  if (dir == nullptr) std::abort();
  std::size_t links = 0;
  std::string path;
  while (dirent* entry = readdir(dir)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    path.assign("/proc/").append(entry->d_name).append("/exe");
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    links += n > 0;
  }
  closedir(dir);
  return links;
}

}  // namespace cutloom::bench
