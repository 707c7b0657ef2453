// Host program arguments in the DOS form the parser expects.
#pragma once
#include <string>
#include <string_view>

// Every "/" becomes "\" (DOS names cannot hold "/", so nothing is lost),
// except the leading "/" that marks a switch.
std::string DosArgument(std::string_view hostArgument, bool isSwitch);

// A host argument that begins with "/" is an absolute path rather than a
// switch when it names an existing host entry ("/tmp", "/etc/hosts"), when
// it holds a second "/" and the part before its last "/" is an existing host
// folder ("/mnt/usb/new.zq", "/tmp/*.c"), or when it holds a further "/"
// (not only a closing one) and its letter is not w or x, whose values may
// hold one ("/tmp/new/out/", but "/w/tmp", "/xsub/*.o"). "/" alone and "/r"
// stay switches.
bool NamesHostPath(std::string_view hostArgument);

// A switch begins with "-", or with "/" when the argument names no host path
// (NamesHostPath). Before any "--"-style end of switches; the caller knows that.
bool IsSwitchArgument(std::string_view hostArgument);
