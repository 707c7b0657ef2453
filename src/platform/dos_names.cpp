#include "platform/dos_names.h"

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

// A name or pattern split at its first "." into the 8-character name field
// and the 3-character extension, padded with blanks as DOS keeps them.
// "." and ".." are all name field.
struct Fields {
  char base[8];
  char extension[3];
};

void FillField(std::string_view text, char* field, size_t width, bool pattern) {
  size_t i = 0;
  for (; i < width && i < text.size(); ++i) {
    if (pattern && text[i] == '*') break;
    field[i] = text[i];
  }
  char rest = (pattern && i < width && i < text.size()) ? '?' : ' ';
  for (; i < width; ++i) field[i] = rest;
}

Fields SplitFields(std::string_view text, bool pattern) {
  Fields f;
  std::string_view base = text, extension;
  if (text != "." && text != "..") {
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
      base = text.substr(0, dot);
      extension = text.substr(dot + 1);
    }
  }
  FillField(base, f.base, sizeof f.base, pattern);
  FillField(extension, f.extension, sizeof f.extension, pattern);
  return f;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool FieldMatches(const char* name, const char* pattern, size_t width) {
  for (size_t i = 0; i < width; ++i)
    if (pattern[i] != '?' && Upper(pattern[i]) != Upper(name[i])) return false;
  return true;
}

}  // namespace

bool IsDosName(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsField(name, 8);
  return IsField(name.substr(0, dot), 8) && IsField(name.substr(dot + 1), 3);
}

bool DosNameMatches(std::string_view name, std::string_view pattern) {
  Fields n = SplitFields(name, false);
  Fields p = SplitFields(pattern, true);
  return FieldMatches(n.base, p.base, sizeof n.base) &&
         FieldMatches(n.extension, p.extension, sizeof n.extension);
}
