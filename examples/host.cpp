// Example host: walks the main road of libznk_core through its public API.
#include <znk/core.h>

#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("libznk_core example host\n");
  return 0;
}
