// Engine event throughput and latency through EngineRunner.
//   parse:      event lines per second through parse_event alone
//   inline run: event lines per second from the stand-in engine to the GUI thread
//   latency:    from a line being written by the engine to its event arriving on the GUI thread,
//               inline and elevated (the elevated run follows the event file at its poll rate)
// The latency runs put this program itself in place of the simulated PC's PowerShell: started
// under that name it writes time-stamped event lines.
#include "app/engine.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/machine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace zelto;

namespace {

constexpr int TICKS = 60;
constexpr int TICK_MS = 20;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Acting as the engine: TICKS time-stamped events, then done; also to -ZeOut when given.
int tick_engine(int argc, char** argv) {
    std::string out;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "-ZeOut") out = platform::host_path(argv[i + 1]);
    auto write = [&](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        if (!out.empty()) std::ofstream(out, std::ios::binary | std::ios::app) << line;
    };
    for (int i = 0; i < TICKS; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
        write("@@ZE {\"t\":\"tick\",\"ns\":" + std::to_string(now_ns()) + "}\n");
    }
    write("@@ZE {\"t\":\"done\"}\n");
    return 0;
}

void set_machine(const QString& pc, const char* key, const QJsonValue& value) {
    QFile f(pc + "/machine.json");
    f.open(QIODevice::ReadOnly);
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    doc[key] = value;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(doc).toJson());
}

// Runs to the end; on_event sees each event on this (the GUI) thread.
template <typename Fn> void run(const QString& action, Fn on_event) {
    EngineRunner runner(action);
    QEventLoop loop;
    QObject::connect(&runner, &EngineRunner::event, &loop, on_event);
    QObject::connect(&runner, &QThread::finished, &loop, &QEventLoop::quit);
    runner.start();
    loop.exec();
    runner.wait();
    QCoreApplication::processEvents();
}

QString sample_line(int i) {
    return QStringLiteral(
               "@@ZE {\"t\":\"log\",\"k\":\"text\",\"m\":\"Applied tweak number %1 of the run\",\"i\":%1}")
        .arg(i);
}

void bench_parse() {
    const int n = 300000;
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << sample_line(i);
    QElapsedTimer t;
    t.start();
    int events = 0;
    for (int i = 0; i < n; ++i)
        events += parse_event(lines.at(i % lines.size())) ? 1 : 0;
    double s = t.nsecsElapsed() / 1e9;
    std::printf("parse:       %d lines in %.3f s = %.0f lines/s\n", events, s, n / s);
}

void bench_inline_throughput(const QString& pc) {
    const int n = 200000;
    QJsonArray lines;
    for (int i = 0; i < n; ++i)
        lines.append(QJsonObject{{"text", sample_line(i)}});
    QString file = pc + "/bench_transcript.json";
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(QJsonObject{{"lines", lines}}).toJson(QJsonDocument::Compact));
    f.close();
    set_machine(pc, "engine", QJsonObject{{"transcript", file}});
    int got = 0;
    QElapsedTimer t;
    t.start();
    run("verify", [&](const QJsonObject&) { ++got; });
    double s = t.nsecsElapsed() / 1e9;
    std::printf("inline run:  %d events in %.3f s = %.0f lines/s (stand-in engine to GUI thread)\n", got, s,
                got / s);
    set_machine(pc, "engine", QJsonObject{});
}

void bench_latency(const QString& pc, bool elevated) {
    set_machine(pc, "admin", !elevated);
    std::vector<double> ms;
    run("boost", [&](const QJsonObject& e) {
        if (e.value("t") == "tick") ms.push_back((now_ns() - e.value("ns").toInteger()) / 1e6);
    });
    if (ms.empty()) {
        std::printf("latency %s: no events\n", elevated ? "elevated" : "inline");
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("latency %-8s %zu events: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                elevated ? "elevated" : "inline", ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100],
                ms.back());
}

} // namespace

int main(int argc, char** argv) {
    std::string self = argc > 0 ? argv[0] : "";
    if (self.size() >= 14 && self.compare(self.size() - 14, 14, "powershell.exe") == 0)
        return tick_engine(argc, argv);

    QCoreApplication app(argc, argv);
    // A fresh simulated PC of its own.
    QTemporaryDir tmp;
    QString pc = QString::fromStdString(platform::fresh_machine((tmp.path() + "/pc").toStdString()));
    bench_parse();
    bench_inline_throughput(pc);

    // This program in place of the simulated PC's PowerShell.
    std::string ps = platform::host_path(platform::env("SystemRoot").value_or("C:\\Windows") +
                                         "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    std::filesystem::remove(ps);
    std::filesystem::create_symlink(platform::current_exe(), ps);
    bench_latency(pc, false);
    bench_latency(pc, true);
    return 0;
}
