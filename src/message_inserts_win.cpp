/*
 * Copies a message from left to right, replacing or dropping each numbered insert on the way.
 */
#include "message_inserts_win.h"

#include <cctype>

std::string fillMessageInserts(const std::string& message, const std::string& subject) {
  std::string filled;
  size_t i = 0;
  while (i < message.size()) {
    size_t digits = 0;
    while (message[i] == '%' && i + 1 + digits < message.size() &&
           std::isdigit(static_cast<unsigned char>(message[i + 1 + digits])) && digits < 2)
      ++digits;
    // "%0" is no insert and stays as text, as does a "%" without a digit.
    if (digits == 0 || message[i + 1] == '0') {
      filled += message[i++];
      continue;
    }
    // Compares the whole number, so "%12" is dropped, not read as "%1" and a "2".
    const bool first = message.compare(i + 1, digits, "1") == 0;
    i += 1 + digits;
    // An insert may carry its printf-like format between exclamation marks.
    if (i < message.size() && message[i] == '!') {
      size_t end = message.find('!', i + 1);
      i = end == std::string::npos ? message.size() : end + 1;
    }
    if (first) filled += subject;
  }
  return filled;
}
