#pragma once

namespace zelto {

// The whole start-up; returns the process exit code.
int run(int argc, char** argv);

} // namespace zelto
