// tunelark-dab-modulate: ETI-NI recording to a mode I baseband (I/Q) file.
#include <cstdio>

int main() {
    std::fputs("tunelark-dab-modulate: not built yet\n", stderr);
    return 2;
}
