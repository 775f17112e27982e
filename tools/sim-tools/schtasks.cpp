// The simulated PC's schtasks: /Create /XML, /Query (with /XML: the task's definition) and /Delete
// of tasks by name over the machine's task library. Every call is also recorded in
// schtasks_calls.jsonl so tests can see the exact command lines. machine.json "schtasks": {"fail":
// true} makes every call fail as access denied, {"fail_verbs": ["query", "delete", "create"]} only
// the verbs named.
#include "engine/text.h"
#include "platform/env.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"
#include "roles.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

using nlohmann::json;

std::string lower(std::string s) {
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 127 are where char is signed.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name is given without its slash, and the whole argument must match in any case: "/create" is
// Create, "/TNx" is not TN.
bool is_switch(const std::string& arg, const char* name) {
    return lower(arg) == lower(std::string("/") + name);
}

// Puts a task named without a folder into the root: "Backup" becomes "\Backup", while "\Backup"
// stays as it is. Only create uses it; the lookups and the deletion pass the name on as typed.
std::string task_path(const std::string& name) {
    return name.empty() || name[0] != '\\' ? "\\" + name : name;
}

// A task file as text: UTF-16 little-endian after its byte-order mark, else UTF-8.
std::string decode(const std::string& bytes, std::string& encoding) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // The caller's string is filled here so that the encoding reaches the call's record, which
        // is written when schtasks_main returns.
        encoding = "utf-16le-bom";
        return engine::utf8_of_utf16le(std::string_view(bytes).substr(2));
    }
    encoding = "utf-8";
    return bytes;
}

// Each call's arguments (and the encoding of a task file it read) go to schtasks_calls.jsonl.
void record(const std::vector<std::string>& args, const std::string& encoding) {
    json line = {{"args", args}};
    // Only create reads a task file, so other calls, and a create whose file did not open, have no
    // such field.
    if (!encoding.empty()) line["xml_encoding"] = encoding;
    std::ofstream out(platform::sim::machine_file("schtasks_calls.jsonl"), std::ios::app);
    out << line.dump() << "\n";
}

// Answers both for a task file that cannot be opened and for a task that is not in the library,
// and returns the exit code so that callers can return it directly.
int not_found() {
    std::fprintf(stderr, "ERROR: The system cannot find the file specified.\n");
    return 1;
}

int create(const std::string& name, const std::string& xml_file, bool force, std::string& encoding) {
    std::ifstream in(platform::host_path(xml_file), std::ios::binary);
    if (!in) return not_found();
    std::stringstream ss;
    ss << in.rdbuf();
    std::string xml = decode(ss.str(), encoding);
    // A plain text search and not an XML parse. The opening tag is sought without its closing
    // bracket because it may carry attributes.
    if (xml.find("<Task") == std::string::npos || xml.find("</Task>") == std::string::npos) {
        std::fprintf(stderr, "ERROR: The task XML is malformed.\n");
        return 1;
    }
    // Without /F an existing task is left alone; with /F the lookup is skipped and the new
    // definition is stored directly.
    if (!force && platform::sim::find_task(name)) {
        std::fprintf(stderr, "ERROR: Cannot create a file when that file already exists.\n");
        return 1;
    }
    platform::sim::SimTask task;
    task.path = task_path(name);
    task.author = platform::env("USERNAME").value_or("");
    // Stored after decoding, so query prints UTF-8 text whatever encoding the file had.
    task.xml = xml;
    platform::sim::put_task(task);
    std::printf("SUCCESS: The scheduled task \"%s\" has successfully been created.\n", name.c_str());
    return 0;
}

int query(const std::string& name, bool as_xml) {
    auto t = platform::sim::find_task(name);
    if (!t) return not_found();
    if (as_xml) {
        std::fputs(t->xml.c_str(), stdout);
        std::fputs("\n", stdout);
        return 0;
    }
    // The next run time is fixed text, and the name is shown as typed. A task that is not enabled
    // shows "Disabled" whatever its stored state says.
    std::printf("\nFolder: \\\nTaskName                                 Next Run Time          Status\n"
                "======================================== ====================== ===============\n"
                "%-40s %-22s %s\n",
                name.c_str(), "N/A", t->enabled ? t->state.c_str() : "Disabled");
    return 0;
}

int remove(const std::string& name) {
    // A false result from the store is reported as a missing task.
    if (!platform::sim::delete_task(name)) return not_found();
    std::printf("SUCCESS: The scheduled task \"%s\" was successfully deleted.\n", name.c_str());
    return 0;
}

} // namespace

int schtasks_main(const std::vector<std::string>& args) {
    std::string encoding;
    // Writes the record from its destructor, so every return below is covered, the refusals too,
    // and create has set the encoding by then. It holds references; encoding is declared before it
    // and is therefore destroyed after it, an order that has to stay.
    struct Recorder {
        const std::vector<std::string>& args;
        std::string& encoding;
        ~Recorder() { record(args, encoding); }
    } recorder{args, encoding};
    // Comes before the arguments are read, so even a malformed command line is answered with
    // denied access.
    if (platform::sim::machine_value("/schtasks/fail", false).get<bool>()) {
        std::fprintf(stderr, "ERROR: Access is denied.\n");
        return 1;
    }
    std::string verb, name, xml;
    bool force = false, as_xml = false;
    // The order of switches matters for /XML: after /Query it is a flag, while otherwise it takes
    // the next argument as the file name. A switch that lacks its value ends up in the last branch
    // as an invalid argument.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (is_switch(a, "Create") || is_switch(a, "Query") || is_switch(a, "Delete"))
            verb = lower(a.substr(1));
        else if (is_switch(a, "TN") && i + 1 < args.size())
            name = args[++i];
        else if (is_switch(a, "XML") && verb == "query") {
            as_xml = true;
            // The word ONE after /XML is optional in a query and changes nothing here, but it has
            // to be consumed or it would be rejected as an unknown argument.
            if (i + 1 < args.size() && lower(args[i + 1]) == "one") ++i;
        } else if (is_switch(a, "XML") && i + 1 < args.size())
            xml = args[++i];
        else if (is_switch(a, "F"))
            force = true;
        else {
            std::fprintf(stderr, "ERROR: Invalid argument/option - '%s'.\n", a.c_str());
            return 1;
        }
    }
    // The verb is known only after the loop, so an invalid option is reported before this denial.
    auto failing = platform::sim::machine_value("/schtasks/fail_verbs", json::array());
    if (failing.is_array())
        for (const auto& v : failing)
            if (v.is_string() && lower(v.get<std::string>()) == verb) {
                std::fprintf(stderr, "ERROR: Access is denied.\n");
                return 1;
            }
    if (verb == "create" && !name.empty() && !xml.empty()) return create(name, xml, force, encoding);
    if (verb == "query" && !name.empty()) return query(name, as_xml);
    // Deleting needs /F: the real tool would ask for confirmation, and here its absence ends as
    // invalid syntax.
    if (verb == "delete" && !name.empty() && force) return remove(name);
    std::fprintf(stderr, "ERROR: Invalid syntax.\n");
    return 1;
}

} // namespace zelto::simtools
