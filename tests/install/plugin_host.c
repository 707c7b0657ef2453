/* Loads the plugin as a program loads its plugins, and runs it. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  int (*round_trip)(void) = (int (*)(void))dlsym(plugin, "plugin_round_trip");
  if (round_trip == NULL) return 1;
  const int result = round_trip();
  printf("plugin: %d\n", result);
  dlclose(plugin);
  return result;
}
