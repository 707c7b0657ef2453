/*
 * Matches names against patterns by laying both out as fields of equal width and comparing them
 * position by position, and also decides which names are valid 8.3 names. A text is split at its
 * first dot, each part is filled or cut to the width, and the two fields are then compared
 * separately. Both public matchers take this path and differ only in the widths they pass.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>

#include "platform/dir_search.h"

std::string DosUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string DosLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

namespace {

bool IsNameCharacter(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and fail the blank test below;
  // unsigned, they are accepted.
  auto u = static_cast<unsigned char>(c);
  if (u <= ' ' || u == 0x7F) return false;
  return std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

bool IsField(std::string_view field, size_t maxLength) {
  if (field.empty() || field.size() > maxLength) return false;
  for (char c : field)
    if (!IsNameCharacter(c)) return false;
  return true;
}

// A name or pattern split at its first "." into the name field and the
// extension, padded with blanks as DOS keeps them: 8 and 3 characters wide,
// or, to judge a name that is no 8.3 name, as wide as the longer text.
// "." and ".." are all name field.
struct Fields {
  std::string base;
  std::string extension;
};

std::string FillField(std::string_view text, size_t width, bool pattern) {
  std::string field;
  size_t i = 0;
  for (; i < width && i < text.size(); ++i) {
    if (pattern && text[i] == '*') break;
    field += text[i];
  }
  const char rest = (pattern && i < width && i < text.size()) ? '?' : ' ';
  field.resize(width, rest);
  return field;
}

struct FieldTexts {
  std::string_view base;
  std::string_view extension;
};

FieldTexts SplitAtDot(std::string_view text) {
  if (text == "." || text == "..") return {text, {}};
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

Fields FillFields(FieldTexts texts, size_t baseWidth, size_t extensionWidth, bool pattern) {
  return {FillField(texts.base, baseWidth, pattern), FillField(texts.extension, extensionWidth, pattern)};
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool FieldMatches(const std::string& name, const std::string& pattern) {
  // Both fields must have the same width. A "?" also matches a padding blank, so "A?" matches "A".
  for (size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != '?' && Upper(pattern[i]) != Upper(name[i])) return false;
  return true;
}

bool FieldsMatch(const Fields& name, const Fields& pattern) {
  return FieldMatches(name.base, pattern.base) && FieldMatches(name.extension, pattern.extension);
}

}  // namespace

bool IsDosName(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsField(name, 8);
  // A second dot stays in the extension and is refused there; "A." fails on its empty extension.
  return IsField(name.substr(0, dot), 8) && IsField(name.substr(dot + 1), 3);
}

bool DosNameMatches(std::string_view name, std::string_view pattern) {
  return FieldsMatch(FillFields(SplitAtDot(name), 8, 3, false), FillFields(SplitAtDot(pattern), 8, 3, true));
}

bool DosNameMatchesWhole(std::string_view name, std::string_view pattern) {
  const FieldTexts n = SplitAtDot(name);
  const FieldTexts p = SplitAtDot(pattern);
  const size_t baseWidth = std::max({size_t{8}, n.base.size(), p.base.size()});
  // For "big.dat.gz" against "BIG.DAT" the width is 6: "dat.gz" meets "DAT" and three blanks, and
  // fails at the dot.
  const size_t extensionWidth = std::max({size_t{3}, n.extension.size(), p.extension.size()});
  return FieldsMatch(FillFields(n, baseWidth, extensionWidth, false), FillFields(p, baseWidth, extensionWidth, true));
}
