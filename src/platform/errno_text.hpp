#pragma once

#include <string>

namespace dorvik {

// The C library's text for an errno value ("No such file or directory"). Unlike strerror,
// safe beside other threads.
std::string errnoText(int err);

// The same, lower-cased at the start to sit inside a message ("open /proc/stat: no such file
// or directory").
std::string errnoPhrase(int err);

}  // namespace dorvik
