/*
 * Turns one stored name into its path and name parts, or says why it cannot. It cuts at the last
 * backslash, checks and upper-cases both parts byte by byte, then tests the lengths, and last puts
 * the upper-cased parts to the extraction rule. path and name are set before the checks, so they
 * count only when the result is good.
 */
#include "api/stored_names.h"

#include "archive/safe_target.h"
#include "coding/zq_format.h"

namespace vark::detail {

Result SplitStoredName(const std::string& stored, std::string& path, std::string& name) {
  const size_t cut = stored.rfind('\\');
  path = cut == std::string::npos ? std::string() : stored.substr(0, cut + 1);
  name = cut == std::string::npos ? stored : stored.substr(cut + 1);
  for (std::string* part : {&path, &name})
    for (char& c : *part) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte == 0 || byte == kStoredSeparator)
        return {Status::InvalidArgument, stored + ": a stored name cannot hold the bytes 0 or 0xFF"};
      // No DOS name holds one, so the archiver never stores one; a file
      // name with a line end or an escape would garble its lines.
      if (byte < 0x20 || byte == 0x7F)
        return {Status::InvalidArgument, stored + ": a stored name cannot hold control characters"};
      // Only a to z change, as 0x61 to 0x41; bytes from 0x80 up keep their value.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }
  if (name.empty() || name.size() > kMaxNameLength)
    return {Status::InvalidArgument, stored + ": a stored name has 1 to 12 characters"};
  if (path.size() > kMaxPathLength)
    return {Status::InvalidArgument, stored + ": a stored path has at most 67 characters"};
  std::string target;
  if (!SafeMemberTarget(path, name, true, target))
    return {Status::InvalidArgument, stored + ": the archiver would not extract this name (\"..\", \".\", \"/\" or "
                                              "a drive inside it)"};
  return {};
}

}  // namespace vark::detail
