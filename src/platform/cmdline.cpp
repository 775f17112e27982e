// Quoting and splitting of Windows command lines (shared by both backends).
#include "platform/cmdline.h"

#include <stdexcept>

namespace zelto::platform {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::string quote_arg(std::string_view arg) {
    // A NUL ends the whole command line where Windows reads it: what follows would be lost.
    if (arg.find('\0') != std::string_view::npos)
        throw std::invalid_argument("an argument holds a NUL character");
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only escape when a quote follows them.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += quote_arg(a);
    }
    return out;
}

std::vector<std::string> split_args(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < s.size() && is_blank(s[i]))
        ++i;
    if (i == s.size()) return args;

    // The program name: no escapes, quotes only group.
    std::string prog;
    bool quoted = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (!quoted && is_blank(s[i]))
            break;
        else
            prog += s[i];
    }
    args.push_back(prog);

    for (;;) {
        while (i < s.size() && is_blank(s[i]))
            ++i;
        if (i == s.size()) break;
        std::string arg;
        quoted = false;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '\\') {
                size_t n = 0;
                while (i < s.size() && s[i] == '\\')
                    ++n, ++i;
                if (i < s.size() && s[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        continue;
                    }
                } else {
                    arg.append(n, '\\');
                }
                --i;
                continue;
            }
            if (c == '"') {
                // Inside quotes a doubled quote is a literal one.
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            if (!quoted && is_blank(c)) break;
            arg += c;
        }
        args.push_back(arg);
    }
    return args;
}

} // namespace zelto::platform
