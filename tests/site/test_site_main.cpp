// The test site as a program, for the desktop suite: started by the suite's script, it
// prints its port on the first line of standard output and serves until standard input
// closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "site/test_site.h"

int main() {
  auto site = cutloom::testing::TestSite::start();
  if (!site) {
    std::fprintf(stderr, "test site: %s\n", site.error().c_str());
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>((*site)->port()));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
