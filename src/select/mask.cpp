#include "select/mask.h"

#include <algorithm>
#include <vector>


namespace {

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// Every position reachable from a live one without using a character: a "*"
// may match nothing, and so may a "?". Closure only moves forward, so one
// pass in order suffices.
void Close(std::string_view mask, char* live) {
  for (size_t j = 0; j < mask.size(); ++j)
    if (live[j] && IsWildcard(mask[j])) live[j + 1] = 1;
}

bool Simulate(std::string_view name, std::string_view mask, char* live, char* next) {
  const size_t m = mask.size();
  std::fill(live, live + m + 1, 0);
  live[0] = 1;
  Close(mask, live);
  for (char c : name) {
    std::fill(next, next + m + 1, 0);
    bool any = false;
    for (size_t j = 0; j < m; ++j) {
      if (!live[j]) continue;
      if (mask[j] == '*') {
        next[j] = 1;  // the star takes this character and may take more
        any = true;
      } else if (mask[j] == '?' || mask[j] == c) {
        next[j + 1] = 1;
        any = true;
      }
    }
    if (!any) return false;
    Close(mask, next);
    std::swap(live, next);
  }
  return live[m] != 0;
}

void Append(std::string text, MaskList& list) {
  if (text.size() > kMaxMaskLength) text.resize(kMaxMaskLength);
  list.push_back(std::move(text));
}

bool DerivesMask(CommandKind command, bool wildcard) {
  switch (command) {
    case CommandKind::List:
      return true;
    case CommandKind::Extract:
    case CommandKind::Delete:
    case CommandKind::Sfx:
      return wildcard;
    default:
      return false;
  }
}

}  // namespace

// A set of mask positions is carried along the name, one character at a
// time, so the cost is bounded by name length times mask length whatever the
// number of wildcards; no backtracking can blow up.
bool MatchMask(std::string_view name, std::string_view mask) {
  constexpr size_t kInline = kMaxMaskLength + 1;
  if (mask.size() < kInline) {
    char live[kInline];
    char next[kInline];
    return Simulate(name, mask, live, next);
  }
  std::vector<char> live(mask.size() + 1), next(mask.size() + 1);
  return Simulate(name, mask, live.data(), next.data());
}

PathParts SplitPath(std::string_view text) {
  const size_t cut = text.find_last_of("\\:");
  if (cut == std::string_view::npos) return {std::string(), std::string(text)};
  return {std::string(text.substr(0, cut + 1)), std::string(text.substr(cut + 1))};
}

std::string AddDot(std::string_view text) {
  std::string result(text);
  const size_t cut = text.find_last_of("\\:");
  const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  if (text.find('.', start) == std::string_view::npos) result += '.';
  return result;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

void AddMask(std::string_view text, MaskList& list, CommandKind command) {
  std::string mask = !text.empty() && text.back() == '\\' ? std::string(text) + "*.*" : AddDot(text);
  if (DerivesMask(command, HasWildcard(mask))) {
    PathParts parts = SplitPath(mask);
    Append(parts.dir + "*\\" + parts.name, list);
  }
  Append(std::move(mask), list);
}
