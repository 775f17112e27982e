// Binding the bridge's parameters.
#include "engine/args.h"
#include "engine/text.h"

namespace zelto::simtools::engine {

// Turns the script's argument list into an Args record in one left-to-right pass. A known switch
// stands alone, any other name takes the next item as its value, and list values are cut up by
// split_list. The first problem ends the pass with a message in error and a half-filled record, so
// the caller has to look at error before using the result.
std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    // The last part ends at the end of the text, which moves start one past it and stops the loop.
    // An empty string therefore makes one pass and gives an empty list.
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        std::string part = trim(s.substr(start, comma - start));
        if (!part.empty()) out.push_back(part);
        start = comma + 1;
    }
    return out;
}

// A parameter given twice keeps its later value. error is written on failure but not cleared on
// success, so it must come in empty.
Args parse_args(const std::vector<std::string>& script, std::string& error) {
    Args a;
    for (size_t i = 0; i < script.size(); ++i) {
        std::string name = lower(script[i]);
        if (name.empty() || name[0] != '-') {
            error = "A positional parameter cannot be found that accepts argument '" + script[i] + "'.";
            return a;
        }
        name = name.substr(1);
        if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
        if (name == "zeskiprestorepoint")
            a.skip_rp = true;
        else if (name == "zeaudit")
            a.audit = true;
        else if (name == "zeallownorestorepoint")
            a.allow_no_rp = true;
        else {
            // This runs before the name is checked, so an unknown name at the very end is reported
            // as lacking its argument.
            if (i + 1 >= script.size()) {
                error = "Missing an argument for parameter '" + script[i].substr(1) + "'.";
                return a;
            }
            // The next item is taken whatever it looks like, even with a leading dash. Number
            // parameters go through atol, so text without a leading number becomes 0.
            const std::string& v = script[++i];
            if (name == "zeengine")
                a.engine = v;
            else if (name == "zeaction")
                a.action = v;
            else if (name == "zecategories")
                a.categories = split_list(v);
            else if (name == "zeskip")
                a.skip = split_list(v);
            else if (name == "zeinclude")
                a.include = split_list(v);
            else if (name == "zeonly")
                a.only = split_list(v);
            else if (name == "zegames")
                a.games = split_list(v);
            else if (name == "zegame")
                a.game = v;
            else if (name == "zelabel")
                a.label = v;
            else if (name == "zeentriesfile")
                a.entries_file = v;
            else if (name == "zebackup")
                a.backup = v;
            else if (name == "zetweak")
                a.tweak = split_list(v);
            else if (name == "zeout")
                a.out = v;
            else if (name == "zeseconds")
                a.seconds = std::atol(v.c_str());
            else if (name == "zedelay")
                a.delay = std::atol(v.c_str());
            else {
                // i already stands on the value here, so the name is one place back.
                error = "A parameter cannot be found that matches parameter name '" +
                        script[i - 1].substr(1) + "'.";
                return a;
            }
        }
    }
    return a;
}

} // namespace zelto::simtools::engine
