// An empty program: see the core link check in tests/core.
int main() {
    return 0;
}
