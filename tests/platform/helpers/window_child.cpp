// Child of the close-request tests: shows one top-level window and ends when it is asked to
// close. With "stubborn" as its first argument it ignores the request and stays until ended by
// force. A second argument names a file it writes once it is ready for the request. On Linux,
// which has no windows, a close request is SIGTERM: it simply ends it, and "stubborn" ignores it.
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {
void ready(int argc, char** argv) {
    if (argc > 2) std::ofstream(argv[2]) << "ready";
}
} // namespace

#ifdef _WIN32
#include <windows.h>

namespace {
bool stubborn = false;

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        if (!stubborn) DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
} // namespace

int main(int argc, char** argv) {
    stubborn = argc > 1 && std::strcmp(argv[1], "stubborn") == 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZeltoWindowChild";
    RegisterClassW(&wc);
    // The first window of a fresh Wine prefix can fail while its desktop is still starting.
    HWND hwnd = nullptr;
    for (int tries = 0; !hwnd && tries < 100; ++tries) {
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"window child", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               200, 100, nullptr, nullptr, wc.hInstance, nullptr);
        if (!hwnd) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!hwnd) return 2;
    ready(argc, argv);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
#else
#include <csignal>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "stubborn") == 0) std::signal(SIGTERM, SIG_IGN);
    ready(argc, argv);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(60));
}
#endif
