// The simulated PC's Windows tools: one program, its role taken from the name it was started as.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string self = argc > 0 ? argv[0] : "";
    auto slash = self.find_last_of("/\\");
    std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
    std::fprintf(stderr, "%s: not available on this simulated PC\n", name.c_str());
    return 1;
}
