/* What an echoing module sends back for a block written to it, for engine tests. */
#ifndef TEST_ECHO_MODULE_H
#define TEST_ECHO_MODULE_H

#include <string>

namespace echo {

/* A command line with its CR alone (the LF written behind it is not echoed); a message body
   (it ends in Ctrl-Z) without the Ctrl-Z and with the "> " of text entry behind each CR; a
   payload as it went. */
inline std::string of(const std::string &block)
{
    if (block.compare(0, 2, "AT") == 0 || block.compare(0, 2, "at") == 0) {
        std::string e = block;
        for (size_t at = e.find("\r\n"); at != std::string::npos; at = e.find("\r\n", at + 1))
            e.erase(at + 1, 1);
        return e;
    }
    if (block.empty() || block.back() != '\x1A')
        return block;
    std::string e;
    for (char c : block.substr(0, block.size() - 1))
        e += c == '\r' ? std::string("\r\n> ") : std::string(1, c);
    return e;
}

} // namespace echo

#endif
