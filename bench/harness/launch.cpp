// Starts a program on the X display in $DISPLAY and watches it from outside, so the program
// itself needs no hook: when its first top-level window is mapped and exposed, its resident
// memory after a settling time, and its CPU use over a period. Prints key=value lines; the
// program's own output passes through. At the end the program's whole process group is ended.
//
//   bench_launch [--map] [--settle S] [--cpu S] [--timeout S] -- program [args...]
//     --map      wait for the first top-level window to be mapped (map_ms, expose_ms, title, size)
//     --settle   seconds to wait (after the map, or after the start) before reading memory
//     --cpu      seconds over which the group's CPU time is measured, after the settling
//     --timeout  seconds to wait for the window (default 30)
//
// Exit codes: 0 measured, 2 no window in time, 3 the program ended early, 64 bad usage.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Options {
    bool map = false;
    double settle = 0;
    double cpu = 0;
    double timeout = 30;
    std::vector<char*> command;
};

bool parse(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--map") o.map = true;
        else if ((a == "--settle" || a == "--cpu" || a == "--timeout") && i + 1 < argc) {
            double v = std::atof(argv[++i]);
            (a == "--settle" ? o.settle : a == "--cpu" ? o.cpu : o.timeout) = v;
        } else return false;
    }
    for (; i < argc; ++i)
        o.command.push_back(argv[i]);
    o.command.push_back(nullptr);
    return o.command.size() > 1;
}

bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Sleeps up to seconds; false when the program ended meanwhile.
bool sleep_while_alive(pid_t pid, double seconds) {
    long long end = monotonic_ns() + static_cast<long long>(seconds * 1e9);
    while (monotonic_ns() < end) {
        if (!alive(pid)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return alive(pid);
}

// Fields of /proc/<pid>/status that are sizes in kB.
std::map<std::string, long> status_kb(pid_t pid) {
    std::map<std::string, long> out;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
        out[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
    }
    return out;
}

// CPU ticks (user, system, and those of reaped children) of every process in the group.
long long group_ticks(pid_t group) {
    long long total = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto paren = text.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream rest(text.substr(paren + 2));
        // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt
        // cmajflt utime stime cutime cstime.
        std::string state;
        long long ppid, pgrp, skip, utime, stime, cutime, cstime;
        rest >> state >> ppid >> pgrp;
        if (!rest || pgrp != group) continue;
        for (int k = 0; k < 7; ++k)
            rest >> skip;
        rest >> utime >> stime >> cutime >> cstime;
        if (rest) total += utime + stime + cutime + cstime;
    }
    closedir(proc);
    return total;
}

std::string property_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    auto cookie = xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    if (!r) return {};
    std::string text(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return text;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!r) return XCB_ATOM_NONE;
    xcb_atom_t a = r->atom;
    free(r);
    return a;
}

struct Mapped {
    xcb_window_t window = 0;
    long long map_ns = 0;
    long long expose_ns = 0;
    long long drawn_ns = 0; // the first drawing into the mapped window (DAMAGE), 0 when unseen
};

// The first event code of the DAMAGE extension, or -1 when the server lacks it.
int damage_events(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) return -1;
    free(xcb_damage_query_version_reply(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    return ext->first_event;
}

// Waits for the first top-level window (not override-redirect) to be mapped, then briefly for
// its first expose and the first drawing into it. window stays 0 when none came in time or the
// program ended.
Mapped wait_for_window(xcb_connection_t* c, pid_t pid, double timeout) {
    Mapped m;
    const int damage = damage_events(c);
    long long deadline = monotonic_ns() + static_cast<long long>(timeout * 1e9);
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            long long now = monotonic_ns();
            switch (ev->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                // Watch the new window's own events too, to see its first expose.
                auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &mask);
                if (damage >= 0)
                    xcb_damage_create(c, xcb_generate_id(c), e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                if (!m.window && !e->override_redirect) {
                    m.window = e->window;
                    m.map_ns = now;
                    // An expose may not follow when it raced the selection above.
                    deadline = now + 2000000000LL;
                }
                break;
            }
            case XCB_EXPOSE: {
                auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
                if (m.window && e->window == m.window && !m.expose_ns) m.expose_ns = now;
                break;
            }
            default:
                if (damage >= 0 && (ev->response_type & 0x7f) == damage + XCB_DAMAGE_NOTIFY) {
                    auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                    if (m.window && e->drawable == m.window && !m.drawn_ns) m.drawn_ns = now;
                }
                break;
            }
            free(ev);
            if (m.expose_ns && (m.drawn_ns || damage < 0)) return m;
        }
        if (xcb_connection_has_error(c)) return m;
        long long left = deadline - monotonic_ns();
        if (left <= 0) return m;
        if (!m.window && !alive(pid)) return m;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left / 1000000 + 1, 50)));
    }
}

void end_group(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100 && alive(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s [--map] [--settle S] [--cpu S] [--timeout S] -- program [args...]\n",
                     argv[0]);
        return 64;
    }
    xcb_connection_t* c = nullptr;
    if (o.map) {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "bench_launch: cannot open the X display\n");
            return 64;
        }
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        // A round trip, so the selection is in force before the program starts.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    std::fflush(stdout);
    const long long start_ns = monotonic_ns();
    pid_t pid = fork();
    if (pid < 0) return 64;
    if (pid == 0) {
        setpgid(0, 0);
        setenv("BENCH_EXEC_NS", std::to_string(monotonic_ns()).c_str(), 1);
        execvp(o.command[0], o.command.data());
        std::perror("bench_launch: exec");
        _exit(127);
    }
    setpgid(pid, pid);
    std::printf("pid=%d\n", pid);

    int code = 0;
    if (o.map) {
        Mapped m = wait_for_window(c, pid, o.timeout);
        if (!m.window) {
            bool running = alive(pid);
            std::printf("error=%s\n", running ? "no window in time" : "ended before a window");
            end_group(pid);
            return running ? 2 : 3;
        }
        auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, m.window), nullptr);
        std::string title = property_text(c, m.window, atom(c, "_NET_WM_NAME"));
        if (title.empty()) title = property_text(c, m.window, XCB_ATOM_WM_NAME);
        std::printf("map_ms=%.2f\n", (m.map_ns - start_ns) / 1e6);
        if (m.expose_ns) std::printf("expose_ms=%.2f\n", (m.expose_ns - start_ns) / 1e6);
        if (m.drawn_ns) std::printf("drawn_ms=%.2f\n", (m.drawn_ns - start_ns) / 1e6);
        std::printf("window=0x%x\ntitle=%s\n", m.window, title.c_str());
        if (geo) {
            std::printf("size=%dx%d\n", geo->width, geo->height);
            free(geo);
        }
        std::fflush(stdout);
    }
    if (o.settle > 0 || o.cpu > 0) {
        if (!sleep_while_alive(pid, o.settle)) {
            std::printf("error=ended while settling\n");
            code = 3;
        }
    }
    if (code == 0 && (o.settle > 0 || o.cpu > 0)) {
        auto kb = status_kb(pid);
        for (const char* k : {"VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"})
            std::printf("%s_kb=%ld\n", k, kb[k]);
    }
    if (code == 0 && o.cpu > 0) {
        long long t0 = group_ticks(pid);
        long long w0 = monotonic_ns();
        bool ok = sleep_while_alive(pid, o.cpu);
        long long t1 = group_ticks(pid);
        double wall = (monotonic_ns() - w0) / 1e9;
        if (!ok) {
            std::printf("error=ended while measuring CPU\n");
            code = 3;
        } else {
            double ticks = static_cast<double>(t1 - t0);
            std::printf("cpu_ticks=%.0f\ncpu_seconds=%.3f\ncpu_pct=%.4f\n", ticks, wall,
                        100.0 * ticks / sysconf(_SC_CLK_TCK) / wall);
        }
    }
    std::fflush(stdout);
    if (alive(pid)) end_group(pid);
    if (c) xcb_disconnect(c);
    return code;
}
