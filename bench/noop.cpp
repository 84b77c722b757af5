// A program that returns at once: what any child costs from fork to reaped.
int main() { return 0; }
