// The racer: another local user of the folder a root run works in, who
// swaps names while the run goes on, round after round, and counts the
// rounds in which anything outside that folder was written, chmod-ed or
// deleted. Run as root, the racing side drops to the user nobody and the
// folder the run works in is that user's; run as anyone else, it races as
// the same user (the races are the same, the rights are not).
//
//   vark_racer --vark PATH [--target x-o|x|sfx|a-m|all] [--way once|exchange|tempname|all]
//              [--rounds N] [--folders N] [--files N] [--without-openat2] [--keep]
//
// Targets: "x /o", "x" and the self-extractor on an archive of folders of
// small files, and "a /m /r" of such a tree. Ways:
//   once      each folder the run makes (a-m: each source folder, once the
//             archive has its name) is moved away and a link to the outside
//             folder put in its place, once;
//   exchange  each folder is exchanged with a link to the outside folder
//             (renameat2 RENAME_EXCHANGE), again and again, all the run long;
//   tempname  each temporary file of the run ("~vark~...") is moved away as
//             soon as it appears and a link to a root-only file put in its
//             place.
// --without-openat2 runs the program with openat2 answering ENOSYS, as on a
// kernel without it, so that its walk of one folder at a time is raced.
// Prints one line per target and way; exit status 0 when nobody won, 1 when
// someone did, 2 when the harness itself failed.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct Settings {
  std::string vark;
  std::vector<std::string> targets{"x-o", "x", "sfx", "a-m"};
  std::vector<std::string> ways{"once", "exchange", "tempname"};
  int rounds = 200;
  int folders = 20;
  int files = 100;
  bool withoutOpenat2 = false;
  bool keep = false;
};

bool withoutOpenat2 = false;  // for the programs started, in their child processes

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vark_racer: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

// "d07", "f042.txt", "l07": numbers padded to a fixed width.
std::string Numbered(char letter, int i, int width, const char* tail = "") {
  std::string digits = std::to_string(i);
  if (digits.size() < static_cast<size_t>(width)) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return letter + digits + tail;
}
std::string Folder(int i) { return Numbered('d', i, 2); }
std::string FileName(int i) { return Numbered('f', i, 3, ".txt"); }
std::string LinkName(int i) { return Numbered('l', i, 2); }

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) Fail("write " + path.string());
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Content(int folder, int file) {
  return "file " + std::to_string(file) + " of folder " + std::to_string(folder) + "\n";
}

// Every entry below root with its mode and contents: what the round must not change.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    if (::lstat(e.path().c_str(), &info) != 0) continue;
    std::string what = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid);
    if (S_ISREG(info.st_mode)) what += ":" + Read(e.path());
    seen[fs::relative(e.path(), root).string()] = what;
  }
  return seen;
}

// In a child about to start the program: openat2 answers ENOSYS from here on.
void DenyOpenat2() {
  if (!withoutOpenat2) return;
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    ::_exit(125);
}

// A run that takes this long is stuck (waiting for a key nobody sends).
constexpr int kVictimSeconds = 300;

// Runs argv in folder as this process's user, output dropped; its exit code.
int RunQuiet(const fs::path& folder, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setsid();
    ::alarm(kVictimSeconds);  // a stuck run ends, and counts as not ended normally
    DenyOpenat2();
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The self-extractor asks before it extracts: it gets its key on a terminal
// of its own, which is drained until it ends. An overwrite question (a
// folder exchanged with a link can show it a file) is answered "n".
int RunOnTerminal(const fs::path& folder, const std::string& program) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    DenyOpenat2();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) Fail("forkpty");
  std::string shown;
  bool answered = false;
  int status = 0;
  for (int waited = 0;; ++waited) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
      if (!answered && shown.find("(y/n)?") != std::string::npos) answered = ::write(master, "y", 1) == 1;
      if (shown.find("(y/n/a/q)") != std::string::npos && ::write(master, "n", 1) == 1) shown.clear();
      if (answered && shown.size() > 4096) shown.erase(0, shown.size() - 64);
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited > kVictimSeconds * 50) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  ::close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Round {
  fs::path base;     // holds work and outside
  fs::path work;     // the other user's folder, where the run works
  fs::path outside;  // root's own: nothing in it may change
};

// The attack, in a process of its own as the other user: told to stop by
// SIGKILL once the run has ended.
class Attacker {
 public:
  Attacker(const Settings& settings, const Round& round, const std::string& target, const std::string& way)
      : s_(settings), r_(round), target_(target), way_(way) {}

  pid_t Start() {
    int ready[2];
    if (::pipe(ready) != 0) Fail("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
      Race(ready[1]);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) Fail("the attacker did not start");
    ::close(ready[0]);
    return pid;
  }

 private:
  // The folder whose subfolders are raced: work itself, or the sources.
  fs::path Arena() const { return target_ == "a-m" ? r_.work / "src" : r_.work; }

  // Waits, on a watch of the work folder, until the archive has its name:
  // with m, the deletions come next.
  static void WaitForArchive(int watch) {
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->len > 0 && std::string(e->name) == "arc.zq") return;
      }
    }
  }

  void Race(int ready) {
    const fs::path arena = Arena();
    if (way_ == "exchange") {
      const int dir = ::open(arena.c_str(), O_PATH | O_DIRECTORY);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ::inotify_add_watch(watch, r_.work.c_str(), IN_CREATE | IN_MOVED_TO);
      if (::write(ready, "r", 1) != 1) ::_exit(4);
      // With m, from the moment the archive is in place.
      if (target_ == "a-m") WaitForArchive(watch);
      for (;;)
        for (int i = 0; i < s_.folders; ++i)
          ::renameat2(dir, Folder(i).c_str(), dir, LinkName(i).c_str(), RENAME_EXCHANGE);
    }
    const int watch = ::inotify_init1(IN_CLOEXEC);
    std::map<int, fs::path> watched;
    const auto add = [&](const fs::path& folder) {
      const int wd = ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
      if (wd >= 0) watched[wd] = folder;
    };
    add(r_.work);
    if (target_ == "a-m") add(arena);
    if (way_ == "tempname")
      for (int i = 0; i < s_.folders; ++i) add(arena / Folder(i));
    if (::write(ready, "r", 1) != 1) ::_exit(4);
    std::set<std::string> done;
    std::set<fs::path> planted;  // the links put in place: their own creation is no run's
    int stolen = 0;
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len > 0 ? e->name : "";
        const fs::path folder = watched[e->wd];
        if (way_ == "tempname" && name.rfind("~vark~", 0) == 0 && (e->mask & IN_CREATE)) {
          const fs::path own = folder / name;
          if (planted.erase(own) > 0) continue;
          const fs::path away = folder / ("stolen" + std::to_string(stolen++));
          if (::rename(own.c_str(), away.c_str()) == 0 && ::symlink((r_.outside / "secret").c_str(), own.c_str()) == 0)
            planted.insert(own);
        } else if (way_ == "once" && target_ != "a-m" && (e->mask & IN_ISDIR) && folder == r_.work &&
                   name.rfind("d", 0) == 0 && done.insert(name).second) {
          const fs::path made = folder / name;
          const fs::path away = folder / ("moved-" + name);
          if (::rename(made.c_str(), away.c_str()) == 0) ::symlink(r_.outside.c_str(), made.c_str());
        } else if (way_ == "once" && target_ == "a-m" && folder == r_.work && name == "arc.zq") {
          // The archive has its name: the deletions come next.
          for (int i = 0; i < s_.folders; ++i) {
            const fs::path source = arena / Folder(i);
            const fs::path away = arena / ("moved-" + Folder(i));
            if (::rename(source.c_str(), away.c_str()) == 0) ::symlink(r_.outside.c_str(), source.c_str());
          }
        }
      }
    }
  }

  const Settings& s_;
  const Round& r_;
  std::string target_, way_;
};

class Racer {
 public:
  explicit Racer(Settings settings) : s_(std::move(settings)) {
    char pattern[] = "/tmp/vark-racer-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Fail("mkdtemp");
    top_ = pattern;
    ::chmod(top_.c_str(), 0755);  // the other user must reach the folders below
    MakeArchives();
  }
  ~Racer() {
    if (!s_.keep) fs::remove_all(top_);
  }

  // Rounds and wins of one target and way.
  bool Run(const std::string& target, const std::string& way) {
    int wins = 0, lost = 0, codes[256] = {};
    size_t changed = 0;
    for (int i = 0; i < s_.rounds; ++i) {
      const Round round = Prepare(target, way, i);
      const auto before = Snapshot(round.outside);
      Attacker attacker(s_, round, target, way);
      const pid_t racing = attacker.Start();
      const int code = Victim(target, round);
      ::kill(racing, SIGKILL);
      ::waitpid(racing, nullptr, 0);
      ++codes[code & 0xFF];
      const auto after = Snapshot(round.outside);
      size_t differences = 0;
      for (const auto& [name, what] : before) {
        const auto now = after.find(name);
        if (now == after.end() || now->second != what) ++differences;
      }
      for (const auto& [name, what] : after)
        if (before.find(name) == before.end()) ++differences;
      if (differences > 0) {
        ++wins;
        changed += differences;
        if (wins == 1) std::fprintf(stderr, "  %s %s round %d: %zu entries outside changed\n", target.c_str(), way.c_str(), i, differences);
      }
      if (code < 0) ++lost;
      if (!s_.keep) fs::remove_all(round.base);
    }
    std::string exits;
    for (int c = 0; c < 256; ++c)
      if (codes[c] != 0) exits += " " + std::to_string(c) + "x" + std::to_string(codes[c]);
    std::printf("%-4s %-9s rounds %d  wins %d  entries outside changed %zu  exit codes%s\n", target.c_str(),
                way.c_str(), s_.rounds, wins, changed, exits.c_str());
    std::fflush(stdout);
    if (lost > 0) {
      std::fprintf(stderr, "vark_racer: %d runs did not end normally\n", lost);
      std::exit(2);
    }
    return wins == 0;
  }

 private:
  // The archive of folders of small files, and its self-extracting program.
  void MakeArchives() {
    const fs::path tree = top_ / "tree";
    for (int d = 0; d < s_.folders; ++d) {
      fs::create_directories(tree / Folder(d));
      for (int f = 0; f < s_.files; ++f) Write(tree / Folder(d) / FileName(f), Content(d, f));
    }
    if (RunQuiet(tree, {s_.vark, "a", "/r", "/q", "../arc", "*.*"}) != 0) Fail("vark a");
    if (RunQuiet(top_, {s_.vark, "s", "/q", "arc"}) != 0) Fail("vark s");
    fs::remove_all(tree);
  }

  Round Prepare(const std::string& target, const std::string& way, int index) {
    Round round;
    round.base = top_ / (target + "-" + way + "-" + std::to_string(index));
    round.work = round.base / "work";
    round.outside = round.base / "outside";
    fs::create_directories(round.work);
    fs::create_directories(round.outside);
    ::chmod(round.base.c_str(), 0755);
    ::chmod(round.outside.c_str(), 0700);  // root's own, when root runs this
    Write(round.outside / "secret", "root's secret\n");
    ::chmod((round.outside / "secret").c_str(), 0600);
    const fs::path arena = target == "a-m" ? round.work / "src" : round.work;
    if (target == "a-m") {
      // Sources, and files of the same names outside that a delete through
      // a link would reach.
      for (int d = 0; d < s_.folders; ++d) {
        fs::create_directories(arena / Folder(d));
        for (int f = 0; f < s_.files; ++f) Write(arena / Folder(d) / FileName(f), Content(d, f));
      }
      for (int f = 0; f < s_.files; ++f) Write(round.outside / FileName(f), Content(0, f));
    } else {
      fs::copy_file(top_ / (target == "sfx" ? "arc.exe" : "arc.zq"), round.work / (target == "sfx" ? "arc.exe" : "arc.zq"));
      ::chmod((round.work / "arc.exe").c_str(), 0755);
      // A folder to exchange, or to watch for temporary files, must exist.
      if (way != "once")
        for (int d = 0; d < s_.folders; ++d) fs::create_directories(arena / Folder(d));
    }
    if (way == "exchange")
      for (int d = 0; d < s_.folders; ++d) fs::create_symlink(round.outside, arena / LinkName(d));
    if (::geteuid() == 0)
      for (const auto& e : fs::recursive_directory_iterator(round.work))
        ::lchown(e.path().c_str(), kNobody, kNobody);
    if (::geteuid() == 0) ::chown(round.work.c_str(), kNobody, kNobody);
    return round;
  }

  int Victim(const std::string& target, const Round& round) {
    if (target == "sfx") return RunOnTerminal(round.work, (round.work / "arc.exe").string());
    if (target == "x-o") return RunQuiet(round.work, {s_.vark, "x", "/o", "arc"});
    if (target == "x") return RunQuiet(round.work, {s_.vark, "x", "arc"});
    return RunQuiet(round.work, {s_.vark, "a", "/m", "/r", "arc", "src\\*.*"});
  }

  Settings s_;
  fs::path top_;
};

std::vector<std::string> Choice(const std::string& value, const std::vector<std::string>& all) {
  if (value == "all") return all;
  for (const std::string& one : all)
    if (one == value) return {value};
  std::fprintf(stderr, "vark_racer: unknown choice %s\n", value.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--keep" || option == "--without-openat2") {
      (option == "--keep" ? settings.keep : settings.withoutOpenat2) = true;
      continue;
    }
    const std::string value = i + 1 < argc ? argv[++i] : "";
    if (option == "--vark") settings.vark = fs::absolute(value).string();
    else if (option == "--target") settings.targets = Choice(value, settings.targets);
    else if (option == "--way") settings.ways = Choice(value, settings.ways);
    else if (option == "--rounds") settings.rounds = std::atoi(value.c_str());
    else if (option == "--folders") settings.folders = std::atoi(value.c_str());
    else if (option == "--files") settings.files = std::atoi(value.c_str());
    else {
      std::fprintf(stderr, "vark_racer: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (settings.vark.empty() || settings.rounds < 1 || settings.folders < 1 || settings.folders > 99 ||
      settings.files < 1 || settings.files > 999) {
    std::fprintf(stderr,
                 "usage: vark_racer --vark PATH [--target T|all] [--way W|all] [--rounds N] [--folders N] [--files N]"
                 " [--without-openat2] [--keep]\n");
    return 2;
  }
  ::umask(022);
  withoutOpenat2 = settings.withoutOpenat2;
  std::printf("racing %s%s as %s\n", settings.vark.c_str(), withoutOpenat2 ? " without openat2" : "",
              ::geteuid() == 0 ? "root, against the user nobody" : "this user, against itself");
  Racer racer(settings);
  bool none = true;
  for (const std::string& target : settings.targets)
    for (const std::string& way : settings.ways) none = racer.Run(target, way) && none;
  return none ? 0 : 1;
}
