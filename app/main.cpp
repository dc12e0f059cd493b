// medrana: the workbench program.
#include <cstdio>

int main() {
  std::puts("medrana: the workbench window is not available in this build yet.");
  return 0;
}
