// Configure-time check that a static link against musl works for what the
// self-extractor needs: threads, exceptions thrown through them, strings.
#include <string>
#include <thread>

namespace {
struct Stop {
  int code;
};
[[gnu::noinline]] void Throw(int code) {
  if (code > 0) throw Stop{code};
}
}  // namespace

int main(int argc, char**) {
  int caught = 0;
  std::thread worker([&] {
    try {
      Throw(argc);
    } catch (const Stop& stop) {
      caught = stop.code;
    }
  });
  worker.join();
  return std::string(static_cast<size_t>(caught), 'x').size() == static_cast<size_t>(argc) ? 0 : 1;
}
